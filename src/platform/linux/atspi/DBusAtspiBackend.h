#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/linux/atspi/AtspiBackend.h"
#include "platform/linux/atspi/AtspiBus.h"

namespace tarnlow::lnx {

class RequestBatch;

// AT-SPI over libdbus: the questions of the accessibility layer as bursts of requests (see
// RequestBatch) over the connections of AtspiBus. Each operation has one deadline, one time
// limit from its start, for all its requests.
class DBusAtspiBackend : public AtspiBackend {
public:
    DBusAtspiBackend() = default;
    ~DBusAtspiBackend() override = default;
    DBusAtspiBackend(const DBusAtspiBackend&) = delete;
    DBusAtspiBackend& operator=(const DBusAtspiBackend&) = delete;

    // One backend per process serves every accessibility object of the program.
    static std::shared_ptr<DBusAtspiBackend> shared();

    // Where the transport says what it refused or gave up (a program's log).
    void setLog(AtspiBus::LogSink log) { bus_.setLog(std::move(log)); }

    bool connect() override;
    std::vector<Children> children(const std::vector<ObjectRef>& objects) override;
    std::vector<Described> describe(const std::vector<ObjectRef>& objects, bool keyBinding) override;
    MatchedChildren childrenMatching(const ObjectRef& parent, const std::vector<MatchRule>& rules) override;
    MatchedChildren matchChildren(const ObjectRef& parent, const std::vector<MatchRule>& rules) override;
    MatchedChildren matchDescendants(const ObjectRef& root, const std::vector<MatchRule>& rules,
                                     std::size_t limit) override;
    std::vector<Described> namesOf(const std::vector<ObjectRef>& objects,
                                   const std::vector<bool>& keyBinding) override;
    // Where the bridge keeps a cache of its objects (GTK's, once the application's direct
    // address was asked): names, roles, states and parents of every object in one GetItems,
    // then the order of every menu and the key binding of every item in one burst. Where it
    // keeps none (Qt, or an empty cache), one burst per level of the tree.
    std::vector<Branch> readTree(const ObjectRef& root, std::size_t limit, int levels) override;
    ObjectCache cachedObjects(const ObjectRef& application) override;
    std::vector<Branch> readTree(const ObjectRef& root, std::size_t limit, const ObjectCache& cache) override;
    std::vector<States> states(const std::vector<ObjectRef>& objects) override;
    AXError extents(const ObjectRef& object, Rect& rect) override;
    AXError press(const ObjectRef& object) override;
    AXError grabFocus(const ObjectRef& object) override;
    std::optional<ObjectRef> focusedBelow(const ObjectRef& root) override;
    std::string toolkitName(const std::string& bus) override;
    AXError applications(std::vector<ObjectRef>& roots) override;
    std::vector<long> processIdentifiers(const std::vector<std::string>& buses) override;
    bool knownAlive(const std::string& bus) override;
    bool registryAnswers() override;
    bool accessibilityEnabled() override;
    bool enableAccessibility() override;
    std::uint64_t requestCount() const override { return bus_.requests(); }

    // Connections to applications open (or being opened) now.
    std::size_t peerCount() { return bus_.peerCount(); }

private:
    // The toolkit of each application, asked once per application.
    std::unordered_map<std::string, std::string> toolkits(const std::vector<std::string>& buses, Deadline deadline);
    // The same in three steps, so that the question goes in a burst of other requests: the
    // toolkits known (empty for the others, which are to be asked), the questions, and what
    // the answers tell.
    using ToolkitsAsked = std::vector<std::pair<std::string, std::size_t>>;
    std::unordered_map<std::string, std::string> askToolkits(const std::vector<std::string>& buses, ToolkitsAsked& asked);
    void sendToolkitQuestions(RequestBatch& batch, ToolkitsAsked& asked);
    void keepToolkits(const RequestBatch& batch, const ToolkitsAsked& asked,
                      std::unordered_map<std::string, std::string>& result);
    // GTK's bridge answers Properties.GetAll of the Accessible interface and
    // Collection.GetMatches; Qt 6.4 crashes on GetAll, so the rest are asked one property at a
    // time and never about their children at once.
    static bool isGtk(const std::string& toolkit);
    MatchedChildren readMatches(const ObjectRef& parent, const std::vector<MatchRule>& rules, bool withChildren,
                                bool descend = false, std::size_t limit = 0);
    std::vector<Described> readFacts(const std::vector<ObjectRef>& objects, bool roleAndStates,
                                     const std::vector<bool>& keyBinding);
    // The requests of one object's facts in a burst, and the facts out of its replies.
    static constexpr std::size_t kNotAsked = static_cast<std::size_t>(-1);
    struct Asked {
        std::size_t role = kNotAsked, states = kNotAsked, all = kNotAsked, name = kNotAsked, count = kNotAsked,
                    key = kNotAsked, place = kNotAsked;
    };
    // Without `childCount` the count is left to the reader of the children.
    Asked askFacts(RequestBatch& batch, const ObjectRef& object, bool roleAndStates, bool gtk, bool keyBinding,
                   bool childCount = true);
    static Described factsOf(const RequestBatch& batch, const Asked& asked);
    static void readKeyBinding(const RequestBatch& batch, std::size_t at, Described& described);
    // The tree out of the bridge's cache: the order of every menu and the key binding of every
    // item in one burst.
    std::vector<Branch> cachedTree(const ObjectRef& root, std::size_t limit, const std::vector<CachedObject>& items,
                                   Deadline deadline);
    // The tree where the bridge keeps no cache: level by level, one burst a level.
    std::vector<Branch> readLevels(const ObjectRef& root, std::size_t limit, int levels, bool gtk, Deadline deadline);

    AtspiBus bus_;
    std::mutex mutex_;
    std::unordered_map<std::string, std::string> toolkit_;
};

}  // namespace tarnlow::lnx
