#pragma once

#include "platform/Application.h"

namespace tarnlow::lnx {

class QtMenuPresenter;

// The application object on Qt. Needs the QApplication to exist. Screen coordinates are Qt's
// global coordinates (origin at the top left), both for the pointer and for the pop-up. Where
// the presenter has an overlay (a Wayland session), the pointer is where the overlay last
// learnt it was.
class QtApplication : public Application {
public:
    explicit QtApplication(QtMenuPresenter& presenter);

    void setDelegate(ApplicationDelegate* delegate) override { delegate_ = delegate; }
    ApplicationDelegate* delegate() const override { return delegate_; }
    void terminate() override;
    void activateIgnoringOtherApps() override;
    void popUpMenu(const std::shared_ptr<Menu>& menu, Point location) override;
    void setPopUpSearchProvider(PopUpSearchProvider* provider) override;
    Point mouseLocation() override;
    bool isMouseOverPopUpMenu() override;

private:
    QtMenuPresenter& presenter_;
    ApplicationDelegate* delegate_ = nullptr;
};

}  // namespace tarnlow::lnx
