#pragma once

// In-memory applications answering accessibility requests, for tests and benchmarks.
//
//   SimAccessibility ax;
//   long pid = ax.launch("TextEdit", R"(
//   menubar
//     "File"
//       menu
//         "New" cmd=N
//   )");                                   // launched and frontmost
//   ax.modify(pid, "File/New", [](SimNode& n) { n.enabled = false; });
//   ax.quit(pid);
//
// An application may have several windows, each with a menu bar of its own; the application's
// "AXMenuBar" is its active window's:
//
//   std::uint64_t second = ax.openWindow(pid, fixture);   // opened and active
//   ax.activateWindow(first);
//
// Paths name elements by their titles, slash-separated, from the active window's menu bar down;
// untitled elements (menus) are passed through. "#id" names an element by its id= and may start a path.
// Fixture syntax: SimAppFixture.h.
//
// Every request is counted by kind (attribute value by attribute name, attribute names, action
// by action name), per thread. Safe to call from any number of threads at once.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/Workspace.h"
#include "platform/sim/SimAppFixture.h"

namespace tarnlow::sim {

struct SimWindow {
    std::uint64_t id = 0;
    std::shared_ptr<SimNode> menuBar;  // null for a window without one
};

struct SimApp {
    std::string name;
    long pid = 0;
    bool running = true;
    std::chrono::microseconds delay{0};
    bool hung = false;
    std::shared_ptr<SimNode> appNode;  // role AXApplication; its children are the menu bars
    std::vector<SimWindow> windows;    // in the order they were opened; the first at launch
    std::size_t activeWindow = 0;
    std::shared_ptr<SimNode> menuBar;  // the active window's
};

// A simulated element: a node, compared by identity.
class SimElement : public AccessibilityElement {
public:
    explicit SimElement(std::shared_ptr<SimNode> node) : node_(std::move(node)) {}
    bool isSameElement(const AccessibilityElement& other) const override;
    std::size_t hashValue() const override;
    std::string genericDescription() const override;
    const std::shared_ptr<SimNode>& node() const { return node_; }

private:
    std::shared_ptr<SimNode> node_;
};

struct RequestCounts {
    std::map<std::string, long> values;   // attribute-value reads by attribute name
    long names = 0;                        // attribute-name lists
    std::map<std::string, long> actions;   // actions by action name

    long value(const std::string& attribute) const;
    long action(const std::string& name) const;
    long totalValues() const;
    long total() const;
    RequestCounts& operator+=(const RequestCounts& other);
    RequestCounts operator-(const RequestCounts& other) const;
};

enum class RequestKind { AttributeValue, AttributeNames, Action };

struct SimRequest {
    RequestKind kind;
    std::string name;  // attribute or action; empty for names
    long pid = 0;      // 0 for the system-wide element
    std::string element;  // the element's label (title or role)
};

struct SimPress {
    long pid = 0;
    std::string title;
    std::string action;
    std::uint64_t window = 0;  // the window whose menu bar holds the pressed element
};

class SimAccessibility : public Accessibility {
public:
    SimAccessibility();
    ~SimAccessibility() override;

    // Accessibility.
    ElementRef createSystemWide() override;
    AXResult copyAttributeValue(const ElementRef& element, const std::string& attribute) override;
    AXError copyAttributeNames(const ElementRef& element, std::vector<std::string>& names) override;
    AXError performAction(const ElementRef& element, const std::string& action) override;
    bool apiEnabled() override;
    bool isProcessTrusted() override;

    // Applications. launch gives the new process identifier; the application becomes
    // frontmost unless `activate` is false. Launching under a name already running is
    // allowed (a second process). relaunch quits every running process of that name first.
    long launch(const std::string& name, const std::string& fixture, bool activate = true);
    long relaunch(const std::string& name, const std::string& fixture, bool activate = true);
    // Its elements answer InvalidElement from now on; nothing is frontmost if it was.
    void quit(long pid);
    void activate(long pid);
    void deactivateAll();
    // The frontmost application's name and pid, if any.
    std::optional<std::pair<std::string, long>> frontmost() const;
    // The frontmost application with its active window, read at once.
    std::optional<ActiveApplication> frontmostApplication() const;

    // Windows. Every application has one from its launch; openWindow adds one with a menu bar
    // of its own (the fixture's) and gives its id, 0 when there is no such running process.
    // Activating a window makes its application frontmost.
    std::uint64_t openWindow(long pid, const std::string& fixture, bool activate = true);
    void activateWindow(std::uint64_t window);
    // The application's active window, 0 when there is no such process.
    std::uint64_t activeWindow(long pid) const;
    // Every window of the application, in the order they were opened.
    std::vector<std::uint64_t> windows(long pid) const;
    // The running process of that name (the newest), or 0.
    long pidOf(const std::string& name) const;

    // Access: off makes every request answer APIDisabled and both checks false.
    void setAccessEnabled(bool on);
    void setApiEnabled(bool on);
    void setProcessTrusted(bool on);

    // Faults. A delay is really slept before every request to that application. A hung
    // application answers every request with CannotComplete after the hang time limit (real
    // time; small by default so that tests stay fast).
    void setDelay(long pid, std::chrono::microseconds delay);
    void setHung(long pid, bool hung);
    void setHangTimeLimit(std::chrono::microseconds limit);

    // Changes the element at the path under the lock; false when no element matches. Children
    // added by the change are taken into the application. A change of a primary title takes
    // effect too.
    bool modify(long pid, const std::string& path, const std::function<void(SimNode&)>& change);
    // Appends the elements of a fixture text to the children of the element at the path.
    bool addChildren(long pid, const std::string& path, const std::string& fixture);
    // Removes the element's children (they turn invalid) and puts the fixture's elements in
    // their place.
    bool replaceChildren(long pid, const std::string& path, const std::string& fixture);
    bool setTitle(long pid, const std::string& path, std::optional<std::string> title);
    bool setEnabled(long pid, const std::string& path, std::optional<bool> enabled);
    bool setMark(long pid, const std::string& path, std::optional<std::string> mark);
    bool invalidate(long pid, const std::string& path);
    bool failAttribute(long pid, const std::string& path, const std::string& attribute,
                       AXError error = AXError::Failure);

    // The element at the path ("" is the menu bar), or an empty reference.
    ElementRef element(long pid, const std::string& path) const;
    ElementRef applicationElement(long pid) const;

    // Called before every request, on the requesting thread, outside the lock: tests use it to
    // hold a request at a chosen moment or to change the tree in the middle of a read.
    void setRequestHook(std::function<void(const SimRequest&)> hook);

    // Counts, of all threads or of one thread.
    RequestCounts counts() const;
    RequestCounts counts(std::thread::id thread) const;
    void resetCounts();
    // The threads that have made requests since the last reset.
    std::vector<std::thread::id> requestThreads() const;

    // Every press that reached a valid element, in order.
    std::vector<SimPress> presses() const;
    void clearPresses();

private:
    struct Gate {
        SimApp* app = nullptr;
        std::chrono::microseconds delay{0};
        bool hung = false;
        std::string label;
    };

    Gate enter(const ElementRef& element, RequestKind kind, const std::string& name);
    const SimNode* resolve(const ElementRef& element) const;  // follows ref=; lock held
    AXError check(const SimNode* node) const;                 // lock held
    std::vector<std::string> namesOf(const SimNode& node) const;
    AXResult valueOf(const SimNode& node, const std::string& attribute) const;
    SimNode* find(long pid, const std::string& path) const;  // lock held
    SimApp* appOf(long pid) const;
    std::uint64_t windowHolding(const SimNode& node) const;   // lock held
    std::uint64_t addWindow(SimApp& app, std::shared_ptr<SimNode> bar);  // lock held
    void adopt(SimApp& app, SimNode& root, SimNode* parent);  // fills links; lock held
    void resolveLinks(SimApp& app);                           // refs and primaries; lock held
    void invalidateTree(SimNode& root);

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<SimApp>> apps_;
    SimApp* frontmost_ = nullptr;
    std::shared_ptr<SimNode> systemWide_;
    long nextPid_ = 1000;
    std::uint64_t nextWindow_ = 0x400001;
    std::uint64_t nextSerial_ = 1;
    bool apiEnabled_ = true;
    bool trusted_ = true;
    std::chrono::microseconds hangLimit_{200};
    std::shared_ptr<std::function<void(const SimRequest&)>> hook_;
    std::map<std::thread::id, RequestCounts> counts_;
    std::vector<SimPress> presses_;
};

}  // namespace tarnlow::sim
