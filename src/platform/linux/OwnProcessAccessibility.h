#pragma once

#include <functional>

#include "platform/Accessibility.h"

namespace tarnlow::lnx {

// The accessibility layer, except for Tarnlow's own windows. Our own accessibility objects are
// served by our main thread, which is the thread that would be waiting for them: reading our
// own application (when the preferences window is active) could only end at the time limits.
// While one of our windows is active, no focused application is reported: the mirror is empty,
// as it is for any application without menus.
class OwnProcessAccessibility : public Accessibility {
public:
    // activeProcess: the process of the active window, 0 when there is none.
    OwnProcessAccessibility(Accessibility& inner, std::function<long()> activeProcess,
                            long ownProcess);

    ElementRef createSystemWide() override { return inner_.createSystemWide(); }
    AXResult copyAttributeValue(const ElementRef& element, const std::string& attribute) override;
    AXError copyAttributeNames(const ElementRef& element,
                               std::vector<std::string>& names) override {
        return inner_.copyAttributeNames(element, names);
    }
    AXError performAction(const ElementRef& element, const std::string& action) override {
        return inner_.performAction(element, action);
    }
    bool apiEnabled() override { return inner_.apiEnabled(); }
    bool isProcessTrusted() override { return inner_.isProcessTrusted(); }

private:
    Accessibility& inner_;
    std::function<long()> activeProcess_;
    long ownProcess_;
};

}  // namespace tarnlow::lnx
