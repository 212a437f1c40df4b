// The desktops' own shortcut services, each against a peer of the test's own: sway over a fake
// IPC socket, KDE's kglobalaccel on a private bus, GNOME's custom keybindings in GSettings'
// memory backend.
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <optional>
#include <thread>

// Before Qt's headers, whose `signals` GLib's use as a name.
#include <gio/gio.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <gtest/gtest.h>

#include "FakeKGlobalAccel.h"
#include "FakeSway.h"
#include "PrivateBus.h"
#include "platform/EventTaps.h"
#include "platform/linux/wayland/shortcuts/DesktopShortcuts.h"
#include "platform/linux/wayland/shortcuts/GnomeKeybinding.h"
#include "platform/linux/wayland/shortcuts/KdeGlobalAccel.h"
#include "platform/linux/wayland/shortcuts/KeyNotation.h"
#include "platform/linux/wayland/shortcuts/SwayShortcuts.h"
#include "platform/sim/SimLog.h"

namespace tarnlow::lnx {
namespace {

using namespace std::chrono_literals;

// Qt's D-Bus library is not built for ThreadSanitizer, which takes the work of its connection's
// thread for races: the tests that use it are left to the other builds.
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
// The skip text that both the KDE fixture and the service-choice test print, since both go through
// Qt's D-Bus connection.
constexpr const char* kUninstrumentedQtDBus = "Qt's D-Bus library is not built for ThreadSanitizer";

// Before the first GSettings: the user's own settings are never touched.
const bool kMemorySettings = ::setenv("GSETTINGS_BACKEND", "memory", 1) == 0;

// Key A has the code 0, so zero is a real key here and cannot stand for "no key".
constexpr std::uint32_t kZ = 0x06, kM = 0x2E, kA = 0x00, kF5 = 0x60;
// The names do not carry over one to one. As the table below expects, hotkey::kCmd comes out as
// Control and hotkey::kControl as Super, which sway calls Mod4; kOption is Alt.
constexpr std::uint32_t kAlt = hotkey::kOption, kCtrlShift = hotkey::kCmd | hotkey::kShift,
                        kSuper = hotkey::kControl;
// Held as plain ints so that joining them with a Qt::Key gives one int, the form that
// qtKeyCombination is compared with.
constexpr int qAlt = Qt::AltModifier, qCtrl = Qt::ControlModifier, qShift = Qt::ShiftModifier,
              qMeta = Qt::MetaModifier, qKeypad = Qt::KeypadModifier;

// Gives the process its one Qt application, making it on the first call unless something else
// already did. It is never deleted, so it outlasts every fixture.
QCoreApplication& application() {
    // QCoreApplication keeps references to argc and argv for its whole life, so both must be
    // static; locals would dangle after the return.
    static int argc = 1;
    static char name[] = "linux_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    return app ? *app : *QCoreApplication::instance();
}

// Runs Qt's event loop on this thread until the condition holds, which is how calls that arrive
// through the loop get to run during a test. The condition is tried before the clock, so one that
// already holds returns at once without handling any events. False means that the timeout passed.
template <class Condition>
bool spinUntil(Condition condition, std::chrono::milliseconds timeout = 2s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // Handles events for at most about 5 ms at a time, so the condition and the deadline are
        // looked at again soon even when events keep coming.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(1ms);
    }
    return true;
}
// The condition never holds, so the whole time is spent handling events. It gives a call that
// should not come the chance to show itself.
void spinFor(std::chrono::milliseconds time) { spinUntil([] { return false; }, time); }

std::string joined(const sim::SimLog& log) {
    std::string text;
    for (const auto& message : log.messages()) text += message + "\n";
    return text;
}

TEST(KeyNotation, NamesHotKeysAsEachDesktopDoes) {
    struct Case {
        // Each row is one combination as the registrars are given it, followed by the three
        // spellings it must turn into. The last row shows that a keypad digit is told apart from
        // the digit above the letters: KP_1 in text, the keypad flag in Qt's number.
        std::uint32_t key, modifiers;
        const char *gnome, *sway;
        int qt;
    };
    const Case cases[] = {
        {kZ, kAlt, "<Alt>z", "Alt+z", Qt::Key_Z | qAlt},
        {kM, kCtrlShift, "<Control><Shift>m", "Ctrl+Shift+m", Qt::Key_M | qCtrl | qShift},
        {kF5, kSuper, "<Super>F5", "Mod4+F5", Qt::Key_F5 | qMeta},
        {0x18, kAlt, "<Alt>equal", "Alt+equal", Qt::Key_Equal | qAlt},
        {0x31, kCtrlShift, "<Control><Shift>space", "Ctrl+Shift+space",
         Qt::Key_Space | qCtrl | qShift},
        {0x24, kAlt, "<Alt>Return", "Alt+Return", Qt::Key_Return | qAlt},
        {0x53, kAlt, "<Alt>KP_1", "Alt+KP_1", Qt::Key_1 | qKeypad | qAlt},
    };
    for (const auto& c : cases) {
        // The fallbacks match no row, so a combination that cannot be spelled fails the comparison
        // instead of reading an empty optional.
        EXPECT_EQ(gnomeAccelerator(c.key, c.modifiers).value_or("-"), c.gnome);
        EXPECT_EQ(swayCombination(c.key, c.modifiers).value_or("-"), c.sway);
        EXPECT_EQ(KdeGlobalAccel::qtKeyCombination(c.key, c.modifiers).value_or(0), c.qt) << c.sway;
        // Each desktop's spelling of the same combination reads back as one.
        EXPECT_EQ(parseGnomeAccelerator(c.gnome), parseSwayCombination(c.sway)) << c.gnome;
    }
    // A key code that no key has is no combination anywhere.
    EXPECT_FALSE(gnomeAccelerator(0xFFFFFFFF, kAlt));
    EXPECT_FALSE(swayCombination(0x0A, kAlt));
    EXPECT_FALSE(KdeGlobalAccel::qtKeyCombination(0xFFFFFFFF, kAlt));
    // Primary is read as Control and mod1 as Alt, and neither the order of the modifiers nor the
    // case of the letter counts.
    EXPECT_EQ(parseGnomeAccelerator("<Primary><Alt>Z"), parseSwayCombination("mod1+Control+z"));
    // No combination comes from an empty text, from a word that names no key, or from a modifier
    // whose bracket is never closed.
    EXPECT_FALSE(parseGnomeAccelerator(""));
    EXPECT_FALSE(parseGnomeAccelerator("disabled"));
    EXPECT_FALSE(parseGnomeAccelerator("<Alt"));
}

// One desktop's service and what the test can see of it.
class Desktop {
public:
    // The fixture deletes the desktops through this base, so the destructor has to be virtual for
    // their buses and sockets to be cleaned up.
    virtual ~Desktop() = default;
    // False when the peer could not be set up on this machine; the fixture then skips the test
    // rather than failing it.
    virtual bool ready() const = 0;
    virtual std::unique_ptr<ShortcutRegistrar> registrar() = 0;
    // The combinations the desktop holds for Tarnlow, in its own notation, one per line.
    virtual std::string held() = 0;
    // Ends with a line break, as each line of held() does, so that the two are equal when exactly
    // this combination is held.
    virtual std::string notation(std::uint32_t key, std::uint32_t modifiers) = 0;
    virtual void holdForOther(std::uint32_t key, std::uint32_t modifiers) = 0;
    // What the desktop holds for everyone else.
    virtual std::string others() = 0;
    // The user presses the combination; true when the desktop acted for Tarnlow.
    virtual bool press(std::uint32_t key, std::uint32_t modifiers) = 0;
    // Passed to the registrar that registrar() makes. It belongs to the desktop, which the fixture
    // keeps until after the test body's own registrar is gone.
    sim::SimLog log;
};

class SwayDesktop : public Desktop {
public:
    // A binding of the user's own, there from the start, so that a registrar working around it can
    // be checked.
    SwayDesktop() { sway.config = "set $mod Mod4\nbindsym $mod+Return exec foot\n"; }
    bool ready() const override { return !sway.path().empty(); }
    std::unique_ptr<ShortcutRegistrar> registrar() override {
        return std::make_unique<SwayShortcuts>(sway.path(), log);
    }
    std::string held() override {
        std::string text;
        // The fake lists each trigger with the name bound to it. Searching backwards from position
        // 0 is a test for the prefix, so only names that begin with "tarnlow-" count.
        for (const auto& [trigger, name] : sway.bindings())
            if (name.rfind("tarnlow-", 0) == 0) text += trigger + "\n";
        return text;
    }
    std::string notation(std::uint32_t key, std::uint32_t modifiers) override {
        return swayCombination(key, modifiers).value_or("?") + "\n";
    }
    void holdForOther(std::uint32_t key, std::uint32_t modifiers) override {
        // The other holder is a line in the config's text, not a binding made over the socket, so
        // the registrar has to read the config to find it.
        sway.config += "bindsym " + swayCombination(key, modifiers).value_or("?") + " exec other\n";
    }
    std::string others() override { return sway.config; }
    bool press(std::uint32_t key, std::uint32_t modifiers) override {
        return sway.press(swayCombination(key, modifiers).value_or("?"));
    }
    FakeSway sway;
};

class KdeDesktop : public Desktop {
public:
    // The fake service is started only when the private bus has an address; otherwise started
    // stays false and the test is skipped.
    KdeDesktop() { started = !bus.address().empty() && kde.start(bus.address()); }
    bool ready() const override { return started; }
    // Runs before the members are destroyed, so the connection is dropped while its bus is still
    // there. Only the last name is kept, so a second registrar() call on one desktop would leave
    // the first connection open.
    ~KdeDesktop() override { QDBusConnection::disconnectFromBus(connectionName); }
    std::unique_ptr<ShortcutRegistrar> registrar() override {
        // Qt keeps a connection by its name: each bus has its own.
        static int count = 0;
        // The count is shared by all desktops of the process: the first gets kde-test-1, the next
        // kde-test-2.
        connectionName = QStringLiteral("kde-test-%1").arg(++count);
        auto connection = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), connectionName);
        return std::make_unique<KdeGlobalAccel>(connection, log);
    }
    std::string held() override {
        std::string text;
        for (const auto& [action, keys] : kde.tarnlowKeys())
            for (int key : keys) text += std::to_string(key) + "\n";
        return text;
    }
    std::string notation(std::uint32_t key, std::uint32_t modifiers) override {
        // Qt's key and modifiers in one number, written in decimal. Alt+Z is 0x08000000 | 0x5A,
        // which gives "134217818" and a line break.
        return std::to_string(KdeGlobalAccel::qtKeyCombination(key, modifiers).value_or(0)) + "\n";
    }
    void holdForOther(std::uint32_t key, std::uint32_t modifiers) override {
        kde.holdForOther(KdeGlobalAccel::qtKeyCombination(key, modifiers).value_or(0));
    }
    std::string others() override {
        std::string text;
        for (int key : kde.otherKeys()) text += std::to_string(key) + " ";
        return text;
    }
    bool press(std::uint32_t key, std::uint32_t modifiers) override {
        return kde.press(KdeGlobalAccel::qtKeyCombination(key, modifiers).value_or(0));
    }
    // Declared before the service that runs on it, so it is made first and destroyed last.
    PrivateBus bus;
    FakeKGlobalAccel kde;
    bool started = false;
    QString connectionName;
};

class GnomeDesktop : public Desktop {
public:
    static constexpr const char* kOther = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/";
    GnomeDesktop() {
        // Must come before any g_settings_new, which ends the process when a schema is not
        // installed. Returning here also leaves the settings unwritten when the memory backend
        // could not be chosen.
        if (!kMemorySettings || !GnomeKeybinding::isAvailable()) return;
        GSettings* media = g_settings_new(GnomeKeybinding::kSchema);
        // A path GSettings would end the process on is left alone.
        const gchar* list[] = {kOther, "not/a/path", nullptr};
        g_settings_set_strv(media, "custom-keybindings", list);
        g_object_unref(media);
        // The entry schema is used for many entries and fixes no path itself, so each entry's
        // settings are opened with the path that tells them apart.
        GSettings* other = g_settings_new_with_path(GnomeKeybinding::kEntrySchema, kOther);
        g_settings_set_string(other, "name", "Terminal");
        g_settings_set_string(other, "command", "xterm");
        g_settings_set_string(other, "binding", "<Super>t");
        g_object_unref(other);
        available = true;
    }
    bool ready() const override { return available; }
    std::unique_ptr<ShortcutRegistrar> registrar() override {
        // The space in the path is deliberate: held() checks that the stored command quotes the
        // program, so that a shell would not split it in two.
        return std::make_unique<GnomeKeybinding>("/opt/my apps/tarnlow", log);
    }
    // An entry counts only while its path is in the media-keys list, whatever its own settings
    // still say. When it is listed, its name and command are checked as well, so each call also
    // tests the entry as a whole.
    std::string held() override {
        GSettings* media = g_settings_new(GnomeKeybinding::kSchema);
        gchar** list = g_settings_get_strv(media, "custom-keybindings");
        std::string text;
        for (gchar** path = list; *path; ++path) {
            if (std::string(*path) != GnomeKeybinding::kEntryPath) continue;
            text += entry(*path, "binding") + "\n";
            EXPECT_EQ(entry(*path, "name"), "Tarnlow");
            EXPECT_EQ(entry(*path, "command"), "'/opt/my apps/tarnlow' popup");
        }
        g_strfreev(list);
        g_object_unref(media);
        return text;
    }
    std::string notation(std::uint32_t key, std::uint32_t modifiers) override {
        return gnomeAccelerator(key, modifiers).value_or("?") + "\n";
    }
    void holdForOther(std::uint32_t key, std::uint32_t modifiers) override {
        GSettings* other = g_settings_new_with_path(GnomeKeybinding::kEntrySchema, kOther);
        // The temporary string lives until the end of the statement, so its characters are still
        // valid during the call.
        g_settings_set_string(other, "binding", gnomeAccelerator(key, modifiers).value_or("?").c_str());
        g_object_unref(other);
    }
    // Joins the other paths in the list, the malformed one included, with the three values of the
    // user's entry. A registrar that dropped, reordered or rewrote any of them would change this
    // text.
    std::string others() override {
        GSettings* media = g_settings_new(GnomeKeybinding::kSchema);
        gchar** list = g_settings_get_strv(media, "custom-keybindings");
        std::string text;
        for (gchar** path = list; *path; ++path)
            if (std::string(*path) != GnomeKeybinding::kEntryPath) text += std::string(*path) + " ";
        g_strfreev(list);
        g_object_unref(media);
        return text + entry(kOther, "name") + " " + entry(kOther, "command") + " " + entry(kOther, "binding");
    }
    // The settings daemon runs the entry's command for the combination it holds.
    bool press(std::uint32_t key, std::uint32_t modifiers) override { return held() == notation(key, modifiers); }

    // GSettings hands back a string that the caller owns, so it is copied before being freed. The
    // path must be well formed, with a slash at both ends, or GSettings refuses it; the list's
    // malformed path must not be passed here.
    static std::string entry(const char* path, const char* key) {
        GSettings* settings = g_settings_new_with_path(GnomeKeybinding::kEntrySchema, path);
        gchar* value = g_settings_get_string(settings, key);
        std::string text = value;
        g_free(value);
        g_object_unref(settings);
        return text;
    }
    bool available = false;
};

std::unique_ptr<Desktop> makeDesktop(const std::string& name) {
    if (name == "sway") return std::make_unique<SwayDesktop>();
    if (name == "KDE") return std::make_unique<KdeDesktop>();
    // Any name but the two above means GNOME.
    return std::make_unique<GnomeDesktop>();
}

class DesktopShortcuts : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        application();
        // Comes before the desktop is made, so that no Qt D-Bus connection is opened in a
        // ThreadSanitizer build.
        if (kThreadSanitizer && std::string(GetParam()) == "KDE") GTEST_SKIP() << kUninstrumentedQtDBus;
        desktop = makeDesktop(GetParam());
        if (!desktop->ready()) GTEST_SKIP() << GetParam() << "'s peer cannot be had here";
        // GNOME runs `tarnlow popup` instead of telling the registrar.
        inProcess = std::string(GetParam()) != "GNOME";
    }
    // Presses the combination; whether Tarnlow's call ran (for GNOME: the desktop acted).
    bool pressReaches(std::uint32_t key, std::uint32_t modifiers) {
        // Taken before the press, so that the wait below asks for exactly one more call, however
        // many came earlier in the test.
        const int before = presses;
        if (!desktop->press(key, modifiers)) return false;
        if (!inProcess) return true;
        return spinUntil([&] { return presses == before + 1; });
    }
    // An empty handle means that the combination was refused. Dropping a handle gives its
    // combination back. The call counts on the fixture, which outlives the handles in the test
    // bodies.
    std::unique_ptr<EventHandle> bind(ShortcutRegistrar& registrar, std::uint32_t key, std::uint32_t modifiers) {
        return registrar.bindHotKey(key, modifiers, [this] { ++presses; });
    }
    std::unique_ptr<Desktop> desktop;
    bool inProcess = true;
    int presses = 0;
};

TEST_P(DesktopShortcuts, KeepsTheDesktopInStepWithTheShortcut) {
    auto registrar = desktop->registrar();
    // Taken before the first bind, and compared at the end with what is left, to show that the
    // user's own shortcuts were not touched.
    const auto others = desktop->others();
    EXPECT_EQ(registrar->desktopName(), GetParam());

    // Bind, as at the start.
    auto handle = bind(*registrar, kZ, kAlt);
    ASSERT_TRUE(handle);
    EXPECT_EQ(desktop->held(), desktop->notation(kZ, kAlt));
    EXPECT_TRUE(pressReaches(kZ, kAlt));
    // For GNOME the count stays 0, because the desktop would start a command and no call is made
    // in this process.
    EXPECT_EQ(presses, inProcess ? 1 : 0);

    // Rebind: the old combination is given back before the new one is had.
    handle.reset();
    // The reset has to be a step of its own: a plain assignment would bind the new combination
    // first and only then let go of the old one.
    handle = bind(*registrar, kM, kCtrlShift);
    ASSERT_TRUE(handle);
    EXPECT_EQ(desktop->held(), desktop->notation(kM, kCtrlShift));
    EXPECT_FALSE(pressReaches(kZ, kAlt));
    EXPECT_TRUE(pressReaches(kM, kCtrlShift));

    // Clear: the desktop holds nothing for Tarnlow.
    handle.reset();
    EXPECT_EQ(desktop->held(), "");
    EXPECT_FALSE(pressReaches(kM, kCtrlShift));

    // Restore the default.
    handle = bind(*registrar, kZ, kAlt);
    ASSERT_TRUE(handle);
    EXPECT_EQ(desktop->held(), desktop->notation(kZ, kAlt));

    EXPECT_EQ(desktop->others(), others);
    // Quitting leaves nothing behind.
    registrar.reset();
    // The registrar is already gone, so this also checks that a handle may outlive it.
    handle.reset();
    EXPECT_EQ(desktop->held(), "");
    EXPECT_EQ(desktop->others(), others);
}

TEST_P(DesktopShortcuts, ReportsACombinationTheDesktopGivesToAnother) {
    desktop->holdForOther(kF5, kSuper);
    // Read after the other holder is added, so that its combination is part of what must stay
    // unchanged.
    const auto others = desktop->others();
    auto registrar = desktop->registrar();
    EXPECT_FALSE(bind(*registrar, kF5, kSuper));
    // A refused bind must leave no half-made entry behind.
    EXPECT_EQ(desktop->held(), "");
    EXPECT_EQ(desktop->others(), others);
    // A key code that no key has is refused too; another combination is had.
    EXPECT_FALSE(bind(*registrar, 0xFFFFFFFF, kAlt));
    // The handle is a temporary, so the combination is given back as soon as it has been checked.
    EXPECT_TRUE(bind(*registrar, kZ, kAlt)) << joined(desktop->log);
}

// The last argument names each run by its desktop, as in
// KeepsTheDesktopInStepWithTheShortcut/sway, instead of by a bare index.
INSTANTIATE_TEST_SUITE_P(EachDesktop, DesktopShortcuts, testing::Values("sway", "KDE", "GNOME"),
                         [](const auto& param) { return std::string(param.param); });

TEST(GnomeShortcuts, GnomesOwnShortcutsAreTaken) {
    GnomeDesktop desktop;
    if (!desktop.ready() || !g_settings_schema_source_lookup(g_settings_schema_source_get_default(),
                                                            "org.gnome.shell.keybindings", TRUE))
        GTEST_SKIP() << "GNOME's schemas are not installed";
    GnomeKeybinding registrar("/usr/bin/tarnlow", desktop.log);
    // GNOME Shell's own default: the applications' overview.
    EXPECT_FALSE(registrar.bindHotKey(kA, kSuper, {}));
    // The refusal must tell which schema holds the combination, so that the user can find the
    // shortcut in the way.
    EXPECT_NE(joined(desktop.log).find("org.gnome.shell.keybindings"), std::string::npos) << joined(desktop.log);
}

class SwayShortcutsTest : public testing::Test {
protected:
    void SetUp() override {
        application();
        // Covers what a reader of the config has to cope with: variables for a modifier and for a
        // key, an option before the combination, and a binding inside a mode block.
        sway.config = "set $mod Mod4\nset $left h\n"
                      "bindsym $mod+$left focus left\n"
                      "bindsym --to-code $mod+Shift+q kill\n"
                      "mode \"resize\" {\n    bindsym Alt+z resize shrink width 10px\n}\n";
        if (sway.path().empty()) GTEST_SKIP();
    }
    FakeSway sway;
    sim::SimLog log;
};

TEST_F(SwayShortcutsTest, ReadsTheConfigsBindingsWithItsVariables) {
    const auto bound = SwayShortcuts::configBindings(sway.config);
    // Two of the three bindsym lines: the one inside the mode block is left out. "$mod+$left"
    // becomes Mod4+h, and --to-code is passed over to reach the combination behind it.
    ASSERT_EQ(bound.size(), 2u);
    EXPECT_EQ(bound[0], parseSwayCombination("Mod4+h"));
    EXPECT_EQ(bound[1], parseSwayCombination("Shift+Mod4+q"));
    SwayShortcuts registrar(sway.path(), log);
    // A binding of a mode of the config's own does not hold the combination.
    EXPECT_TRUE(registrar.bindHotKey(kZ, kAlt, {}));
    // This is the config's $mod+Shift+q, so it is refused.
    EXPECT_FALSE(registrar.bindHotKey(0x0C, kSuper | hotkey::kShift, {}));
}

TEST_F(SwayShortcutsTest, BindsAgainAfterAReloadAndSurvivesNonsense) {
    int presses = 0;
    SwayShortcuts registrar(sway.path(), log);
    auto handle = registrar.bindHotKey(kZ, kAlt, [&] { ++presses; });
    ASSERT_TRUE(handle);
    sway.reload();
    // A reload makes sway forget bindings made over its socket, so the registrar has to hear of it
    // and bind again. That happens through the event loop, hence the wait.
    ASSERT_TRUE(spinUntil([&] { return !sway.boundTo("Alt+z").empty(); }));
    ASSERT_TRUE(sway.press("Alt+z"));
    EXPECT_TRUE(spinUntil([&] { return presses == 1; }));

    // A refused binding is no binding.
    sway.refused = {"Ctrl+Shift+m"};
    EXPECT_FALSE(registrar.bindHotKey(kM, kCtrlShift, {}));
    EXPECT_NE(joined(log).find("sway refused the binding Ctrl+Shift+m"), std::string::npos) << joined(log);

    // A peer that breaks the framing ends the connection, and nothing else.
    sway.sendNonsense();
    spinFor(50ms);
    // The result is left unchecked on purpose: all that matters is that no second call reaches the
    // handler once the connection has ended.
    sway.press("Alt+z");
    spinFor(50ms);
    EXPECT_EQ(presses, 1);
}

TEST_F(SwayShortcutsTest, BindsTheTriggerButtonWhileTheTriggerListens) {
    SwayShortcuts registrar(sway.path(), log);
    EventTaps& taps = *registrar.mouseButtons();
    std::vector<std::uint64_t> trigger, capture;
    // Two taps share the button events: this filtering one stands for the preferences' capture,
    // the listening one below for the trigger. Only the second may cause a binding in sway.
    auto capturing = taps.createOtherMouseDownTap(TapOptions::ActiveFilter,
                                                  [&](const TapEvent& e) { capture.push_back(e.buttonNumber); });
    capturing->setEnabled(true);
    // The preferences' capture alone takes no button from the applications.
    EXPECT_TRUE(sway.bindings().empty());

    auto tap = taps.createOtherMouseDownTap(TapOptions::ListenOnly,
                                            [&](const TapEvent& e) { trigger.push_back(e.buttonNumber); });
    // Making the tap is not enough; the binding comes with enabling it.
    EXPECT_TRUE(sway.bindings().empty());
    tap->setEnabled(true);
    // Button 2 is the trigger until setTriggerButton is called. With --whole-window sway takes the
    // click anywhere in a window, not just on its title bar.
    EXPECT_EQ(sway.boundTo("--whole-window button2"), "tarnlow-button-2");
    ASSERT_TRUE(sway.press("--whole-window button2"));
    ASSERT_TRUE(spinUntil([&] { return trigger.size() == 1; }));
    // Both taps are enabled, so one press reaches each of them once.
    EXPECT_EQ(trigger, std::vector<std::uint64_t>{2});
    EXPECT_EQ(capture, std::vector<std::uint64_t>{2});

    // Another button: the first extra one, X's button 8.
    taps.setTriggerButton(3);
    // Comparing the whole map shows that button 2 was let go too. The name keeps the tap's number,
    // 3, while the trigger uses X's 8, because X gives 4 to 7 to scrolling.
    EXPECT_EQ(sway.bindings(), (std::map<std::string, std::string>{{"--whole-window button8", "tarnlow-button-3"}}));
    sway.reload();
    EXPECT_TRUE(spinUntil([&] { return !sway.boundTo("--whole-window button8").empty(); }));

    tap->setEnabled(false);
    EXPECT_TRUE(sway.bindings().empty());
    tap->setEnabled(true);
    // The tap is destroyed while still enabled, and its binding must go with it.
    tap.reset();
    EXPECT_TRUE(sway.bindings().empty());
}

// Holds a name on a bus, as a desktop's service would.
class NameHolder {
public:
    NameHolder(const std::string& address, const char* name) {
        DBusError error;
        dbus_error_init(&error);
        // A private connection is not shared with other users of libdbus in the process, which is
        // what allows the destructor to close it.
        connection_ = dbus_connection_open_private(address.c_str(), &error);
        // Each step runs only if the one before succeeded, and registering must precede the
        // request for a name. Without queueing, a name that is already taken gives another reply
        // at once, and held stays false.
        held = connection_ && dbus_bus_register(connection_, &error) &&
               dbus_bus_request_name(connection_, name, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) ==
                   DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER;
        dbus_error_free(&error);
    }
    ~NameHolder() {
        if (!connection_) return;
        // A private connection has to be closed before its last reference is dropped. Closing it
        // also makes the bus release the name.
        dbus_connection_close(connection_);
        dbus_connection_unref(connection_);
    }
    // A copy would close and release the same connection a second time.
    NameHolder(const NameHolder&) = delete;
    NameHolder& operator=(const NameHolder&) = delete;
    bool held = false;

private:
    DBusConnection* connection_ = nullptr;
};

// The service is chosen by what answers in the session: sway's socket first, then GNOME's
// names, then KDE's; a SWAYSOCK that names no live socket is no sway.
TEST(DesktopShortcutsChoice, TakesTheServiceThatAnswers) {
    if (kThreadSanitizer) GTEST_SKIP() << kUninstrumentedQtDBus;
    application();
    struct Case {
        const char* name;
        // What is present in the session. With staleSway, SWAYSOCK is set but names a socket that
        // does not exist, and the search must go on to the next service.
        bool sway, staleSway, gnome, kde;
        const char* chosen;  // nullptr: none
    };
    const Case cases[] = {
        {"sway", true, false, false, true, "sway"},
        {"GNOME, with KDE's service started by an application", false, false, true, true, "GNOME"},
        {"KDE", false, true, false, true, "KDE"},
        {"none", false, true, false, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the services that join it, so it outlives them in each round. A new bus
        // for each case keeps names from the one before out of the choice.
        PrivateBus bus;
        ASSERT_FALSE(bus.address().empty());
        FakeSway sway;
        std::optional<FakeKGlobalAccel> kde;
        if (c.kde) {
            ASSERT_TRUE(kde.emplace().start(bus.address()));
        }
        std::optional<NameHolder> gnome;
        if (c.gnome) {
            ASSERT_TRUE(gnome.emplace(bus.address(), "org.gnome.Shell").held);
        }
        // Without GNOME's schemas its service cannot be had, so this row is passed over and the
        // others still run.
        if (c.gnome && !GnomeKeybinding::isAvailable()) continue;
        // Each case sets or clears the variable, so neither the case before nor a sway session the
        // tests run in decides the outcome.
        if (c.sway)
            ::setenv("SWAYSOCK", sway.path().c_str(), 1);
        else if (c.staleSway)
            ::setenv("SWAYSOCK", "/nonexistent/sway-ipc.sock", 1);
        else
            ::unsetenv("SWAYSOCK");
        const QString name = QStringLiteral("choice-%1").arg(c.name);
        sim::SimLog log;
        {
            // The inner block destroys the registrar before its connection is dropped by name
            // below.
            auto registrar = makeShortcutRegistrar(
                "/usr/bin/tarnlow", log, QDBusConnection::connectToBus(QString::fromStdString(bus.address()), name));
            EXPECT_EQ(registrar ? registrar->desktopName() : std::string("none"), c.chosen ? c.chosen : "none");
            if (!c.chosen) {
                // With no service to use, the log must give the user the command to bind by hand.
                EXPECT_NE(joined(log).find("bind \"/usr/bin/tarnlow popup\""), std::string::npos) << joined(log);
            }
        }
        QDBusConnection::disconnectFromBus(name);
    }
    ::unsetenv("SWAYSOCK");
}

}  // namespace
}  // namespace tarnlow::lnx
