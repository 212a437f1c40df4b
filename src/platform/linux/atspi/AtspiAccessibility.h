#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "platform/Accessibility.h"
#include "platform/linux/atspi/ApplicationNames.h"
#include "platform/linux/atspi/AtspiBackend.h"
#include "platform/linux/atspi/AtspiElement.h"
#include "platform/linux/atspi/GtkMenuModel.h"
#include "platform/linux/atspi/StateSnapshot.h"
#include "platform/linux/x11/ActiveWindow.h"

namespace tarnlow::lnx {

// The accessibility interface over AT-SPI 2, with the menus reshaped as the mirror expects
// them (see MenuShape).
//
// Reading is D-Bus round trips, so the children of an element are read in one pipelined burst
// together with the role, name, states, child count and key binding of every child. Where the
// application answers questions about an object's children as a whole (GTK), the roles and the
// states that menus show come from a few such questions put to the parent together with the
// read of its children, and only name, child count and (for items) key binding are asked of
// each child; elsewhere, or for a child of a role the questions do not tell, each child is asked
// everything. What the burst brought serves the reads that follow on the same thread for a
// short while (the conversion of those children), and never a later opening of the menu: a
// snapshot lives `kSnapshotLifetime`, belongs to the thread that made it, and is replaced when
// the children are read again. Within a marked read of many menus (MenuReadScope) the first
// menu brings the whole tree below the menu bar, and what the read fetched serves the rest of
// that read, however long it takes, and nothing after it.
//
// A read of the enabled state or check mark that finds no snapshot reads the states afresh,
// together with those of the siblings the element was last read with, in one burst: refreshing
// a cached menu's items when it opens costs one round trip and two questions to the menu (or
// one request per item).
//
// Safe to call from several threads at once.
class AtspiAccessibility : public Accessibility {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using ActiveWindowSource = std::function<std::optional<ActiveWindowInfo>()>;
    using WindowFrameSource = std::function<std::optional<WindowFrame>(std::uint32_t window)>;
    using ProcessWindowSource = std::function<std::optional<ActiveWindowInfo>(long processIdentifier)>;

    static constexpr std::chrono::milliseconds kSnapshotLifetime{100};
    // How long a menu opened in its application to be read may take to show its entries.
    static constexpr std::chrono::milliseconds kOpeningWait{1000};
    // How long Firefox's menu bar, hidden before such a reading, may take to hide again.
    static constexpr std::chrono::milliseconds kMenuBarHidingWait{1000};

    // The process's accessibility bus connection and the display's active window.
    AtspiAccessibility();
    AtspiAccessibility(std::shared_ptr<AtspiBackend> backend, ActiveWindowSource activeWindow,
                       Clock clock = {});
    ~AtspiAccessibility() override;

    // Picks the application by process or name, accessible or shown (exact, else without
    // regard to case), instead of the active window's. For tools.
    struct FocusOverride {
        long processIdentifier = 0;
        std::string name;
    };
    void setFocusOverride(std::optional<FocusOverride> focus);
    // Where the windows are and what they are called (the display's, with the default
    // constructor): it tells which of an application's frames is the active window.
    void setWindowFrameSource(WindowFrameSource source);
    // A window of a process (the display's, with the default constructor): where an application
    // picked by process or name publishes its menu model while another window is in front.
    void setProcessWindowSource(ProcessWindowSource source);

    struct ApplicationInfo {
        ElementRef element;
        long processIdentifier = 0;
        std::string name;  // as the application shows it (ApplicationNames); may be empty
    };
    // The application that "AXFocusedApplication" gives; never this process itself.
    std::optional<ApplicationInfo> focusedApplication();
    std::optional<ActiveWindowInfo> activeWindow();
    // Meets the application of the active window on a thread of the layer's own and looks for
    // its window's menu bar, so that its first answers (a newly started application makes its
    // accessible objects then) are not waited for by the next reading. Returns at once; what it
    // reads serves no reading, only which application the window's is. Several calls while one
    // is under way make one more; a window met before costs nothing more.
    void prepareFocusedApplication();
    // Begins reading the menu model of the window in front (of the picked application's window,
    // for a focus override by process; for one by name, of the window in front whose class is
    // that name) in the background, before anything is asked of the accessibility bus: the
    // application answers it while it would wait for those questions.
    void prepareMenuModel();

    std::uint64_t requestCount() const { return backend_->requestCount(); }

    // Asks, on a thread of the layer's own, whether each entry of the menu bar last read for the
    // window in front is usable now; until released, the entries' enabled state is read from that
    // answer (waited for, up to a request's time limit, where it has not come). For the span in
    // which the application's own answer would be wrong: a Wayland pop-up holds the keyboard,
    // and GTK applications disable entries such as Paste when they lose it.
    void holdStates();
    void releaseStates();

    // Where applications' names come from: with the default constructor the session's desktop
    // entries; otherwise, until set, the window's class and the accessible name alone.
    void setApplicationNames(std::shared_ptr<ApplicationNames> names);
    // The name a process's application shows, for one not on the accessibility bus too.
    std::string applicationName(long processIdentifier, const std::optional<ActiveWindowInfo>& window,
                                const std::string& accessibleName = {});

    ElementRef createSystemWide() override;
    AXResult copyAttributeValue(const ElementRef& element, const std::string& attribute) override;
    AXError copyAttributeNames(const ElementRef& element, std::vector<std::string>& names) override;
    AXError performAction(const ElementRef& element, const std::string& action) override;
    bool apiEnabled() override;
    bool isProcessTrusted() override;

private:
    struct Snapshot {
        NodeInfo node;
        std::chrono::steady_clock::time_point taken;
        std::thread::id thread;
        std::uint64_t read = 0;  // the marked read it belongs to (MenuReadScope), if any
    };
    // Children read together, and the object they are the children of.
    struct SiblingGroup {
        ObjectRef parent;
        std::vector<ObjectRef> members;
    };
    // Freshly read states; `told` the bits they tell (the rest stay as last known).
    struct ToldStates {
        AXError error = AXError::Failure;
        std::uint64_t states = 0;
        std::uint64_t told = ~std::uint64_t{0};
    };
    struct AppRecord {
        long processIdentifier = 0;
        std::optional<std::string> name;
        std::optional<std::string> shownName;
        std::string rootPath = kApplicationRootPath;
        std::optional<std::string> toolkit;
    };
    // The application met before with this process, or (`picked`) the one found by name for the
    // focus override, while it is known to be there without a request.
    std::optional<ApplicationInfo> knownApplication(long processIdentifier, bool picked);
    std::optional<ApplicationInfo> findFocusedApplication();
    static long ownProcess();

    AXError nodeOf(const AtspiElement& element, NodeInfo& node);
    // For the two attributes that follow the states alone: the element's facts with states read
    // now, together with those of the siblings it was last read with.
    AXError freshStatesOf(const AtspiElement& element, NodeInfo& node);
    std::vector<ToldStates> groupStates(const SiblingGroup& group);
    std::vector<ToldStates> readGroupStates(const SiblingGroup& group);
    bool knownSubmenu(const ObjectRef& object);
    bool freshSnapshot(const std::unordered_map<ObjectRef, Snapshot, ObjectRefHash>& from,
                       const ObjectRef& object, NodeInfo& node);
    void keep(const ObjectRef& object, const NodeInfo& node);
    void forgetSnapshots();
    AXResult children(const AtspiElement& element);
    AXResult readChildren(const ObjectRef& object, Placement placement);
    // The children of `object` and their facts from the read of the whole tree below the menu
    // bar that this thread made for its current read of the menus: within a marked read, made
    // for its first menu; otherwise made for the second menu of a read, which is then the reads
    // of menus that follow each other on one thread within the snapshot lifetime (a single
    // opening reads its own menu). `entries`: the children are a menu's entries (else an
    // item's menu, Qt's shape).
    bool branchFromTree(const ObjectRef& object, bool entries, std::vector<ObjectRef>& refs,
                        std::vector<AtspiBackend::Described>& described);
    // The facts of the children read with `answers`: role and states from the answers where
    // they tell them, the rest from each child; each child on its own where there are none.
    std::vector<AtspiBackend::Described> describeChildren(const ObjectRef& parent,
                                                          const std::vector<ObjectRef>& refs,
                                                          const AtspiBackend::MatchedChildren& answers);
    // The check marks that a GTK application publishes with its actions for the entries of
    // `menu`, by title; empty where the active window publishes none. For a menu read from the
    // tree, the marks read once for this thread's read.
    std::map<std::string, bool> modelMarks(const ObjectRef& menu, bool fromTree);
    // A marked read on this thread is under way as of now: what is asked from here on is as
    // fresh as the read.
    void beginMarkedRead();
    // Begins reading the window's menu model in the background (GtkMenuModel::prepare), for a
    // marked read under way as of now.
    void prepareModel(const GtkMenuModel::Paths& paths);
    // Where the active window publishes its menus, if `object` is of its application.
    std::optional<GtkMenuModel::Paths> modelPaths(const ObjectRef& object);
    // The titles of the menus from the menu bar down to `menu`; empty where not known.
    std::vector<std::string> titlesTo(const ObjectRef& menu);
    // A menu that has no entries until it opens: where the application makes them as the menu
    // opens (Gecko) it is opened there to be read, and closed again; where its menu model fills
    // it (GTK's submenu action), that is set while it is read; where that gives nothing, one
    // disabled entry saying so.
    AXResult fillByOpening(const ObjectRef& menu);
    // Gives the keyboard to the page of the window whose menu bar `bar` is.
    void focusDocumentOf(const ObjectRef& bar);
    // Where the keyboard is in the window whose menu bar `bar` is, outside its menus (else where
    // it was before the last reading of them); nothing where it cannot be told.
    std::optional<ObjectRef> focusBefore(const ObjectRef& bar);
    // Gives the keyboard back to `focus`, or, where that is unknown or refused, to the page.
    void giveFocusBack(const ObjectRef& bar, const std::optional<ObjectRef>& focus);
    std::string toolkitOf(const std::string& bus);
    // Opens, one after the other, the submenus among the entries of the open `menu` that have no
    // entries yet.
    void openSubmenus(const ObjectRef& menu, const AXList& entries, std::chrono::steady_clock::time_point deadline);
    // The one entry of a menu that reads empty: where it is known to be filled as it opens, the
    // application says so; elsewhere it is only empty.
    std::string unfilledText(const ObjectRef& menu);
    // Whether its toolkit or its application tells that the empty `menu` fills as it opens.
    bool filledOnOpening(const ObjectRef& menu);
    // Where the application's menu model names a submenu action for `menu`: the window's paths
    // and the action.
    std::optional<std::pair<GtkMenuModel::Paths, std::string>> submenuAction(const ObjectRef& menu);
    bool topLevelMenu(const ObjectRef& menu);
    // The name the application of the bus shows, known or found now.
    std::string shownName(const std::string& bus);
    // Leaves out the entries of a menu that its application does not show.
    static void dropHidden(std::vector<ObjectRef>& refs, std::vector<AtspiBackend::Described>& described);
    bool isApplicationRoot(const ObjectRef& object);
    AXResult menuBar(const ObjectRef& application);
    // Notes the menu bar a reading of the user's found, for holdStates().
    AXResult noteMenuBar(AXResult found);
    // The menu bar of the application's front window out of its bridge's account of all its
    // objects; nothing where the bridge keeps none or it does not tell.
    std::optional<AXResult> menuBarFromCache(const ObjectRef& application);
    // Of several frames of the application, the ones most like the active window come first.
    void activeWindowFirst(const ObjectRef& application, const std::vector<ObjectRef>& frames,
                           const std::vector<AtspiBackend::Described>& described,
                           std::vector<std::pair<int, std::size_t>>& order);
    AXResult searchMenuBar(const ObjectRef& frame);

    std::shared_ptr<AtspiBackend> backend_;
    StateSnapshot heldStates_{backend_};
    std::shared_ptr<GtkMenuModel> menuModel_ = std::make_shared<GtkMenuModel>(std::make_shared<SessionBus>());
    std::unique_ptr<ActiveWindow> ownWindow_;
    std::shared_ptr<ApplicationNames> names_ = std::make_shared<ApplicationNames>(nullptr, nullptr);
    ActiveWindowSource activeWindow_;
    WindowFrameSource windowFrame_;
    ProcessWindowSource processWindow_;
    std::unordered_map<long, ActiveWindowInfo::GtkPaths> processModels_;  // picked applications' own
    Clock clock_;
    // The thread the layer was made on: the one whose readings are the user's.
    std::thread::id home_;

    std::mutex mutex_;
    std::unordered_map<ObjectRef, Snapshot, ObjectRefHash> snapshots_;
    struct TreeBranch {
        AtspiBackend::Branch branch;
        std::chrono::steady_clock::time_point taken;
        std::thread::id thread;
        std::uint64_t read = 0;
    };
    std::unordered_map<ObjectRef, TreeBranch, ObjectRefHash> treeBranches_;
    struct ThreadRead {
        std::uint64_t scope = 0;                                     // the marked read, if any
        std::optional<std::chrono::steady_clock::time_point> last;  // its last read of a menu
        bool treeRead = false;                                       // the tree read for it
        std::shared_ptr<const GtkMenuModel::AllMarks> marks;         // read with the tree
        // The bridge's account of every object, read to find the menu bar within the read.
        std::shared_ptr<const AtspiBackend::ObjectCache> cache;
        // When it began (the system's clock, as the menu model's): the actions' states asked
        // for since then serve it.
        std::optional<std::chrono::steady_clock::time_point> began;
    };
    // This thread's record of the marked read `scope`, begun afresh for another read (the
    // mutex held).
    ThreadRead& threadRead(std::uint64_t scope);
    std::unordered_map<std::thread::id, ThreadRead> threadReads_;
    // Snapshots whose states alone were read afresh; they serve the state attributes only.
    std::unordered_map<ObjectRef, Snapshot, ObjectRefHash> stateSnapshots_;
    // The last facts read of each object, by any thread and of any age: the role, name and key
    // binding that go with freshly read states.
    std::unordered_map<ObjectRef, NodeInfo, ObjectRefHash> known_;
    std::unordered_map<std::string, AppRecord> apps_;  // by unique bus name
    // The children read together with each object: a fresh read of one of them reads them all
    // again at once (the refresh of a cached menu's items at its opening).
    std::unordered_map<ObjectRef, std::shared_ptr<const SiblingGroup>, ObjectRefHash> siblings_;
    std::optional<FocusOverride> focusOverride_;
    std::string pickedBus_;  // the application found for a focus override by name
    std::unordered_map<ObjectRef, ObjectRef, ObjectRefHash> menuBarFrames_;  // the frame each was found in
    std::unordered_set<ObjectRef, ObjectRefHash> hiddenMenuBars_;           // Firefox's, hidden until Alt
    std::unordered_map<ObjectRef, ObjectRef, ObjectRefHash> focusBefore_;   // by menu bar, outside its menus
    std::optional<ObjectRef> frontMenuBar_;  // the last one the user's readings found

    // Last: stopped before anything it uses goes.
    struct Preparer {
        std::mutex mutex;
        std::condition_variable wake;
        bool pending = false;
        bool stopping = false;
        std::thread thread;
        std::set<std::pair<long, std::uint32_t>> met;  // process and window; its thread's own
    } preparer_;
    void prepareLoop();
};

}  // namespace tarnlow::lnx
