#include "platform/qt/SingleInstance.h"

#include "platform/core/XdgFolders.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QSysInfo>
#include <QThread>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace {

// "vst", then, when the later start has one, a space and the desktop's activation token.
const QByteArray ActivationMessage = "vst";
const QByteArray Acknowledgement = "ok\n";
constexpr int MaxTokenLength = 255;

// A token is the desktop's opaque text: printable ASCII without spaces, of bounded length.
bool IsActivationToken(const QByteArray& token) {
    if (token.isEmpty() || token.size() > MaxTokenLength)
        return false;
    for (const char c : token)
        if (c <= 0x20 || c >= 0x7f)
            return false;
    return true;
}

#ifdef Q_OS_UNIX
// A folder of ours that nobody else can enter or replace.
bool PrivateFolder(const QString& path) {
    struct stat st {};
    if (lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

QString UserId() {
    return QString::number(geteuid());
}
#else
bool PrivateFolder(const QString& path) {
    return QFileInfo(path).isDir();
}
QString UserId() {
    return qEnvironmentVariable("USERNAME");
}
#endif

// The private fallback when the runtime folder is missing or not private: under the user's
// cache folder, where no other user can make a folder first; one per host, as a home may be
// shared between machines.
QString HomeFolder() {
    const QString cache = QDir::cleanPath(QFile::decodeName(XdgCacheHome().c_str()));
    // No home folder, or the root folder as one: nowhere private to make.
    if (cache.isEmpty() || cache == QStringLiteral("/.cache"))
        return {};
    QString host = QSysInfo::machineHostName();
    for (QChar& c : host)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'-' && c != u'.')
            c = u'_';
    if (host.isEmpty())
        host = QStringLiteral("localhost");
    QString own = QDir::cleanPath(cache) + QStringLiteral("/vostrel/runtime-") + host;
    QDir().mkpath(QDir::cleanPath(cache) + QStringLiteral("/vostrel"));
#ifdef Q_OS_UNIX
    mkdir(QFile::encodeName(own).constData(), 0700); // fails harmlessly when it exists
#else
    QDir().mkpath(own);
#endif
    return own;
}

// A local socket's path must fit its address.
bool SocketPathFits(const QString& path) {
#ifdef Q_OS_UNIX
    return size_t(QFile::encodeName(path).size()) < sizeof(sockaddr_un::sun_path);
#else
    Q_UNUSED(path);
    return true;
#endif
}

// $XDG_RUNTIME_DIR when it is ours alone, else the private fallback; empty when neither is.
QString FindFolder(const QString& baseName) {
    const auto usable = [&](const QString& folder) {
        return !folder.isEmpty() && QDir::isAbsolutePath(folder) && PrivateFolder(folder) &&
               SocketPathFits(folder + u'/' + baseName + QStringLiteral(".sock"));
    };
    QString runtime = QDir::cleanPath(qEnvironmentVariable("XDG_RUNTIME_DIR"));
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && usable(runtime))
        return runtime;
    const QString own = HomeFolder();
    return usable(own) ? own : QString();
}

// ":0.0" and ":0" are the same display.
QString DisplayName(QString display) {
    const qsizetype colon = display.lastIndexOf(u':');
    const qsizetype dot = display.indexOf(u'.', colon + 1);
    if (colon >= 0 && dot > colon)
        display.truncate(dot);
    return display;
}

} // namespace

TSingleInstance::TSingleInstance(QString appKey, QObject* parent)
    : QObject(parent), FAppKey(std::move(appKey)) {
    FBaseName = FAppKey + u'-' + SessionKey();
    FFolder = FindFolder(FBaseName);
}

TSingleInstance::~TSingleInstance() {
    if (FServer)
        FServer->close();
}

QString TSingleInstance::SessionKey() {
    QByteArray key = UserId().toUtf8();
    key += '\0' + qgetenv("XDG_SESSION_ID");
    key += '\0' + DisplayName(qEnvironmentVariable("DISPLAY")).toUtf8();
    key += '\0' + qgetenv("WAYLAND_DISPLAY");
    return QString::fromLatin1(
        QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(16));
}

bool TSingleInstance::Claim(int waitMs) {
    if (FFolder.isEmpty()) {
        // No private place for the lock: run rather than lock the learner out.
        qWarning("single instance: no private folder for the lock; not guarding");
        FFirst = true;
        return true;
    }
    FLock = std::make_unique<QLockFile>(LockPath());
    // Only a dead owner makes a lock stale, never its age: the first instance runs for days.
    FLock->setStaleLockTime(0);

    QDeadlineTimer deadline(waitMs);
    for (;;) {
        if (FLock->tryLock(0))
            return BecomeFirst();
        if (FLock->error() != QLockFile::LockFailedError) {
            qWarning("single instance: cannot use the lock file; not guarding");
            FLock.reset();
            FFirst = true;
            return true;
        }
        // Another instance holds the lock; it may still be starting up its server.
        QLocalSocket socket;
        socket.connectToServer(SocketPath());
        if (socket.waitForConnected(int(std::min<qint64>(1000, deadline.remainingTime()))) &&
            SendActivation(socket, int(deadline.remainingTime()))) {
            FDelivered = true;
            return false;
        }
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
}

void TSingleInstance::Release() {
    delete FServer; // closing removes the socket file
    FServer = nullptr;
    if (FLock)
        FLock->unlock();
    FLock.reset();
    FFirst = false;
}

bool TSingleInstance::BecomeFirst() {
    FFirst = true;
    // A socket left by a crashed instance would make listen() fail.
    QLocalServer::removeServer(SocketPath());
    FServer = new QLocalServer(this);
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    connect(FServer, &QLocalServer::newConnection, this, &TSingleInstance::Accept);
    if (!FServer->listen(SocketPath()))
        qWarning("single instance: cannot listen: %s", qPrintable(FServer->errorString()));
    return true;
}

bool TSingleInstance::SendActivation(QLocalSocket& socket, int waitMs) {
    QDeadlineTimer deadline(std::max(waitMs, 200));
    QByteArray message = ActivationMessage;
    const QByteArray token = qgetenv("XDG_ACTIVATION_TOKEN");
    if (IsActivationToken(token))
        message += ' ' + token;
    socket.write(message + '\n');
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return false;
    QByteArray answer;
    while (!answer.contains('\n') && socket.waitForReadyRead(int(deadline.remainingTime())))
        answer += socket.readAll();
    return answer == Acknowledgement;
}

void TSingleInstance::Accept() {
    while (QLocalSocket* socket = FServer->nextPendingConnection()) {
        socket->setParent(this);
#if defined(Q_OS_LINUX)
        // The socket's folder and mode keep others out; check the peer all the same.
        struct ucred peer {};
        socklen_t size = sizeof peer;
        if (getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) !=
                0 ||
            peer.uid != geteuid()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
#endif
        QPointer<QLocalSocket> guard(socket);
        // A peer that says nothing useful is dropped soon.
        QTimer::singleShot(3000, socket, [guard] {
            if (guard)
                guard->abort();
        });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, guard] {
            if (!guard)
                return;
            if (guard->bytesAvailable() > ActivationMessage.size() + MaxTokenLength + 2) {
                guard->abort();
                return;
            }
            if (!guard->canReadLine())
                return;
            const QByteArray line = guard->readLine().chopped(1);
            QByteArray token;
            if (line.startsWith(ActivationMessage + ' '))
                token = line.mid(ActivationMessage.size() + 1);
            // A bare message, or one with a well-formed token (an empty one is not).
            if (line != ActivationMessage && !IsActivationToken(token)) {
                guard->abort();
                return;
            }
            guard->write(Acknowledgement);
            guard->flush();
            guard->disconnectFromServer();
            emit ActivationRequested(QString::fromLatin1(token));
        });
    }
}
