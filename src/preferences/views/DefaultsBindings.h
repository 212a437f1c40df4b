#pragma once

#include <QString>

class QWidget;

namespace tarnlow {

class DefaultsController;

// Binds every control below the root that names a "binding" property ("values.<Key>") to that
// key path of the defaults controller: the control shows the value, writes it at once when the
// user changes it, and follows every change of the value made elsewhere (a reset).
// Check boxes hold booleans; combo boxes the integer in their items' data.
class DefaultsBindings {
public:
    static constexpr const char* kProperty = "binding";

    // The number of controls bound.
    static int bindAll(QWidget* root, DefaultsController& controller);
    static bool bind(QWidget* control, const QString& keyPath, DefaultsController& controller);
};

}  // namespace tarnlow
