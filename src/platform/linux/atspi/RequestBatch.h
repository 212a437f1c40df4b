#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/linux/atspi/AtspiBus.h"

namespace tarnlow::lnx {

// Requests sent together and awaited together, with one deadline for all of them: each goes
// out at once (to the application's direct connection or through the bus), and the replies
// are taken as they come, by serial. An application that is still answering at the deadline
// (a burst larger than it answers within one time limit) is waited for while it goes on, until
// it has been silent for one time limit, for at most kLongestPatience more. An application
// known to be stalled or gone is not asked.
//
// Requests may be added while earlier ones are still in flight, and the replies of some awaited
// alone (waitFor): what a reply tells can be asked next while the application still answers the
// rest. What is not awaited by the batch's end is given up.
//
//     RequestBatch batch(bus, deadline);
//     auto role = batch.add(wire::methodCall(...), object.bus);
//     batch.wait();
//     if (batch.error(role) == AXError::Success) wire::readUint32(batch.reply(role), value);
class RequestBatch {
public:
    static constexpr std::chrono::seconds kLongestPatience{30};

    RequestBatch(AtspiBus& bus, Deadline deadline) : bus_(bus), deadline_(deadline) {}
    ~RequestBatch();
    RequestBatch(const RequestBatch&) = delete;
    RequestBatch& operator=(const RequestBatch&) = delete;

    enum class Via { AccessibilityBus, SessionBus };
    // Sends `message` (taken; null is an illegal argument) to `destination`; returns its index.
    std::size_t add(DBusMessage* message, const std::string& destination, Via via = Via::AccessibilityBus);
    // Waits for every reply not yet there.
    void wait() { waitFor(0, requests_.size()); }
    // Waits for the replies of the requests from index `first` to before `end` not yet there;
    // the others stay in flight.
    void waitFor(std::size_t first, std::size_t end);

    AXError error(std::size_t index) const { return requests_[index].error; }
    // The reply of a request whose error is Success.
    DBusMessage* reply(std::size_t index) const { return requests_[index].reply.get(); }
    std::size_t size() const { return requests_.size(); }
    Deadline deadline() const { return deadline_; }

private:
    struct Request {
        std::string destination;
        std::shared_ptr<DBusLink> link;
        bool direct = false;
        std::uint32_t serial = 0;
        bool awaited = false;
        AXError error = AXError::Failure;
        Message reply;
    };
    AtspiBus& bus_;
    const Deadline deadline_;
    std::vector<Request> requests_;
};

}  // namespace tarnlow::lnx
