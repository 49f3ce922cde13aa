// Pages an attacker on the way to the service answers with, against the real program: links to
// the desktop's other handlers, a window opened and written into, a loop of alerts.
#include "tests/e2e/E2eSteps.h"

#include <QElapsedTimer>
#include <QTest>

using namespace e2e;

namespace {

const QPoint kExit(916, 21); // the toolbar's 退出
const QString kPageDialogName = QStringLiteral("上的网页显示$");
const QString kMailQuestionName = QStringLiteral("^打开邮件程序$");

// The page sits under the toolbar (41) and the panel's border.
constexpr int kPageTop = 43;
constexpr int kCellWidth = 240, kCellHeight = 160; // four to a row fit a 1024 wide screen

// One link a cell, four to a row, each filling its cell.
QByteArray LinkGrid(const QList<QByteArray>& links) {
    QByteArray page = "<html><head><title>links</title></head><body style='margin:0'>";
    for (int i = 0; i < links.size(); ++i)
        page += "<a " + links[i] + " style='position:absolute;display:block;left:" +
                QByteArray::number(i % 4 * kCellWidth) +
                "px;top:" + QByteArray::number(i / 4 * kCellHeight) +
                "px;width:" + QByteArray::number(kCellWidth - 20) +
                "px;height:" + QByteArray::number(kCellHeight - 20) +
                "px;background:#ddeeff'>link " + QByteArray::number(i) + "</a>";
    return page + "</body></html>";
}

QPoint CellCentre(int i) {
    return QPoint(i % 4 * kCellWidth + kCellWidth / 2 - 10,
                  kPageTop + i / 4 * kCellHeight + kCellHeight / 2 - 10);
}

// A page whose whole area is a button running `script`; `onLoad` runs as it loads.
QByteArray ButtonPage(const QByteArray& script, const QByteArray& onLoad = {}) {
    return "<html><head><title>button</title></head><body style='margin:0'>"
           "<button style='width:100vw;height:100vh' onclick=\"" +
           script + "\">go</button><script>" + onLoad + "</script></body></html>";
}

// Logs in with `page` as the index page and waits until it is drawn; the main window.
qulonglong StartWithPage(TE2eDesktop& desktop, QProcess*& app, const QByteArray& page) {
    Configure(desktop, QJsonObject{{"index", QJsonObject{{"body", QString::fromUtf8(page)}}}});
    const qulonglong main = StartAndLogIn(desktop, app);
    if (!main)
        return 0;
    QTest::qWait(4000); // the page is drawn, the login balloon on its way
    return main;
}

} // namespace

class TestE2ePages : public QObject {
    Q_OBJECT
private slots:
    void linksLeaveTheDesktopAlone();
    void mailLinkOpensOnlyAfterTheQuestion();
    void writtenWindowLeavesTheProgramRunning_data();
    void writtenWindowLeavesTheProgramRunning();
    void exitsWorkDuringAnAlertLoop_data();
    void exitsWorkDuringAnAlertLoop();
};

// Clicked links of other schemes, a script link that sets one, one for a new window: the
// stand-in opener records nothing and the program stays as it is.
void TestE2ePages::linksLeaveTheDesktopAlone() {
    TE2eDesktop desktop;
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    const QList<QByteArray> links{
        "href='smb://attacker.example/share'",
        "href='ssh://attacker.example'",
        "href='apt:evil-package'",
        "href='ftp://attacker.example/file'",
        "href='vostrel-test://run?x=1'",
        "href=\"javascript:location='smb://attacker.example/js'\"",
        "href='smb://attacker.example/blank' target='_blank'",
        "href=\"javascript:location='mailto:a@attacker.example'\"",
    };
    QProcess* app = nullptr;
    const qulonglong main = StartWithPage(desktop, app, LinkGrid(links));
    QVERIFY(main);
    const int windows = WindowsOf(desktop, app->processId()).size();
    for (int i = 0; i < links.size(); ++i) {
        const QPoint at = CellCentre(i);
        desktop.ClickAt(main, at.x(), at.y());
        QTest::qWait(1200);
    }
    QTest::qWait(2000);
    desktop.Screenshot(QStringLiteral("pages-links"));
    // The clicked script link that sets a mail address may ask as a mail link does; 取消.
    if (const qulonglong question = desktop.WaitWindow(kMailQuestionName, 500)) {
        desktop.Key(question, QStringLiteral("Return"));
        QVERIFY(desktop.WaitNoWindow(kMailQuestionName, 5000));
        QTest::qWait(1000);
        QCOMPARE(desktop.OpenedUrls(), QStringList());
    }
    QCOMPARE(desktop.OpenedUrls(), QStringList());
    QCOMPARE(app->state(), QProcess::Running);
    // No window of its own came (the login balloon may have gone meanwhile).
    QVERIFY(WindowsOf(desktop, app->processId()).size() <= windows);
    QCOMPARE(Terminate(app), 0);
    QCOMPARE(desktop.OpenedUrls(), QStringList());
}

// A mail link asks first, naming the address: 取消 sends nothing, 打开 hands it to the desktop.
void TestE2ePages::mailLinkOpensOnlyAfterTheQuestion() {
    TE2eDesktop desktop;
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    QProcess* app = nullptr;
    const qulonglong main =
        StartWithPage(desktop, app, LinkGrid({"href='mailto:teacher@site.example'"}));
    QVERIFY(main);
    const QPoint at = CellCentre(0);
    desktop.ClickAt(main, at.x(), at.y());
    qulonglong question = desktop.WaitWindow(kMailQuestionName, 10000);
    QVERIFY2(question, "no question before the mail program");
    desktop.Screenshot(QStringLiteral("pages-mail-question"));
    QCOMPARE(desktop.OpenedUrls(), QStringList());
    // 取消 is the default.
    desktop.Key(question, QStringLiteral("Return"));
    QVERIFY(desktop.WaitNoWindow(kMailQuestionName, 5000));
    QTest::qWait(1000);
    QCOMPARE(desktop.OpenedUrls(), QStringList());

    desktop.ClickAt(main, at.x(), at.y());
    question = desktop.WaitWindow(kMailQuestionName, 10000);
    QVERIFY(question);
    // The other button of two: 打开.
    desktop.Key(question, QStringLiteral("Tab"));
    QTest::qWait(300);
    desktop.Key(question, QStringLiteral("space"));
    QVERIFY(desktop.WaitNoWindow(kMailQuestionName, 5000));
    QTRY_COMPARE_WITH_TIMEOUT(desktop.OpenedUrls(),
                              QStringList{QStringLiteral("mailto:teacher@site.example")}, 5000);
    QCOMPARE(Terminate(app), 0);
}

// The engine died when the empty first document of a window that a page opened was written into;
// the program now runs on, at once and seconds later, from a click or as the page loads.
void TestE2ePages::writtenWindowLeavesTheProgramRunning_data() {
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<bool>("click");
    const QByteArray write =
        "var w = window.open('about:blank', 'z'); w.document.write('<b>x</b>');";
    QTest::newRow("clicked, written at once") << ButtonPage(write) << true;
    QTest::newRow("clicked, written seconds later")
        << ButtonPage("var w = window.open('about:blank', 'z');"
                      "setTimeout(function() { w.document.write('<b>x</b>'); }, 3000);")
        << true;
    QTest::newRow("as the page loads") << ButtonPage("", write) << false;
}

void TestE2ePages::writtenWindowLeavesTheProgramRunning() {
    QFETCH(QByteArray, page);
    QFETCH(bool, click);
    TE2eDesktop desktop;
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    QProcess* app = nullptr;
    const qulonglong main = StartWithPage(desktop, app, page);
    QVERIFY(main);
    if (click)
        desktop.ClickAt(main, 400, 300);
    QTest::qWait(6000);
    QCOMPARE(app->state(), QProcess::Running);
    QVERIFY(desktop.WindowVisible(MainWindowName));
    // The main window changes size as the learner would change it.
    desktop.Xdo({QStringLiteral("windowsize"), QString::number(main), QStringLiteral("1000"),
                 QStringLiteral("700")});
    QTest::qWait(2000);
    QCOMPARE(app->state(), QProcess::Running);
    desktop.Screenshot(QStringLiteral("pages-written-window"));
    QCOMPARE(Terminate(app), 0);
}

// A page that alerts again from each alert's OK: the program's own exits still end it.
void TestE2ePages::exitsWorkDuringAnAlertLoop_data() {
    QTest::addColumn<QString>("exit");
    QTest::newRow("tray menu") << "tray";
    QTest::newRow("toolbar") << "toolbar";
    QTest::newRow("termination signal") << "signal";
}

void TestE2ePages::exitsWorkDuringAnAlertLoop() {
    QFETCH(QString, exit);
    TE2eDesktop desktop;
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    QProcess* app = nullptr;
    const qulonglong main = StartWithPage(
        desktop, app,
        ButtonPage("", "function again() { alert('again'); again(); } setTimeout(again, 500);"));
    QVERIFY(main);
    // A few rounds of the loop, each answered.
    for (int i = 0; i < 3; ++i) {
        const qulonglong dialog = desktop.WaitWindow(kPageDialogName, 10000);
        QVERIFY2(dialog, "no dialog of the page's");
        if (i == 0)
            desktop.Screenshot(QStringLiteral("pages-alert"));
        desktop.Key(dialog, QStringLiteral("Return"));
        QTest::qWait(700);
    }
    QVERIFY(desktop.WaitWindow(kPageDialogName, 10000));
    QElapsedTimer clock;
    clock.start();
    if (exit == QLatin1String("tray"))
        ChooseTrayExit(desktop);
    else if (exit == QLatin1String("toolbar"))
        desktop.ClickAt(main, kExit.x(), kExit.y());
    else
        app->terminate();
    QCOMPARE(ExitCode(app), 0);
    qInfo("ended %lld ms after the exit", clock.elapsed());
    QVERIFY(!desktop.WindowVisible(kPageDialogName));
}

QTEST_MAIN(TestE2ePages)
#include "tst_e2e_pages.moc"
