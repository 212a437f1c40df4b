#pragma once

#include "platform/Accessibility.h"

namespace tarnlow {

// Passes every request on, and tells a reader on the same thread whether any of its requests
// went unanswered: the application did not answer in time, or the element is gone.
class WatchedAccessibility : public Accessibility {
public:
    explicit WatchedAccessibility(Accessibility& inner) : inner_(inner) {}

    // Counts the unanswered requests of the calling thread while it lives.
    class Scope {
    public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        long unanswered() const { return unanswered_; }

    private:
        friend class WatchedAccessibility;
        long unanswered_ = 0;
        Scope* outer_;
    };

    Accessibility& inner() { return inner_; }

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
