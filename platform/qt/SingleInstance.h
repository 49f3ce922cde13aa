#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

// One instance per user and desktop session. The first instance holds a lock file and listens
// on a local socket that only the same user can open; a later start finds the lock taken, sends
// the activation ("vst", with the desktop's activation token of the later start when it has one,
// XDG_ACTIVATION_TOKEN) over the socket and should then end without doing anything else. Both
// live in a folder the user owns that nobody else may enter: $XDG_RUNTIME_DIR when it is so,
// else a private folder under the user's cache folder; a folder owned by someone else or open to
// others is never used. A lock left by a crashed instance is recognised by its dead process and
// taken over.
class TSingleInstance : public QObject {
    Q_OBJECT
public:
    // appKey names the program in the socket's and the lock's file names.
    explicit TSingleInstance(QString appKey = QStringLiteral("vostrel"), QObject* parent = nullptr);
    ~TSingleInstance() override;

    // True when this process is the first: it then keeps the lock and listens for activations.
    // False when another instance runs: the activation has been delivered to it, or it did not
    // answer within waitMs. Call once, after the QCoreApplication exists.
    bool Claim(int waitMs = 5000);

    bool IsFirst() const { return FFirst; }
    // Gives up the lock and the socket, so that a program started next becomes the first.
    void Release();
    // For a later start: the first instance confirmed the activation.
    bool ActivationDelivered() const { return FDelivered; }

    QString SocketPath() const { return FFolder + u'/' + FBaseName + QStringLiteral(".sock"); }
    QString LockPath() const { return FFolder + u'/' + FBaseName + QStringLiteral(".lock"); }

    // The user and the desktop session (XDG_SESSION_ID, DISPLAY, WAYLAND_DISPLAY) as a short
    // hex text.
    static QString SessionKey();

signals:
    // A later start asked this (first) instance to show and raise its main window; token is the
    // desktop's activation token the later start was given (empty when it had none), which lets
    // a Wayland compositor hand this instance the focus.
    void ActivationRequested(const QString& token);

private:
    bool BecomeFirst();
    bool SendActivation(QLocalSocket& socket, int waitMs);
    void Accept();

    QString FAppKey;
    QString FFolder;
    QString FBaseName;
    std::unique_ptr<QLockFile> FLock;
    QLocalServer* FServer = nullptr;
    bool FFirst = false;
    bool FDelivered = false;
};
