#include "platform/linux/atspi/RequestBatch.h"

#include <unordered_map>

#include "platform/linux/atspi/AtspiWire.h"

namespace tarnlow::lnx {

std::size_t RequestBatch::add(DBusMessage* message, const std::string& destination, Via via) {
    Message owned(message);
    Request& r = requests_.emplace_back();
    r.destination = destination;
    if (!message) {
        r.error = AXError::IllegalArgument;
        return requests_.size() - 1;
    }
    if (via == Via::SessionBus) {
        r.link = bus_.session(deadline_);
    } else {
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

void RequestBatch::wait() {
    // The replies of each connection at once; every connection under the one deadline.
    std::unordered_map<DBusLink*, std::vector<std::size_t>> byLink;
    for (std::size_t i = 0; i < requests_.size(); ++i)
        if (requests_[i].awaited) byLink[requests_[i].link.get()].push_back(i);
    for (auto& [link, indices] : byLink) {
        std::vector<std::uint32_t> serials;
        serials.reserve(indices.size());
        for (std::size_t i : indices) serials.push_back(requests_[i].serial);
        auto replies = link->collect(serials, deadline_);
        for (std::size_t k = 0; k < indices.size(); ++k) {
            Request& r = requests_[indices[k]];
            r.awaited = false;
            r.link.reset();
            switch (replies[k].outcome) {
                case DBusLink::Outcome::TimedOut:
                    r.error = AXError::CannotComplete;
                    bus_.noteTimedOut(r.destination);
                    break;
                case DBusLink::Outcome::Closed:
                    // The application's own connection closed under the request: it quit.
                    r.error = r.direct ? AXError::InvalidElement : AXError::CannotComplete;
                    if (r.direct) bus_.noteGone(r.destination);
                    break;
                case DBusLink::Outcome::Replied:
                    r.reply = std::move(replies[k].message);
                    if (dbus_message_get_type(r.reply.get()) == DBUS_MESSAGE_TYPE_ERROR) {
                        r.error = wire::errorOf(r.reply.get());
                        if (wire::applicationGone(r.reply.get())) bus_.noteGone(r.destination);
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
