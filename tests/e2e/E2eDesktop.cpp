/*
 * Builds a private desktop from child processes for end-to-end tests and drives the program under
 * test inside it with command-line tools. Start() brings the parts up in a fixed order, since
 * later ones need the display, bus address or port that earlier ones leave in fields. Helper tools
 * get BaseEnv(), worked out anew from those fields at each call, while the program gets FAppEnv,
 * filled by PrepareAppDir() and changed by the calls that switch to Wayland or turn on
 * accessibility. The folders, configuration files and logs live in FScratch. Readiness is found by
 * polling against a deadline, and the start steps leave their reason in FError.
 */
#include "tests/e2e/E2eDesktop.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRect>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <unistd.h>

namespace {

// Collects one line of standard output. A read may deliver part of a line, so pieces add up in the
// buffer until a newline ends it: "5" and then "9\n" give "59". The result is trimmed and may be
// empty, which is why callers test for that as well.
bool WaitLine(QProcess& process, QByteArray& line, int ms) {
    QDeadlineTimer deadline(ms);
    QByteArray buffer;
    while (!deadline.hasExpired()) {
        if (process.canReadLine() || process.waitForReadyRead(100)) {
            buffer += process.readLine();
            if (buffer.endsWith('\n')) {
                line = buffer.trimmed();
                return true;
            }
        }
        // Tested after the read, so that output already waiting is taken before the end of the
        // process counts. A last line without a newline is not delivered.
        if (process.state() == QProcess::NotRunning)
            return false;
    }
    return false;
}

// Asks the process to end and kills it if it is still there after 5 seconds. A null pointer or a
// process that is not running is passed over, so parts that were not started need no check by the
// caller. The pointer keeps its object.
void Stop(std::unique_ptr<QProcess>& process) {
    if (!process || process->state() == QProcess::NotRunning)
        return;
    process->terminate();
    if (!process->waitForFinished(5000)) {
        process->kill();
        process->waitForFinished(2000);
    }
}

} // namespace

// Records the choices; no process runs before Start().
TE2eDesktop::TE2eDesktop(TTray tray, TWindowManager wm) : FTrayKind(tray), FWindowManager(wm) {}

// Takes the parts down roughly against the order of starting: the programs first, then the service
// and helpers they talk to, and the X server last, because the others may hold connections to it.
TE2eDesktop::~TE2eDesktop() {
    for (auto& app : FApps)
        Stop(app);
    Stop(FService);
    Stop(FFocusRecorder);
    Stop(FAccessibility);
    StopTray();
    Stop(FWeston);
    Stop(FWm);
    Stop(FBus);
    Stop(FX);
}

// The && chain stops at the first step that fails, and a part chosen as None counts as done.
// StartX() must come first because BaseEnv() needs its display, and PrepareAppDir() last because
// it copies BaseEnv() with the bus address and uses the service's port.
bool TE2eDesktop::Start() {
    if (!FScratch.isValid()) {
        FError = QStringLiteral("no scratch folder");
        return false;
    }
    return StartX() && StartBus() &&
           (FWindowManager == TWindowManager::None || StartWindowManager()) &&
           (FTrayKind == TTray::None || StartTray(FTrayKind)) && StartService() && PrepareAppDir();
}

// Made anew at each call, so it follows FDisplay when UseXWayland() changes it. WAYLAND_DISPLAY
// goes, or a toolkit could connect to the session of whoever runs the tests. Until StartBus() has
// an address, an inherited bus variable stays in place.
QProcessEnvironment TE2eDesktop::BaseEnv() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), FDisplay);
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    if (!FBusAddress.isEmpty())
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), FBusAddress);
    return env;
}

bool TE2eDesktop::StartX() {
    FX = std::make_unique<QProcess>();
    FX->setProcessChannelMode(QProcess::SeparateChannels);
    // With -displayfd the server picks a free display number itself and writes it to descriptor 1,
    // its standard output, once it accepts clients. Runs side by side thus do not compete for a
    // number, and the line doubles as the sign of readiness: "99" becomes ":99".
    FX->start(QStringLiteral("Xvfb"),
              {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
               QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
               QStringLiteral("tcp")});
    QByteArray line;
    if (!FX->waitForStarted(5000) || !WaitLine(*FX, line, 15000) || line.isEmpty()) {
        FError = QStringLiteral("Xvfb did not start: ") +
                 QString::fromLocal8Bit(FX->readAllStandardError());
        return false;
    }
    FDisplay = QStringLiteral(":") + QString::fromLatin1(line);
    // Kept apart from FDisplay, which UseXWayland() points elsewhere; Screenshot() still needs the
    // real screen.
    FScreenDisplay = FDisplay;
    return true;
}

bool TE2eDesktop::StartWindowManager() {
    // The system's configuration, not one of the user running the tests.
    QDir().mkpath(FScratch.filePath(QStringLiteral("wm")));
    QProcessEnvironment env = BaseEnv();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), FScratch.filePath(QStringLiteral("wm")));
    FWm = std::make_unique<QProcess>();
    FWm->setProcessEnvironment(env);
    FWm->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FWm->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    // It manages the screen once it has named itself on the root window.
    QDeadlineTimer deadline(15000);
    // xprop prints "window id #" only if the property exists, so the text tells a running window
    // manager from one that is still starting. Without this wait, a window opened early could
    // appear unmanaged.
    while (!deadline.hasExpired() && FWm->state() != QProcess::NotRunning) {
        QProcess prop;
        prop.setProcessEnvironment(BaseEnv());
        prop.start(QStringLiteral("xprop"),
                   {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
        prop.waitForFinished(5000);
        if (prop.readAllStandardOutput().contains("window id #"))
            return true;
        QThread::msleep(100);
    }
    FError = QStringLiteral("openbox did not start");
    return false;
}

// Also serves to change the tray after Start(): it records the kind, which TrayIconPoint() reads
// to choose how to look for the icon. StatusNotifier takes a watcher and a host process; the other
// path takes a single trayer process.
bool TE2eDesktop::StartTray(TTray tray) {
    FTrayKind = tray;
    if (tray == TTray::StatusNotifier) {
        // The watcher first, then a host that registers with it; the host's bar lies along the
        // screen's bottom edge.
        StopTray();
        FTrayWatcher = std::make_unique<QProcess>();
        FTrayWatcher->setProcessEnvironment(BaseEnv());
        FTrayWatcher->start(QStringLiteral("status-notifier-watcher"), {});
        QDBusConnection bus =
            QDBusConnection::connectToBus(FBusAddress, QStringLiteral("e2e-tray"));
        // Reads one property over D-Bus. The answer's argument is a variant wrapped in a
        // QDBusVariant, hence the two steps to the bool. An error reply, as when nobody owns the
        // name yet, counts as not registered, so the lambda can be polled from the beginning.
        auto hostRegistered = [&bus] {
            QDBusMessage get = QDBusMessage::createMethodCall(
                QStringLiteral("org.kde.StatusNotifierWatcher"),
                QStringLiteral("/StatusNotifierWatcher"),
                QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
            get << QStringLiteral("org.kde.StatusNotifierWatcher")
                << QStringLiteral("IsStatusNotifierHostRegistered");
            const QDBusMessage answer = bus.call(get, QDBus::Block, 2000);
            return answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty() &&
                   answer.arguments().first().value<QDBusVariant>().variant().toBool();
        };
        // One deadline covers both waits: a watcher that takes 15 seconds leaves 5 for the host.
        // If the watcher uses it all up, the second loop does not run its body and ready stays
        // false, which ends in the error below.
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired() && !bus.interface()->isServiceRegistered(
                                             QStringLiteral("org.kde.StatusNotifierWatcher")))
            QThread::msleep(100);
        FTray = std::make_unique<QProcess>();
        FTray->setProcessEnvironment(BaseEnv());
        FTray->start(QStringLiteral("gtk-sni-tray-standalone"), {QStringLiteral("--bottom")});
        bool ready = false;
        while (!deadline.hasExpired() && !(ready = hostRegistered()))
            QThread::msleep(100);
        // Connections are kept by name, and connectToBus() hands back an existing one of the same
        // name. Dropping it lets a later call open a new connection.
        QDBusConnection::disconnectFromBus(QStringLiteral("e2e-tray"));
        if (!ready) {
            FError = QStringLiteral("the StatusNotifierItem host did not register");
            return false;
        }
        return true;
    }
    // A tray host that starts while the new server still settles may give up; try again. Under a
    // window manager it is a dock that keeps its strip free of windows.
    const bool dock = FWindowManager != TWindowManager::None;
    QString why;
    // Each attempt first stops the trayer of the one before, so that two docks do not share the
    // edge. An attempt has 10 seconds to show a window, and why holds the reason of the latest
    // failure, which reaches FError only when all three have failed.
    for (int attempt = 0; attempt < 3; ++attempt) {
        Stop(FTray);
        FTray = std::make_unique<QProcess>();
        FTray->setProcessEnvironment(BaseEnv());
        FTray->start(QStringLiteral("trayer"),
                     {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
                      QStringLiteral("right"), QStringLiteral("--widthtype"),
                      QStringLiteral("pixel"), QStringLiteral("--width"), QStringLiteral("120"),
                      QStringLiteral("--height"), QStringLiteral("24"),
                      QStringLiteral("--SetDockType"), QLatin1String(dock ? "true" : "false"),
                      QStringLiteral("--SetPartialStrut"), QLatin1String(dock ? "true" : "false")});
        if (!FTray->waitForStarted(5000)) {
            why = QStringLiteral("trayer did not start");
            continue;
        }
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && FTray->state() == QProcess::Running) {
            // The search prints window ids, one a line, so output that is not blank means the
            // tray's window exists.
            if (!Xdo({QStringLiteral("search"), QStringLiteral("--class"),
                      QStringLiteral("trayer")})
                     .trimmed()
                     .isEmpty())
                return true;
            QThread::msleep(100);
        }
        why = QStringLiteral("the tray host shows no window: ") +
              QString::fromLocal8Bit(FTray->readAllStandardError()).trimmed();
    }
    FError = why;
    return false;
}

void TE2eDesktop::StopTray() {
    Stop(FTray);
    Stop(FTrayWatcher);
}

// Runs the compositor nested, as a window on the Xvfb screen, so the X tools can still see and
// click it. Call it after Start(): the run folder that holds its socket is made by
// PrepareAppDir(), and the program's XDG_RUNTIME_DIR names the same folder, so the socket's bare
// name is enough to find it.
bool TE2eDesktop::StartWeston(bool xwayland) {
    const QString ini = FScratch.filePath(QStringLiteral("weston.ini"));
    const QString log = FScratch.filePath(QStringLiteral("weston.log"));
    QFile file(ini);
    if (!file.open(QIODevice::WriteOnly)) {
        FError = QStringLiteral("cannot write weston.ini");
        return false;
    }
    // The colour is written as eight hexadecimal digits with leading zeros, so a value of 0x102030
    // would become 0x00102030. An idle time of 0 and locking off keep the screen from blanking or
    // locking in a long test.
    file.write(QStringLiteral("[core]\nidle-time=0\n[shell]\nbackground-color=0x%1\n"
                              "panel-position=none\nlocking=false\n")
                   .arg(WestonBackground, 8, 16, QLatin1Char('0'))
                   .toUtf8());
    file.close();
    FWaylandSocket = QStringLiteral("vostrel-e2e");
    QProcessEnvironment env = BaseEnv();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), FScratch.filePath(QStringLiteral("run")));
    QStringList args{QStringLiteral("--backend=x11-backend.so"),
                     QStringLiteral("--socket=") + FWaylandSocket,
                     QStringLiteral("--width=1024"),
                     QStringLiteral("--height=768"),
                     QStringLiteral("--use-pixman"),
                     QStringLiteral("--config=") + ini,
                     QStringLiteral("--log=") + log};
    if (xwayland)
        args << QStringLiteral("--xwayland");
    FWeston = std::make_unique<QProcess>();
    FWeston->setProcessEnvironment(env);
    FWeston->start(QStringLiteral("weston"), args);
    const QString socket = FScratch.filePath(QStringLiteral("run/") + FWaylandSocket);
    QDeadlineTimer deadline(30000);
    // The log is read again from its beginning in each round, so a line written in pieces is
    // matched once it is complete. With Xwayland the display number is known only from this log,
    // and success has to wait for it.
    while (!deadline.hasExpired() && FWeston->state() != QProcess::NotRunning) {
        QFile text(log);
        const QString written =
            text.open(QIODevice::ReadOnly) ? QString::fromUtf8(text.readAll()) : QString();
        const QRegularExpressionMatch display =
            QRegularExpression(QStringLiteral("xserver listening on display (:[0-9]+)"))
                .match(written);
        if (display.hasMatch())
            FXWaylandDisplay = display.captured(1);
        // The desktop shell is up once it has drawn its background.
        if (QFile::exists(socket) && written.contains(QLatin1String("desktop-shell")) &&
            (!xwayland || !FXWaylandDisplay.isEmpty())) {
            // Neither the socket nor the log shows that the background has been drawn, so a fixed
            // pause covers that last step.
            QThread::msleep(1500);
            return true;
        }
        QThread::msleep(100);
    }
    QFile text(log);
    text.open(QIODevice::ReadOnly);
    // The last 2000 characters are kept, as the cause of a failed start usually stands near the
    // end of the log.
    FError =
        QStringLiteral("weston did not start: ") + QString::fromUtf8(text.readAll()).right(2000);
    return false;
}

// Changes the environment for programs started from now on; those already running keep theirs.
// StartWeston() must have set the socket's name. DISPLAY is removed so that the program cannot
// fall back to X11 unnoticed, while FDisplay stays and the X tools go on working with the Xvfb
// screen.
void TE2eDesktop::UseWayland() {
    FAppEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    FAppEnv.insert(QStringLiteral("WAYLAND_DISPLAY"), FWaylandSocket);
    FAppEnv.remove(QStringLiteral("DISPLAY"));
}

// Needs StartWeston() with Xwayland, which finds the display. Setting FDisplay as well moves the
// helper tools along, since BaseEnv() reads it: window ids and searches then belong to the
// Xwayland server and no longer to Xvfb.
void TE2eDesktop::UseXWayland() {
    FDisplay = FXWaylandDisplay;
    FAppEnv.insert(QStringLiteral("DISPLAY"), FXWaylandDisplay);
    FAppEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // As in a Wayland session: both displays are named, and X11 is chosen.
    FAppEnv.insert(QStringLiteral("WAYLAND_DISPLAY"), FWaylandSocket);
}

bool TE2eDesktop::StartBus() {
    // A session bus of our own that starts no services: nothing of the user's desktop (such as
    // a keyring) answers on it unless a test starts it. It takes anonymous logins too: the
    // program may run in a user namespace, whose user id the bus cannot match.
    QDir().mkpath(FScratch.filePath(QStringLiteral("bus")));
    const QString config = FScratch.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        FError = QStringLiteral("cannot write the bus configuration");
        return false;
    }
    // With unix:dir the daemon makes a socket of its own naming in the folder, so the address
    // cannot be known beforehand and is read from its output below.
    file.write(
        QStringLiteral(
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
            "<auth>EXTERNAL</auth><auth>ANONYMOUS</auth><allow_anonymous/>"
            "<policy context=\"default\"><allow send_destination=\"*\"/>"
            "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
            .arg(FScratch.filePath(QStringLiteral("bus")))
            .toUtf8());
    file.close();
    FBus = std::make_unique<QProcess>();
    FBus->setProcessEnvironment(BaseEnv());
    // Without --nofork the daemon would leave this process and Stop() could not end it. The
    // printed address also shows that it listens.
    FBus->start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                 QStringLiteral("--print-address=1")});
    QByteArray line;
    if (!FBus->waitForStarted(5000) || !WaitLine(*FBus, line, 10000) || line.isEmpty()) {
        FError = QStringLiteral("dbus-daemon did not start");
        return false;
    }
    // From here on BaseEnv() carries the address, so processes started earlier, such as the X
    // server, do not have it.
    FBusAddress = QString::fromLatin1(line);
    return true;
}

bool TE2eDesktop::StartService() {
    const QString data = FScratch.filePath(QStringLiteral("service"));
    const QString portFile = FScratch.filePath(QStringLiteral("service.port"));
    QDir().mkpath(data);
    FService = std::make_unique<QProcess>();
    FService->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Port 0 lets the system choose a free one. The service reports its choice through the port
    // file, which is polled for until it has content.
    FService->start(QStringLiteral(VOSTREL_E2E_DEVSERVICE),
                    {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--port-file"),
                     portFile, QStringLiteral("--data-dir"), data});
    QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        QFile file(portFile);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray text = file.readAll().trimmed();
            if (!text.isEmpty()) {
                // toUShort() gives 0 for text that is no number or does not fit, such as "70000",
                // and 0 is taken as failure.
                FServicePort = text.toUShort();
                return FServicePort != 0;
            }
        }
        if (FService->state() == QProcess::NotRunning)
            break;
        QThread::msleep(50);
    }
    FError = QStringLiteral("the dev service did not start");
    return false;
}

// Lays out the program's own world in the scratch folder and fills FAppEnv. It replaces FAppEnv as
// a whole, so changes by UseWayland(), UseXWayland() or StartAccessibility() have to come after
// it.
bool TE2eDesktop::PrepareAppDir() {
    QDir scratch(FScratch.path());
    for (const char* dir : {"app", "home", "config", "data", "cache", "run"})
        scratch.mkpath(QLatin1String(dir));
    // The runtime folder must be open to its owner alone, or libraries that use it may complain or
    // refuse it.
    QFile::setPermissions(FScratch.filePath(QStringLiteral("run")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // QFile::copy() does not overwrite, so a second call with the same scratch folder would fail
    // here.
    if (!QFile::copy(QStringLiteral(VOSTREL_E2E_APP), AppPath())) {
        FError = QStringLiteral("cannot copy the program");
        return false;
    }
    QFile::setPermissions(AppPath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::copy(QStringLiteral(VOSTREL_E2E_FIXTURES "/ad.jpg"),
                AppDir() + QStringLiteral("/ad.jpg"));

    // A copy and not a link to BaseEnv(): when FDisplay changes later, this one does not follow,
    // which is why UseXWayland() sets DISPLAY here too.
    FAppEnv = BaseEnv();
    FAppEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // The desktop's URL handler is ours: it records and opens nothing.
    const QString bin = FScratch.filePath(QStringLiteral("bin"));
    scratch.mkpath(QStringLiteral("bin"));
    QFile opener(bin + QStringLiteral("/xdg-open"));
    if (!opener.open(QIODevice::WriteOnly)) {
        FError = QStringLiteral("cannot write the URL handler");
        return false;
    }
    // Only %1 is filled in by arg(); the %s is left for the shell's printf. Each call appends one
    // line with its arguments joined by blanks, the form OpenedUrls() reads back.
    opener.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$*\" >> '%1'\n")
                     .arg(FScratch.filePath(QStringLiteral("opened.txt")))
                     .toUtf8());
    opener.close();
    opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The scratch folder goes first on PATH, so this xdg-open is found before the system's.
    FAppEnv.insert(QStringLiteral("PATH"),
                   bin + QLatin1Char(':') + FAppEnv.value(QStringLiteral("PATH")));
    // Home and all XDG folders lie in the scratch folder, so that settings of the user running the
    // tests are neither read nor changed.
    FAppEnv.insert(QStringLiteral("HOME"), FScratch.filePath(QStringLiteral("home")));
    FAppEnv.insert(QStringLiteral("XDG_CONFIG_HOME"), FScratch.filePath(QStringLiteral("config")));
    FAppEnv.insert(QStringLiteral("XDG_DATA_HOME"), FScratch.filePath(QStringLiteral("data")));
    FAppEnv.insert(QStringLiteral("XDG_CACHE_HOME"), FScratch.filePath(QStringLiteral("cache")));
    FAppEnv.insert(QStringLiteral("XDG_RUNTIME_DIR"), FScratch.filePath(QStringLiteral("run")));
    // LC_ALL overrides LANG and the other LC_ variables, so the machine's language does not alter
    // what the program shows, and text stays UTF-8.
    FAppEnv.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    SetServiceHost(QStringLiteral("127.0.0.1:%1").arg(FServicePort));
    // No proxy of the machine's: a test that wants one sets it.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"})
        FAppEnv.remove(QLatin1String(name));
    FAppEnv.remove(QStringLiteral("QT_QPA_PLATFORMTHEME"));
    // In a sanitizer build the program's own leaks are caught by the unit and gui tests; here
    // the web engine's process-wide state and the GL driver it unloads at exit cannot be told
    // apart from them, and the engine's own sized deletes do not match its allocations.
    QString asan = FAppEnv.value(QStringLiteral("ASAN_OPTIONS"));
    if (!asan.isEmpty())
        asan += QLatin1Char(':');
    // Ours go last, after a colon if there were options already: "halt_on_error=1" becomes
    // "halt_on_error=1:detect_leaks=0:new_delete_type_mismatch=0". Options given from outside stay
    // in force.
    FAppEnv.insert(QStringLiteral("ASAN_OPTIONS"),
                   asan + QStringLiteral("detect_leaks=0:new_delete_type_mismatch=0"));
    if (::geteuid() == 0)
        FAppEnv.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    return true;
}

void TE2eDesktop::SetServiceHost(const QString& host) {
    SetAppVariable(QStringLiteral("VOSTREL_E2E_SERVICE"), host);
}

QString TE2eDesktop::AppDir() const {
    return FScratch.filePath(QStringLiteral("app"));
}
QString TE2eDesktop::AppPath() const {
    return AppDir() + QStringLiteral("/vostrel");
}
QString TE2eDesktop::AutostartDir() const {
    return FScratch.filePath(QStringLiteral("config/autostart"));
}

QString TE2eDesktop::ServiceUrl(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(FServicePort).arg(path);
}

QProcess* TE2eDesktop::StartApp() {
    return StartProgram(AppPath());
}

namespace {

// The program never counts a folder as root's own, as a learner's program would: under a test
// run by root it runs as an ordinary user, in a user namespace where the test's user is uid 1000
// (the scratch files it finds are then its own), and so do the accessibility bus and its
// readers, whose bus lets in only its own user. A test that starts unshare itself has chosen.
void StartAsUser(QProcess& process, const QString& program, const QStringList& args) {
    // unshare without --fork replaces itself with the program, so the QProcess keeps the program's
    // own process id, exit code and signals. The "--" ends unshare's options, so those of the
    // program reach it untouched.
    if (::geteuid() == 0 && program != QLatin1String("unshare"))
        process.start(QStringLiteral("unshare"),
                      QStringList{QStringLiteral("--user"), QStringLiteral("--map-user=1000"),
                                  QStringLiteral("--map-group=1000"), QStringLiteral("--"),
                                  program} +
                          args);
    else
        process.start(program, args);
}

} // namespace

// FApps owns the process and the caller borrows the pointer, which stays valid when more programs
// are added because the vector moves only the owning pointers. The pointer is not null even if the
// program failed to start; its state() tells.
QProcess* TE2eDesktop::StartProgram(const QString& program, const QStringList& args) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(FAppEnv);
    process->setWorkingDirectory(FScratch.filePath(QStringLiteral("home")));
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    // Standard error has to leave the forwarded channels for the file to receive it. Append lets
    // several programs, or one started again, write to the same file without losing what came
    // before.
    if (!FAppErrorFile.isEmpty()) {
        process->setProcessChannelMode(QProcess::ForwardedOutputChannel);
        process->setStandardErrorFile(FAppErrorFile, QIODevice::Append);
    }
    StartAsUser(*process, program, args);
    process->waitForStarted(10000);
    FApps.push_back(std::move(process));
    return FApps.back().get();
}

// Gives the exit code, -1 if the process still runs after ms, or -2 if it crashed. Exit codes on
// Linux are 0 to 255, so the negative values cannot be mistaken for one. A process that has
// already ended is not waited for, since waitForFinished() would return false for it.
int TE2eDesktop::WaitExit(QProcess* process, int ms) {
    if (process->state() != QProcess::NotRunning && !process->waitForFinished(ms))
        return -1;
    return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -2;
}

// Runs xdotool on the display FDisplay names now and blocks until it ends, for 10 seconds at most.
// The event loop does not run meanwhile. The exit code is passed on only if the caller gives a
// place for it.
QString TE2eDesktop::Xdo(const QStringList& args, int* exitCode) {
    QProcess xdo;
    xdo.setProcessEnvironment(BaseEnv());
    xdo.start(QStringLiteral("xdotool"), args);
    xdo.waitForFinished(10000);
    if (exitCode)
        *exitCode = xdo.exitCode();
    return QString::fromUtf8(xdo.readAllStandardOutput());
}

// The pattern is a regular expression matched against window titles. The search runs at least
// once, even with ms of 0. With several matches the first id printed is taken; 0 means none was
// found and is not a valid window id in X.
qulonglong TE2eDesktop::WaitWindow(const QString& namePattern, int ms) {
    QDeadlineTimer deadline(ms);
    do {
        const QString out = Xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                 QStringLiteral("--name"), namePattern});
        const QStringList ids = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (!ids.isEmpty())
            return ids.first().toULongLong();
        // qWait() runs the event loop between the searches, unlike a plain sleep, so objects of
        // the test itself go on working.
        QTest::qWait(100);
    } while (!deadline.hasExpired());
    return 0;
}

bool TE2eDesktop::WindowVisible(const QString& namePattern) {
    return !Xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                 QStringLiteral("--name"), namePattern})
                .trimmed()
                .isEmpty();
}

// Succeeds as soon as no visible window matches, so a window that is merely hidden counts as gone
// too.
bool TE2eDesktop::WaitNoWindow(const QString& namePattern, int ms) {
    QDeadlineTimer deadline(ms);
    do {
        if (!WindowVisible(namePattern))
            return true;
        QTest::qWait(100);
    } while (!deadline.hasExpired());
    return false;
}

// The focus is set first, and --sync waits for it, because the typed keys go to whichever window
// has the focus. Typing without --window makes xdotool send them as real input events; events sent
// to a window directly are marked as synthetic, and some programs ignore them.
void TE2eDesktop::TypeInto(qulonglong window, const QString& text) {
    const QString id = QString::number(window);
    Xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), id});
    Xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
}

// Blanks only separate the keys here, so the space bar has to be given by its key name, "space".
void TE2eDesktop::Key(qulonglong window, const QString& keys) {
    const QString id = QString::number(window);
    Xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), id});
    // One argument per key: "End shift+Home BackSpace".
    Xdo(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("40")} +
        keys.split(QLatin1Char(' '), Qt::SkipEmptyParts));
}

// x and y count from the window's top left corner, not the screen's. The buttons follow X: 1 is
// left, 2 middle and 3 right. Waiting for the move keeps the click from landing at the old
// position.
void TE2eDesktop::ClickAt(qulonglong window, int x, int y, int button) {
    const QString id = QString::number(window);
    Xdo({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"), id,
         QString::number(x), QString::number(y)});
    Xdo({QStringLiteral("click"), QString::number(button)});
}

// Reads the KEY=value lines of xdotool. The move calls keep the size and the set calls keep the
// top left corner, so the order of the lines does not matter. If nothing is printed, as for a
// window that has gone, the result is an empty rectangle.
QRect TE2eDesktop::Geometry(qulonglong window) {
    const QString out = Xdo(
        {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::number(window)});
    QRect rect;
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList kv = line.split(QLatin1Char('='));
        if (kv.size() != 2)
            continue;
        const int v = kv[1].toInt();
        if (kv[0] == QLatin1String("X"))
            rect.moveLeft(v);
        else if (kv[0] == QLatin1String("Y"))
            rect.moveTop(v);
        else if (kv[0] == QLatin1String("WIDTH"))
            rect.setWidth(v);
        else if (kv[0] == QLatin1String("HEIGHT"))
            rect.setHeight(v);
    }
    return rect;
}

// The part of the window inside its shape, in screen coordinates; without shape information it is
// the whole window. Use it where a window has margins that belong to it but are not shown.
QRect TE2eDesktop::ShownGeometry(qulonglong window) {
    const QRect all = Geometry(window);
    QProcess info;
    info.setProcessEnvironment(BaseEnv());
    info.start(QStringLiteral("xwininfo"),
               {QStringLiteral("-shape"), QStringLiteral("-id"), QString::number(window)});
    info.waitForFinished(5000);
    const QRegularExpressionMatch shape =
        QRegularExpression(
            QStringLiteral("Window shape extents:\\s+(\\d+)x(\\d+)([+-]\\d+)([+-]\\d+)"))
            .match(QString::fromUtf8(info.readAllStandardOutput()));
    if (!shape.hasMatch())
        return all;
    // xwininfo prints the size before the offset, and QRect takes the offset first, hence captures
    // 3 and 4 before 1 and 2.
    const QRect extents(shape.captured(3).toInt(), shape.captured(4).toInt(),
                        shape.captured(1).toInt(), shape.captured(2).toInt());
    // The extents are relative to the window. For a window at 100,200 of 300x200 and extents
    // 280x180+10+10, the result is 280x180 at 110,210. The intersection cuts off extents that
    // reach past the window.
    return extents.translated(all.topLeft()).intersected(all);
}

// Gives a point on the screen to click, or a null point when there is no icon, so a test can poll
// it until the icon appears.
QPoint TE2eDesktop::TrayIconPoint() {
    if (FTrayKind == TTray::StatusNotifier) {
        // The host draws the icons itself, from the left end of its bar.
        const QString host =
            Xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                 QStringLiteral("--class"), QStringLiteral("gtk-sni-tray-standalone")})
                .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                .value(0);
        const QRect bar = host.isEmpty() ? QRect() : Geometry(host.toULongLong());
        // Halfway down the bar and 14 pixels in, which falls on the first icon: a bar at 0,740
        // with a height of 28 gives 14,754.
        return bar.isEmpty() ? QPoint() : QPoint(bar.x() + 14, bar.y() + bar.height() / 2);
    }
    // The icon is a small window of the program, embedded in the tray host's panel.
    const QStringList ids = Xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                 QStringLiteral("--class"), QStringLiteral("vostrel")})
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& id : ids) {
        const QRect r = Geometry(id.toULongLong());
        // The search by class finds the program's other windows too, so size and position pick out
        // the icon. On a screen 768 high the trayer strip of 24 begins at 744, below the limit of
        // 700. An icon of 24x24 at 1000,744 gives the centre 1011,755.
        if (r.width() > 0 && r.width() <= 32 && r.height() <= 32 && r.y() > 700)
            return r.center();
    }
    return {};
}

void TE2eDesktop::ClickTrayIcon(int button) {
    const QPoint at = TrayIconPoint();
    Xdo({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
         QString::number(at.y())});
    Xdo({QStringLiteral("click"), QString::number(button)});
}

void TE2eDesktop::DoubleClickTrayIcon() {
    const QPoint at = TrayIconPoint();
    Xdo({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
         QString::number(at.y())});
    // Both clicks come from a single xdotool call, 80 ms apart. Two calls of ClickTrayIcon() would
    // each search for the icon and start processes, and the gap could grow too long for a double
    // click.
    Xdo({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
         QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")});
}

void TE2eDesktop::WmClose(qulonglong window) {
    QProcess close;
    close.setProcessEnvironment(BaseEnv());
    close.start(QStringLiteral(VOSTREL_E2E_WMCLOSE), {QString::number(window)});
    close.waitForFinished(5000);
}

void TE2eDesktop::WmMinimize(qulonglong window) {
    Xdo({QStringLiteral("windowminimize"), QStringLiteral("--sync"), QString::number(window)});
}

// Asks about one window by its id, where WindowVisible() goes by title. IsViewable needs the
// parents to be mapped as well, so a window whose frame the window manager has unmapped is not
// counted.
bool TE2eDesktop::Mapped(qulonglong window) {
    QProcess info;
    info.setProcessEnvironment(BaseEnv());
    info.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)});
    info.waitForFinished(5000);
    return info.readAllStandardOutput().contains("Map State: IsViewable");
}

namespace {

// The numbers of a CARDINAL property as xprop prints them ("NAME(CARDINAL) = 0, 0, 1024, 744").
QList<int> Cardinals(const QProcessEnvironment& env, const QStringList& where,
                     const QString& property) {
    QProcess prop;
    prop.setProcessEnvironment(env);
    prop.start(QStringLiteral("xprop"), where + QStringList{property});
    prop.waitForFinished(5000);
    const QString out = QString::fromUtf8(prop.readAllStandardOutput());
    const int equals = out.indexOf(QLatin1Char('='));
    QList<int> numbers;
    // xprop prints no equals sign for a property that is not set, which gives an empty list.
    if (equals < 0)
        return numbers;
    for (const QString& part : out.mid(equals + 1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int value = part.trimmed().toInt(&ok);
        // One part that is no number drops the whole list, as callers go by position and a gap
        // would shift the rest.
        if (!ok)
            return {};
        numbers << value;
    }
    return numbers;
}

} // namespace

// Adds the window manager's borders to the client area. A client of 200x150 at 100,100 with
// extents 1, 1, 20, 5 gives 202x175 at 99,80. Without the property, as when no window manager
// runs, the client area itself is returned.
QRect TE2eDesktop::FrameGeometry(qulonglong window) {
    const QRect client = Geometry(window);
    // left, right, top, bottom
    const QList<int> extents =
        Cardinals(BaseEnv(), {QStringLiteral("-id"), QString::number(window)},
                  QStringLiteral("_NET_FRAME_EXTENTS"));
    if (extents.size() != 4)
        return client;
    return client.adjusted(-extents[0], -extents[2], extents[1], extents[3]);
}

QRect TE2eDesktop::WorkArea() {
    const QList<int> area =
        Cardinals(BaseEnv(), {QStringLiteral("-root")}, QStringLiteral("_NET_WORKAREA"));
    // The property holds four numbers for each virtual desktop, so the list may be longer; the
    // first desktop's are used. With the 24-pixel tray dock at the bottom these can be 0, 0, 1024,
    // 744.
    return area.size() >= 4 ? QRect(area[0], area[1], area[2], area[3]) : QRect();
}

void TE2eDesktop::SetWorkArea(const QRect& area) {
    QProcess set;
    set.setProcessEnvironment(BaseEnv());
    set.start(QStringLiteral(VOSTREL_E2E_WORKAREA),
              {QString::number(area.x()), QString::number(area.y()), QString::number(area.width()),
               QString::number(area.height())});
    set.waitForFinished(5000);
}

QStringList TE2eDesktop::OpenedUrls() const {
    QFile file(FScratch.filePath(QStringLiteral("opened.txt")));
    // The handler creates the file at its first call, so a missing file means that nothing has
    // been opened yet.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Saves a picture of one window, or of the whole screen when window is 0. A window id is looked up
// on the current FDisplay, but the whole screen comes from FScreenDisplay, so after UseXWayland()
// it still shows the compositor with all that is in it. The path is returned without a check that
// the picture was written.
QString TE2eDesktop::Screenshot(const QString& name, qulonglong window) {
    QDir().mkpath(QStringLiteral(VOSTREL_E2E_SHOTS));
    const QString path = QStringLiteral(VOSTREL_E2E_SHOTS "/") + name + QStringLiteral(".png");
    QProcess import;
    QProcessEnvironment screen = BaseEnv();
    if (!window)
        screen.insert(QStringLiteral("DISPLAY"), FScreenDisplay);
    import.setProcessEnvironment(screen);
    import.start(QStringLiteral("import"),
                 {QStringLiteral("-window"),
                  window ? QString::number(window) : QStringLiteral("root"), path});
    import.waitForFinished(20000);
    return path;
}

// Call it after Start(), which provides the bus address and fills FAppEnv, and before starting the
// program, as the variable that makes Qt offer its accessibility tree is read from the program's
// environment.
bool TE2eDesktop::StartAccessibility() {
    QString launcher;
    for (const char* path :
         {"/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher"})
        if (QFileInfo(QLatin1String(path)).isExecutable())
            launcher = QLatin1String(path);
    if (launcher.isEmpty()) {
        FError = QStringLiteral("at-spi-bus-launcher is missing (at-spi2-core)");
        return false;
    }
    FAccessibility = std::make_unique<QProcess>();
    FAccessibility->setProcessEnvironment(BaseEnv());
    FAccessibility->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    StartAsUser(*FAccessibility, launcher, {QStringLiteral("--launch-immediately")});
    // It owns org.a11y.Bus on the session bus once the accessibility bus runs.
    QDBusConnection bus =
        QDBusConnection::connectToBus(FBusAddress, QStringLiteral("e2e-accessibility"));
    QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired() && FAccessibility->state() != QProcess::NotRunning &&
           !(bus.isConnected() &&
             bus.interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus")).value()))
        QTest::qWait(100);
    const bool up =
        bus.isConnected() && bus.interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus"));
    QDBusConnection::disconnectFromBus(QStringLiteral("e2e-accessibility"));
    if (!up) {
        FError = QStringLiteral("the accessibility bus did not come up");
        return false;
    }
    FAppEnv.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    return true;
}

// Runs the dump script for one process and parses the JSON array it prints. The result is empty if
// the script takes over a minute, ends with an error or prints no array, so a caller cannot tell
// these cases from a tree without nodes.
QJsonArray TE2eDesktop::AccessibleTree(qint64 pid, const QString& press) {
    QProcess dump;
    dump.setProcessEnvironment(BaseEnv());
    dump.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args{QStringLiteral(VOSTREL_E2E_ATSPI_DUMP), QString::number(pid)};
    if (!press.isEmpty())
        args << QStringLiteral("--press") << press;
    // The system's Python, which Debian's at-spi bindings are for (not one first on PATH).
    StartAsUser(dump, QStringLiteral("/usr/bin/python3"), args);
    if (!dump.waitForFinished(60000) || dump.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(dump.readAllStandardOutput()).array();
}

bool TE2eDesktop::StartFocusRecorder() {
    FFocusRecorder = std::make_unique<QProcess>();
    FFocusRecorder->setProcessEnvironment(BaseEnv());
    FFocusRecorder->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    StartAsUser(*FFocusRecorder, QStringLiteral("/usr/bin/python3"),
                {QStringLiteral(VOSTREL_E2E_ATSPI_DUMP), QStringLiteral("--record-focus")});
    QByteArray line;
    // The script says "listening" once it is ready, so a focus change made after this returns is
    // not missed. The line is read here and does not get among the JSON records that
    // FocusedNodes() parses.
    if (!FFocusRecorder->waitForStarted(10000) || !WaitLine(*FFocusRecorder, line, 20000) ||
        line != "listening") {
        FError = QStringLiteral("the focus recorder did not start");
        return false;
    }
    return true;
}

// Moves what the recorder has printed so far into FFocused and returns the records of one process.
// FFocused keeps the records of all processes between calls, so the result holds earlier nodes as
// well, in the order they came.
QJsonArray TE2eDesktop::FocusedNodes(qint64 pid) {
    if (FFocusRecorder) {
        FFocusRecorder->waitForReadyRead(200);
        // Only whole lines are taken; the start of a record still being written stays in the
        // buffer for the next call.
        while (FFocusRecorder->canReadLine())
            FFocused.append(QJsonDocument::fromJson(FFocusRecorder->readLine()).object());
    }
    QJsonArray nodes;
    for (const QJsonValue& node : FFocused)
        if (node.toObject().value(QStringLiteral("pid")).toInteger() == pid)
            nodes.append(node);
    return nodes;
}

QByteArray TE2eDesktop::Control(const QString& pathAndQuery, const QByteArray& body) {
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(ServiceUrl(pathAndQuery)));
    // A null body sends a GET and any other a POST. An empty body that is not null, such as
    // QByteArray(""), is therefore still a POST.
    QNetworkReply* reply = body.isNull() ? manager.get(request) : manager.post(request, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Turns the asynchronous request into a plain call. The finished signal also comes when a
    // request fails, so the loop ends then too, and the answer is whatever body was received.
    loop.exec();
    const QByteArray answer = reply->readAll();
    reply->deleteLater();
    return answer;
}
