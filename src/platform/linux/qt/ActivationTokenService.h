#pragma once

#include <QObject>
#include <QString>

namespace tarnlow::lnx {

// The object on which the running instance takes activation tokens (see ActivationToken).
class ActivationTokenService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.tarnlow.Tarnlow.Activation")
public Q_SLOTS:
    // For the pop-up that the Popup call following it asks for.
    void Give(const QString& token);
};

}  // namespace tarnlow::lnx
