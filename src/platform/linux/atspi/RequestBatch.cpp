/*
 * Sends several D-Bus requests without waiting in between and collects their replies together
 * later. add() sends a message and returns its index, waitFor() fills in the reply or error for a
 * range of indices, and the destructor abandons what was sent but not collected. The awaited flag
 * ties them together: it is set only after a send and cleared on collection, so requests that
 * failed early are passed over.
 */
#include "platform/linux/atspi/RequestBatch.h"

#include <algorithm>
#include <map>
#include <utility>

#include "platform/linux/atspi/AtspiBackend.h"
#include "platform/linux/atspi/AtspiWire.h"

namespace tarnlow::lnx {

std::size_t RequestBatch::add(DBusMessage* message, const std::string& destination, Via via) {
    Message owned(message);
    // The slot is made before any check, so a request that fails still has an index under which
    // its error can be found.
    Request& r = requests_.emplace_back();
    r.destination = destination;
    if (!message) {
        r.error = AXError::IllegalArgument;
        return requests_.size() - 1;
    }
    if (via == Via::SessionBus) {
        r.link = bus_.session(deadline_);
    } else {
        // A refused destination ends here, before a route is looked up or a request counted.
        r.error = bus_.refusal(destination);
        if (r.error != AXError::Success) return requests_.size() - 1;
        auto route = bus_.routeTo(destination, deadline_);
        r.link = std::move(route.link);
        r.direct = route.direct;
    }
    if (!r.link) {
        r.error = AXError::CannotComplete;
        return requests_.size() - 1;
    }
    bus_.countRequest();
    r.serial = r.link->send(message);
    r.awaited = true;
    return requests_.size() - 1;
}

RequestBatch::~RequestBatch() {
    // Grouping by connection lets each link abandon its serials in one call. The requests still
    // hold their links here, so the raw pointers stay valid.
    std::map<DBusLink*, std::vector<std::uint32_t>> left;
    for (const Request& r : requests_)
        if (r.awaited) left[r.link.get()].push_back(r.serial);
    for (auto& [link, serials] : left) link->abandon(serials);
}

void RequestBatch::waitFor(std::size_t first, std::size_t end) {
    // The replies of each application on each connection at once; each under the one deadline,
    // and past it for as long as the application keeps answering.
    std::map<std::pair<DBusLink*, std::string>, std::vector<std::size_t>> byPeer;
    // The range excludes end and is cut to the number of requests; those already collected are
    // skipped, so ranges may overlap.
    for (std::size_t i = first; i < std::min(end, requests_.size()); ++i)
        if (requests_[i].awaited) byPeer[{requests_[i].link.get(), requests_[i].destination}].push_back(i);
    for (auto& [peer, indices] : byPeer) {
        std::vector<std::uint32_t> serials;
        serials.reserve(indices.size());
        // Serials go in the order of the indices, because replies[k] is read below as the answer
        // to indices[k].
        for (std::size_t i : indices) serials.push_back(requests_[i].serial);
        const DBusLink::Patience patience{peer.second, std::chrono::milliseconds(kRequestTimeoutMs),
                                          deadline_ + kLongestPatience};
        auto replies = peer.first->collect(serials, deadline_, patience);
        for (std::size_t k = 0; k < indices.size(); ++k) {
            Request& r = requests_[indices[k]];
            r.awaited = false;
            // Let go only after collect() has returned, since the group knows the connection by
            // raw pointer alone.
            r.link.reset();
            switch (replies[k].outcome) {
                case DBusLink::Outcome::TimedOut:
                    r.error = AXError::CannotComplete;
                    bus_.noteTimedOut(r.destination);
                    break;
                case DBusLink::Outcome::Closed:
                    // The application's own connection closed under the request: it quit.
                    r.error = r.direct ? AXError::InvalidElement : AXError::CannotComplete;
                    // A shared bus connection that closes says nothing about one application, so
                    // only a direct one marks it as gone.
                    if (r.direct) bus_.noteGone(r.destination);
                    break;
                case DBusLink::Outcome::Replied:
                    r.reply = std::move(replies[k].message);
                    if (dbus_message_get_type(r.reply.get()) == DBUS_MESSAGE_TYPE_ERROR) {
                        r.error = wire::errorOf(r.reply.get());
                        if (wire::applicationGone(r.reply.get())) bus_.noteGone(r.destination);
                        // Dropped only after both checks have read it, which leaves a reply in
                        // place only on success.
                        r.reply.reset();
                    } else {
                        r.error = AXError::Success;
                    }
                    break;
            }
        }
    }
}

}  // namespace tarnlow::lnx
