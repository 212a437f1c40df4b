#pragma once

#include "platform/Accessibility.h"

namespace tarnlow {

// Passes every request on, and watches the reads of the calling thread. Within a Scope, once
// a request has gone unanswered (the application did not answer within the time limit), the
// read is abandoned: later requests of the scope fail at once instead of each waiting out the
// time limit again. Requests outside any scope are passed on unwatched.
class WatchedAccessibility : public Accessibility {
public:
    explicit WatchedAccessibility(Accessibility& inner) : inner_(inner) {}

    class Scope {
    public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        // Requests that got no answer in time.
        long unanswered() const { return unanswered_; }
        // Requests that failed because the application did not answer, the element is gone
        // or access is off.
        long lost() const { return lost_; }

    private:
        friend class WatchedAccessibility;
        long unanswered_ = 0;
        long lost_ = 0;
        Scope* outer_;
    };

    // The calling thread's current read has been abandoned.
    static bool abandoned();

    ElementRef createSystemWide() override { return inner_.createSystemWide(); }
    AXResult copyAttributeValue(const ElementRef& element, const std::string& attribute) override;
    AXError copyAttributeNames(const ElementRef& element, std::vector<std::string>& names) override;
    AXError performAction(const ElementRef& element, const std::string& action) override;
    bool apiEnabled() override { return inner_.apiEnabled(); }
    bool isProcessTrusted() override { return inner_.isProcessTrusted(); }

private:
    static void note(AXError error);
    Accessibility& inner_;
};

}  // namespace tarnlow
