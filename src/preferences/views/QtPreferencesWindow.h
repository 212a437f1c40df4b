#pragma once

#include <map>
#include <memory>

#include <QObject>
#include <QPointer>
#include <QMessageBox>
#include <QRect>

#include "platform/PreferencesWindow.h"

class QAction;
class QLabel;
class QMainWindow;
class QPropertyAnimation;
class QWidget;

namespace Ui {
class HKPreferences;
}

namespace tarnlow {

class HKMouseButtonIdentifier;
class MouseButtonWidget;
class ShortcutRecorderWidget;

// The preferences window of "HKPreferences": a toolbar of three panes, the panes, and their
// controls. Frames are given with the origin at the bottom left of the primary screen, as the
// window logic counts; the window's frame is its client area (the title bar is the desktop's).
class QtPreferencesWindow : public QObject, public PreferencesWindow {
    Q_OBJECT
public:
    static constexpr int kAnimationMs = 180;

    QtPreferencesWindow(PreferencesWindowOwner& owner, DefaultsController& bindings,
                        HKMouseButtonIdentifier& mouseButton);
    ~QtPreferencesWindow() override;

    std::vector<ToolbarItem> toolbarItems() const override;
    void setSelectedToolbarItem(const std::string& identifier) override;
    Rect contentViewFrame() const override;
    Rect paneFrame(PreferencesPane pane) const override;
    Rect frame() const override;
    void removeContentSubviews() override;
    void setFrame(const Rect& frame, bool display, bool animate) override;
    void setPaneSize(PreferencesPane pane, Size size) override;
    void addPaneToContentView(PreferencesPane pane) override;
    void setCanJoinAllSpaces() override;
    void orderFrontRegardless() override;
    void close() override;
    bool isVisible() const override;
    void beginAlertSheet(const AlertSpec& alert, std::function<void(int)> didEnd) override;
    ShortcutRecorder& hotKeyRecorder() override;
    void setHotKeyProblem(const std::optional<std::string>& text) override;
    void setMouseButtonProblem(const std::optional<std::string>& text) override;
    void setSettingsNotice(const std::optional<std::string>& text) override;
    bool launchCheckBoxState() const override;

    // For tests and screenshots.
    QMainWindow* window() const { return window_.get(); }
    QWidget* paneWidget(PreferencesPane pane) const;
    // The pane in the content view, if any.
    std::optional<PreferencesPane> shownPane() const;
    QAction* toolbarAction(const std::string& identifier) const;
    ShortcutRecorderWidget* recorderWidget() const;
    MouseButtonWidget* mouseButtonWidget() const;
    QMessageBox* alert() const { return alert_; }
    QLabel* settingsNoticeLabel() const { return settingsNotice_; }
    bool isAnimating() const;
    // The selected toolbar item's identifier, empty when none.
    std::string selectedToolbarItem() const;

    // Qt's top-left screen rectangle for a bottom-left frame, and back.
    static QRect toQtRect(const Rect& frame);
    static Rect fromQtRect(const QRect& rect);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void connectControls();
    void applyAllSpaces();
    int chromeHeight() const;
    QRect currentGeometry() const;
    // The notes' red, readable on the palette's window colour.
    void applyNoteColours();

    PreferencesWindowOwner& owner_;
    DefaultsController& bindings_;
    HKMouseButtonIdentifier& mouseButton_;
    std::unique_ptr<QMainWindow> window_;
    std::unique_ptr<Ui::HKPreferences> ui_;
    QWidget* store_ = nullptr;  // holds the panes that are not shown
    std::map<PreferencesPane, QWidget*> panes_;
    QPointer<QPropertyAnimation> animation_;
    QPointer<QMessageBox> alert_;
    bool allSpaces_ = false;
    QLabel* settingsNotice_ = nullptr;  // at the top of the trigger pane
    int settingsNoticeHeight_ = 0;      // what it adds to the pane while it shows
};

}  // namespace tarnlow
