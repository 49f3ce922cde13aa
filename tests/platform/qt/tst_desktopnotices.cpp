#include "platform/qt/DesktopNotices.h"
#include "tests/support/FakeNotifications.h"

#include <QDBusConnectionInterface>
#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The notification client against a notification service of the test's own, on a private bus.
class TestDesktopNotices : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(FDir.isValid());
        QDir(FDir.path()).mkpath(QStringLiteral("services"));
        QFile config(FDir.filePath(QStringLiteral("bus.conf")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(
            QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                           "Configuration 1.0//EN\"\n \"http://www.freedesktop.org/standards/dbus/"
                           "1.0/busconfig.dtd\">\n<busconfig><type>session</type><listen>unix:dir="
                           "%1</listen><servicedir>%1/services</servicedir><auth>EXTERNAL</"
                           "auth><policy context=\"default\"><allow "
                           "send_destination=\"*\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                           "</policy></busconfig>\n")
                .arg(FDir.path())
                .toUtf8());
        config.close();
        FBus.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + config.fileName(),
                    QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        QVERIFY(FBus.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(FBus.canReadLine() || (FBus.waitForReadyRead(100), false), 10000);
        FAddress = QString::fromLatin1(FBus.readLine().trimmed());
        QVERIFY(!FAddress.isEmpty());
        // Read at the first use of the session bus, which comes below.
        qputenv("DBUS_SESSION_BUS_ADDRESS", FAddress.toLatin1());
    }
    void cleanupTestCase() {
        FBus.terminate();
        FBus.waitForFinished(5000);
    }

    void noServiceNoNotice() {
        TDesktopNotices notices;
        QVERIFY(!notices.Available());
        QSignalSpy refused(&notices, &TDesktopNotices::Refused);
        // With nobody to take the call, the outcome is a Refused signal, and the shown id stays 0.
        notices.Show(QStringLiteral("标题"), QStringLiteral("内容"), QString());
        QTRY_COMPARE(refused.size(), 1);
        QCOMPARE(notices.ShownId(), 0u);
    }

    // A service the bus starts at the first call counts as there.
    void activatableServiceIsAvailable() {
        const QString file = FDir.filePath(QStringLiteral("services/notifications.service"));
        QFile service(file);
        QVERIFY(service.open(QIODevice::WriteOnly));
        service.write("[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=/bin/false\n");
        service.close();
        // The daemon rereads its service files on this call. The program named in the file could
        // not serve anything, so availability here rests on the name being activatable, not on a
        // running owner.
        QDBusConnection::sessionBus().interface()->call(QStringLiteral("ReloadConfig"));
        TDesktopNotices notices;
        QTRY_VERIFY(notices.Available());
        QFile::remove(file);
        QDBusConnection::sessionBus().interface()->call(QStringLiteral("ReloadConfig"));
        // The same object has to follow the change, without being created anew.
        QTRY_VERIFY(!notices.Available());
    }

    void showsTitleTextAndAction() {
        TFakeNotifications service(FAddress);
        QVERIFY(service.Start());
        TDesktopNotices notices;
        QVERIFY(notices.Available());
        QSignalSpy shownSpy(&notices, &TDesktopNotices::Shown);
        notices.Show(QStringLiteral("新课程上线"), QStringLiteral("点击 <b>查看</b> & <img src=x>"),
                     QStringLiteral("点击查看"));
        QTRY_COMPARE(shownSpy.size(), 1);
        const uint id = shownSpy.first().first().toUInt();
        QVERIFY(id != 0);
        QCOMPARE(notices.ShownId(), id);
        QCOMPARE(service.Shown.size(), 1);
        const auto& shown = service.Shown.first();
        QCOMPARE(shown.Title, QStringLiteral("新课程上线"));
        // Plain text: a service that reads markup shows the tags as text.
        QCOMPARE(shown.Body,
                 QStringLiteral("点击 &lt;b&gt;查看&lt;/b&gt; &amp; &lt;img src=x&gt;"));
        QCOMPARE(shown.Actions,
                 (QStringList{QStringLiteral("default"), QStringLiteral("点击查看")}));
        QCOMPARE(shown.Timeout, 0); // stays until closed
        QCOMPARE(shown.Replaces, 0u);
        // The next notice takes the place of the one shown; without a label, no action.
        notices.Show(QStringLiteral("第二条"), QStringLiteral("内容"), QString());
        QTRY_COMPARE(shownSpy.size(), 2);
        QCOMPARE(shownSpy.last().first().toUInt(), id);
        QCOMPARE(service.Shown.last().Replaces, id);
        QVERIFY(service.Shown.last().Actions.isEmpty());
        notices.Close();
        QTRY_COMPARE(service.CloseRequests, QList<uint>{id});
    }

    // The text is shown as it is: escaped for a service that reads markup, as it is for one that
    // reads none (which would show the entities themselves).
    void bodyFollowsTheServicesMarkup_data() {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QString>("body");
        const QString text = QStringLiteral("点击 <b>查看</b> & <img src=x>");
        QTest::newRow("body-markup")
            << QStringList{QStringLiteral("actions"), QStringLiteral("body"),
                           QStringLiteral("body-markup")}
            << QStringLiteral("点击 &lt;b&gt;查看&lt;/b&gt; &amp; &lt;img src=x&gt;");
        QTest::newRow("no markup")
            << QStringList{QStringLiteral("actions"), QStringLiteral("body")} << text;
        QTest::newRow("nothing said") << QStringList{} << text;
    }
    void bodyFollowsTheServicesMarkup() {
        QFETCH(QStringList, capabilities);
        QFETCH(QString, body);
        TFakeNotifications service(FAddress);
        service.Capabilities = capabilities;
        QVERIFY(service.Start());
        TDesktopNotices notices;
        QSignalSpy shownSpy(&notices, &TDesktopNotices::Shown);
        notices.Show(QStringLiteral("标题"), QStringLiteral("点击 <b>查看</b> & <img src=x>"),
                     QString());
        QTRY_COMPARE(shownSpy.size(), 1);
        QCOMPARE(service.Shown.size(), 1);
        QCOMPARE(service.Shown.first().Body, body);
    }

    void reportsOnlyItsOwnAction() {
        TFakeNotifications service(FAddress);
        QVERIFY(service.Start());
        TDesktopNotices notices;
        QSignalSpy invoked(&notices, &TDesktopNotices::ActionInvoked);
        QSignalSpy closed(&notices, &TDesktopNotices::Closed);
        notices.Show(QStringLiteral("标题"), QStringLiteral("内容"), QStringLiteral("打开"));
        // The id is 0 until the service has answered, and the signals below need the real one.
        QTRY_VERIFY(notices.ShownId() != 0);
        const uint id = notices.ShownId();
        // The three signals to be ignored are sent ahead of the matching one, so a wrongly
        // accepted one would tend to show in the counts.
        service.InvokeAction(id + 1, QStringLiteral("default")); // another program's notice
        service.InvokeAction(id, QStringLiteral("other"));
        service.Dismiss(id + 1);
        service.InvokeAction(id, QStringLiteral("default"));
        QTRY_COMPARE(invoked.size(), 1);
        service.Dismiss(id);
        QTRY_COMPARE(closed.size(), 1);
        QCOMPARE(notices.ShownId(), 0u);
        // Gone: a late click on it is nobody's.
        service.InvokeAction(id, QStringLiteral("default"));
        // Both counts are already 1, so a retrying compare would pass at once; the fixed wait
        // gives a wrong signal time to arrive.
        QTest::qWait(200);
        QCOMPARE(invoked.size(), 1);
        QCOMPARE(closed.size(), 1);
    }

private:
    // Declared before the process, so it is destroyed after it and the directory outlasts the
    // daemon using it.
    QTemporaryDir FDir;
    QProcess FBus;
    QString FAddress;
};

QTEST_GUILESS_MAIN(TestDesktopNotices)
#include "tst_desktopnotices.moc"
