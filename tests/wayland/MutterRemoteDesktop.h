#pragma once

#include <string>

#include "VirtualInput.h"

struct DBusConnection;
struct DBusMessage;

// Input through GNOME's remote desktop service (org.gnome.Mutter.RemoteDesktop) on the session
// bus. The session lives as long as this connection: Mutter ends it when its caller leaves.
// The pointer is placed through a screen cast of the monitor where one can start, else moved
// relatively from the screen's corner.
class MutterRemoteDesktop : public VirtualInput {
public:
    MutterRemoteDesktop();
    ~MutterRemoteDesktop() override;

    void key(std::uint32_t code, bool pressed) override;
    void moveTo(double x, double y) override;
    void button(std::uint32_t code, bool pressed) override;
    bool sync() override;
    bool screenshot(const std::string& path, std::string& error) override;

private:
    bool startSession(bool withScreenCast, std::string& error);
    void stopSession();
    // Sends a call and waits for its reply; null (with `error`) on an error reply.
    DBusMessage* call(DBusMessage* message, std::string& error);
    void notify(const char* method, int firstType, ...);

    DBusConnection* bus_ = nullptr;
    std::string session_;
    std::string stream_;  // empty: relative motion
    bool placed_ = false;
    double x_ = 0;
    double y_ = 0;
    bool failed_ = false;
};
