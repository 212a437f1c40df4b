/*
 * Ties buttons, combo boxes and spin boxes to values of the defaults controller in both
 * directions. bindAll walks the widget tree and hands each widget that carries the property to
 * bind, which shows the stored value, observes its key path and connects the control's change
 * signal to a write. Showing runs with the control's signals blocked, so a value coming from the
 * controller is not written back. The connections hold the controller by reference, so it must
 * outlive the controls.
 */
#include "preferences/views/DefaultsBindings.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QPointer>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QWidget>

#include "platform/SettingValue.h"
#include "platform/UserDefaults.h"

namespace tarnlow {

namespace {

void showInComboBox(QComboBox* box, std::int64_t value) {
    int index = box->findData(QVariant::fromValue<qlonglong>(value));
    if (index < 0) {
        // A size set elsewhere that the list does not offer: show it all the same.
        box->addItem(QStringLiteral("%1 pt").arg(value), QVariant::fromValue<qlonglong>(value));
        // With three items in the list, an unlisted 15 becomes the item at index 3. It stays in
        // the list, so a later lookup of 15 finds it.
        index = box->count() - 1;
    }
    box->setCurrentIndex(index);
}

}  // namespace

bool DefaultsBindings::bind(QWidget* control, const QString& keyPath, DefaultsController& controller) {
    const std::string path = keyPath.toStdString();
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        button->setCheckable(true);
        QPointer<QAbstractButton> guard(button);
        auto show = [guard, path, &controller] {
            if (!guard) return;
            QSignalBlocker block(guard.data());
            guard->setChecked(settingAsBool(controller.valueForKeyPath(path)));
        };
        show();
        // The observer is not removed together with the button; the QPointer in show turns later
        // calls into no-ops.
        controller.addObserver(path, [show](const std::string&) { show(); });
        QObject::connect(button, &QAbstractButton::toggled, button, [path, &controller](bool on) {
            controller.setValueForKeyPath(path, on);
        });
        return true;
    }
    if (auto* box = qobject_cast<QComboBox*>(control)) {
        QPointer<QComboBox> guard(box);
        auto show = [guard, path, &controller] {
            if (!guard) return;
            QSignalBlocker block(guard.data());
            showInComboBox(guard, settingAsInt64(controller.valueForKeyPath(path)));
        };
        show();
        controller.addObserver(path, [show](const std::string&) { show(); });
        QObject::connect(box, &QComboBox::activated, box, [guard, path, &controller](int index) {
            if (!guard) return;
            controller.setValueForKeyPath(path, std::int64_t{guard->itemData(index).toLongLong()});
        });
        return true;
    }
    if (auto* spin = qobject_cast<QSpinBox*>(control)) {
        QPointer<QSpinBox> guard(spin);
        auto show = [guard, path, &controller] {
            if (!guard) return;
            // setValue clamps to the spin box's range. With a maximum of 100, a stored 500 shows
            // as 100, and because signals are blocked the stored 500 stays until the user changes
            // the number.
            QSignalBlocker block(guard.data());
            guard->setValue(static_cast<int>(settingAsInt64(controller.valueForKeyPath(path))));
        };
        show();
        controller.addObserver(path, [show](const std::string&) { show(); });
        QObject::connect(spin, &QSpinBox::valueChanged, spin, [path, &controller](int value) {
            controller.setValueForKeyPath(path, std::int64_t{value});
        });
        return true;
    }
    return false;
}

int DefaultsBindings::bindAll(QWidget* root, DefaultsController& controller) {
    int bound = 0;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    // findChildren does not return the root itself, which may carry a binding too.
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        QVariant keyPath = w->property(kProperty);
        if (keyPath.isValid() && bind(w, keyPath.toString(), controller)) ++bound;
    }
    return bound;
}

}  // namespace tarnlow
