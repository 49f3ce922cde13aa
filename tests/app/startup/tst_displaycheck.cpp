// The check for a display names the path that found none (no variable, an X server that does
// not answer, a Wayland socket that is not there), and a platform that cannot start ends the
// program with status 1 and that reason instead of the toolkit's abort.
#include "app/DisplayCheck.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

namespace {

const QString NoDisplay = QStringLiteral("没有可用的图形显示");
// A display number no X server of the machine's has.
const QString GoneDisplay = QStringLiteral(":59997");
// Stand-ins in the table for what the test provides.
const QString ServerThere = QStringLiteral("<x server>");
const QString SocketInRuntime = QStringLiteral("<socket in runtime>");
const QString SocketByPath = QStringLiteral("<socket by path>");

// Sets a variable for the test's time (unset when value is null), restoring it after.
class TEnv {
public:
    TEnv(const char* name, const QString& value) : FName(name), FOld(qgetenv(name)) {
        FHad = qEnvironmentVariableIsSet(name);
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value.toLocal8Bit());
    }
    ~TEnv() {
        if (FHad)
            qputenv(FName, FOld);
        else
            qunsetenv(FName);
    }
    TEnv(const TEnv&) = delete;
    TEnv& operator=(const TEnv&) = delete;

private:
    const char* FName;
    QByteArray FOld;
    bool FHad = false;
};

} // namespace

class TestDisplayCheck : public QObject {
    Q_OBJECT

    QProcess FX;
    QString FDisplay;
    QTemporaryDir FRuntime;

private slots:
    void initTestCase() {
        // -noreset: the rows connect and leave one after another; a server that resets when its
        // last client leaves refuses the next one for a moment.
        FX.start(QStringLiteral("Xvfb"),
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                  QStringLiteral("tcp"), QStringLiteral("-noreset")});
        QVERIFY(FX.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(FX.canReadLine() || (FX.waitForReadyRead(100), false), 15000);
        FDisplay = u':' + QString::fromLatin1(FX.readLine().trimmed());
        QVERIFY(FDisplay.size() > 1);
        QVERIFY(FRuntime.isValid());
        QFile socket(FRuntime.filePath(QStringLiteral("wayland-test")));
        QVERIFY(socket.open(QIODevice::WriteOnly));
    }
    void cleanupTestCase() {
        FX.terminate();
        FX.waitForFinished(5000);
    }

    void namesItsReason_data() {
        QTest::addColumn<QString>("platform"); // QT_QPA_PLATFORM; null: unset
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("wayland");
        QTest::addColumn<QString>("reason"); // empty: there is a display
        const QString none;
        const QString gone =
            QStringLiteral("cannot connect to the X display \"%1\"").arg(GoneDisplay);
        QTest::newRow("nothing set")
            << none << none << none << QStringLiteral("neither DISPLAY nor WAYLAND_DISPLAY is set");
        QTest::newRow("Wayland session")
            << none << none << QStringLiteral("wayland-0") << QString();
        QTest::newRow("X server gone") << none << GoneDisplay << none << gone;
        QTest::newRow("X server there") << none << ServerThere << none << QString();
        QTest::newRow("xcb without DISPLAY")
            << QStringLiteral("xcb") << none << none << QStringLiteral("DISPLAY is not set");
        QTest::newRow("xcb, X server gone") << QStringLiteral("xcb") << GoneDisplay << none << gone;
        QTest::newRow("xcb with options, X server gone")
            << QStringLiteral("xcb:nograb") << GoneDisplay << none << gone;
        QTest::newRow("xcb first of a list, X server gone")
            << QStringLiteral("xcb;offscreen") << GoneDisplay << none << gone;
        QTest::newRow("xcb, X server there")
            << QStringLiteral("xcb") << ServerThere << none << QString();
        QTest::newRow("wayland, socket in the runtime folder")
            << QStringLiteral("wayland") << none << SocketInRuntime << QString();
        QTest::newRow("wayland, socket by its path")
            << QStringLiteral("wayland-egl") << none << SocketByPath << QString();
        QTest::newRow("wayland, no socket")
            << QStringLiteral("wayland") << ServerThere << QStringLiteral("wayland-none")
            << QStringLiteral("no Wayland display \"wayland-none\"");
        QTest::newRow("offscreen") << QStringLiteral("offscreen") << none << none << QString();
    }
    void namesItsReason() {
        QFETCH(QString, platform);
        QFETCH(QString, display);
        QFETCH(QString, wayland);
        QFETCH(QString, reason);
        if (display == ServerThere)
            display = FDisplay;
        if (wayland == SocketInRuntime)
            wayland = QStringLiteral("wayland-test");
        else if (wayland == SocketByPath)
            wayland = FRuntime.filePath(QStringLiteral("wayland-test"));
        const TEnv qpa("QT_QPA_PLATFORM", platform);
        const TEnv x("DISPLAY", display);
        const TEnv w("WAYLAND_DISPLAY", wayland);
        const TEnv runtime("XDG_RUNTIME_DIR", FRuntime.path());
        const QString message = MissingDisplayMessage();
        if (reason.isEmpty()) {
            QCOMPARE(message, QString());
        } else {
            QVERIFY2(message.startsWith(QStringLiteral("Vostrel：") + NoDisplay),
                     qPrintable(message));
            QVERIFY2(message.endsWith(QStringLiteral("\n(") + reason + QStringLiteral(")\n")),
                     qPrintable(message));
        }
    }

    // The platform plugin's own failure, with the guard in place: status 1 and the toolkit's
    // reason, not an abort; a platform that starts is left alone.
    void platformThatFailsEndsWithStatusOne_data() {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("display");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reason"); // empty: no message
        const QString noPlugin = QStringLiteral("no Qt platform plugin could be initialized");
        QTest::newRow("no such plugin")
            << QStringLiteral("nosuchplatform") << QString() << 1 << noPlugin;
        QTest::newRow("xcb, X server gone")
            << QStringLiteral("xcb") << GoneDisplay << 1 << noPlugin;
        QTest::newRow("xcb, X server there")
            << QStringLiteral("xcb") << ServerThere << 0 << QString();
    }
    void platformThatFailsEndsWithStatusOne() {
        QFETCH(QString, platform);
        QFETCH(QString, display);
        QFETCH(int, status);
        QFETCH(QString, reason);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        env.insert(QStringLiteral("DISPLAY"), display == ServerThere ? FDisplay : display);
        // The status is what counts here; the platform plugin's libraries leave allocations.
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
        QProcess child;
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--start-platform")});
        QVERIFY(child.waitForFinished(30000));
        const QString err = QString::fromUtf8(child.readAllStandardError());
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), status);
        if (reason.isEmpty()) {
            QVERIFY2(!err.contains(NoDisplay), qPrintable(err));
        } else {
            QVERIFY2(err.contains(NoDisplay), qPrintable(err));
            QVERIFY2(err.contains(u'(' + QStringLiteral("This application failed to start")) &&
                         err.contains(reason),
                     qPrintable(err));
        }
    }
};

int main(int argc, char* argv[]) {
    // The child of platformThatFailsEndsWithStatusOne: the program's start of its platform.
    if (argc > 1 && std::strcmp(argv[1], "--start-platform") == 0) {
        TPlatformFailureGuard guard;
        QGuiApplication app(argc, argv);
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestDisplayCheck test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_displaycheck.moc"
