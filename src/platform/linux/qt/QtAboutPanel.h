#pragma once

#include <memory>
#include <string>

#include "platform/Application.h"

class QWidget;

namespace tarnlow::lnx {

// The about panel: the program's name, version and credits. Created on first showing.
class QtAboutPanel : public Panel {
public:
    QtAboutPanel();
    ~QtAboutPanel() override;
    QtAboutPanel(const QtAboutPanel&) = delete;
    QtAboutPanel& operator=(const QtAboutPanel&) = delete;

    // Brings the panel to the front with the keyboard focus.
    void orderFrontRegardless() override;

    static std::string programName();
    static std::string version();
    static std::string credits();

    QWidget* widget() const { return panel_.get(); }

private:
    std::unique_ptr<QWidget> panel_;
};

}  // namespace tarnlow::lnx
