// The notice pop-up against the dev service: it rolls up in the corner of the work area (not of
// the screen), shows each notice once across runs, gives way to a newer notice, hands only its
// link to the desktop, and a broken answer gives the error box while the program goes on.
#include "tests/e2e/E2eSteps.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>

#include <cerrno>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace e2e;

namespace {

const QString kPopupName = QStringLiteral("^Vostrel信息提示$");
// Panels of 24 pixels on the left, 20 on the right and 68 at the bottom of the 1024 by 768
// screen.
const QRect kWorkArea(24, 0, 980, 700);
const QRect kFinal(24 + 980 - 20 - 250, 700 - 3 - 180, 250, 180);

// The login's balloon near the tray icon: a small window of the program that is neither the
// pop-up nor the main window nor the icon; empty when none is shown.
QRect BalloonOf(TE2eDesktop& desktop, qint64 pid) {
    for (const QString& id : WindowsOf(desktop, pid)) {
        const QString name = desktop.Xdo({QStringLiteral("getwindowname"), id}).trimmed();
        if (QRegularExpression(kPopupName).match(name).hasMatch() ||
            QRegularExpression(MainWindowName).match(name).hasMatch())
            continue;
        const QRect r = desktop.Geometry(id.toULongLong());
        if (r.width() >= 100 && r.height() >= 30 && r.height() < 300)
            return r;
    }
    return {};
}

// Where the pop-up settles: in the corner of the work area, or above a balloon still shown there.
QRect FinalPlace(const QRect& balloon) {
    if (balloon.isEmpty() || !balloon.intersects(kFinal))
        return kFinal;
    return kFinal.translated(0, balloon.top() - (kWorkArea.bottom() + 1));
}
// The places of the re-login and exit buttons on the toolbar.
const QPoint kReLogin(830, 21);
const QPoint kExit(916, 21);

QJsonObject Notice(const QString& id, const QString& title, const QString& content,
                   const QString& url, int minutesAgo) {
    return {{"EventID", id},
            {"EventTitle", title},
            {"EventContent", content},
            {"EventUrl", url},
            {"EventAddTime", QDateTime::currentDateTime()
                                 .addSecs(-60 * minutesAgo)
                                 .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))}};
}

void SetNotices(TE2eDesktop& desktop, const QJsonArray& notices) {
    desktop.Control(QStringLiteral("/_dev/bin/notices/set"),
                    QJsonDocument(notices).toJson(QJsonDocument::Compact));
}

int NoticeCalls(TE2eDesktop& desktop) {
    return QJsonDocument::fromJson(desktop.Control(QStringLiteral("/_dev/bin/requests")))
        .array()
        .size();
}

// A notice server that holds its answer for delayMs: the notice request waits that long.
void HoldNoticeAnswers(TE2eDesktop& desktop, int delayMs) {
    SetNotices(desktop, {Notice(QStringLiteral("evt-slow"), QStringLiteral("慢"),
                                QStringLiteral("内容"), QString(), 0)});
    desktop.Control(QStringLiteral("/_dev/bin/config"),
                    QStringLiteral(R"({"delayMs": %1})").arg(delayMs).toUtf8());
}

// Where the pop-up stood while it rose, sampled as fast as the desktop answers, until it has
// stood still for a while; empty when no pop-up came. When a pop-up is on screen already (a
// newer notice is to replace it), the watch begins once it has left its final place, so a slow
// answer of the notice server is not taken for a pop-up that stayed.
QList<QRect> WatchRollUp(TE2eDesktop& desktop, const QRect& final, bool replacing = false) {
    QList<QRect> places;
    if (replacing) {
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            const qulonglong shown = desktop.WaitWindow(kPopupName, 100);
            if (!shown || desktop.ShownGeometry(shown) != final)
                break;
            if (waited.elapsed() > 30000)
                return {final};
        }
    }
    const qulonglong popup = desktop.WaitWindow(kPopupName);
    if (!popup)
        return places;
    QElapsedTimer still;
    still.start();
    while (still.elapsed() < 1500) {
        const QRect r = desktop.ShownGeometry(popup);
        if (places.isEmpty() || places.last() != r) {
            places << r;
            still.restart();
        }
    }
    return places;
}

// The pop-up stands at its final place from the start, and what it shows of itself rises there
// as the plan's moving window would: every part shown ends at the final place's bottom edge and
// reaches up as far as one of the plan's steps (the first, a row, before the first step), and
// at the end all of it is shown.
bool RoseAsPlanned(const QList<QRect>& places, const QRect& final, QString& why) {
    if (places.isEmpty()) {
        why = QStringLiteral("no pop-up");
        return false;
    }
    for (const QRect& r : places) {
        const int risen = final.bottom() + 1 + 3 - r.y();
        const bool onStep = (risen > 0 && risen <= 180 && risen % 20 == 0) || r.height() == 1;
        if (r.x() != final.x() || r.width() != final.width() || r.bottom() != final.bottom() ||
            (!onStep && r != final)) {
            why = QStringLiteral("off the plan at %1,%2 %3x%4 of")
                      .arg(r.x())
                      .arg(r.y())
                      .arg(r.width())
                      .arg(r.height());
            for (const QRect& p : places)
                why += QStringLiteral(" %1,%2 %3x%4")
                           .arg(p.x())
                           .arg(p.y())
                           .arg(p.width())
                           .arg(p.height());
            return false;
        }
    }
    if (places.last() != final) {
        why = QStringLiteral("ended at y %1").arg(places.last().y());
        return false;
    }
    return true;
}

// The centres of the links inside the pop-up on a screenshot, top to bottom: runs of rows with
// link-coloured pixels, a link's underline counted with its text. The header's close link comes
// first, then the notice's link.
QList<QPoint> LinksOnScreen(const QString& shot, const QRect& final) {
    const QImage image(shot);
    QList<QPoint> centres;
    QRect run;
    int gap = 0;
    auto isLink = [](QColor c) { return c.blue() > 140 && c.red() < 90 && c.green() < 140; };
    for (int y = final.top(); y <= final.bottom() + 1; ++y) {
        int left = -1, right = -1;
        for (int x = final.left(); y <= final.bottom() && x <= final.right(); ++x)
            if (isLink(image.pixelColor(x, y))) {
                if (left < 0)
                    left = x;
                right = x;
            }
        if (left >= 0) {
            const QRect row(left, y, right - left + 1, 1);
            run = run.isNull() ? row : run.united(row);
            gap = 0;
        } else if (!run.isNull() && ++gap > 3) {
            centres << run.center();
            run = QRect();
        }
    }
    if (!run.isNull())
        centres << run.center();
    return centres;
}

void Click(TE2eDesktop& desktop, QPoint at) {
    desktop.Xdo({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
                 QString::number(at.y())});
    QTest::qWait(200);
    desktop.Xdo({QStringLiteral("click"), QStringLiteral("1")});
}

// The re-login command with the demo account; whether the dialog came and went.
bool ReLogIn(TE2eDesktop& desktop, qulonglong main) {
    desktop.ClickAt(main, kReLogin.x(), kReLogin.y());
    const qulonglong dialog = desktop.WaitWindow(LoginDialogName);
    if (!dialog)
        return false;
    LogIn(desktop, dialog, QStringLiteral("demo"), QStringLiteral("demo123"));
    return desktop.WaitNoWindow(LoginDialogName);
}

// The window's type and state as the desktop's panels read them.
QString WindowProperties(TE2eDesktop& desktop, qulonglong window) {
    QProcess xprop;
    xprop.setProcessEnvironment(desktop.AppEnvironment());
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::number(window),
                 QStringLiteral("_NET_WM_WINDOW_TYPE"), QStringLiteral("_NET_WM_STATE")});
    xprop.waitForFinished(5000);
    return QString::fromUtf8(xprop.readAllStandardOutput());
}

QString InputFocus(TE2eDesktop& desktop) {
    return desktop.Xdo({QStringLiteral("getwindowfocus"), QStringLiteral("-f")}).trimmed();
}

} // namespace

class TestE2eNotices : public QObject {
    Q_OBJECT
private slots:
    void noticeRollsUpOnceAndItsLinksWork();
    void missingColumnGivesTheErrorBox();
    void loginDoesNotWaitForTheNoticeServer();
    void pictureInANoticeOpensNothing();
    void nestedTablesInANoticeHoldNothing();
    void exitWhileTheNoticeRequestWaits();
    void trayExitWhileTheNoticeRequestWaits();
};

void TestE2eNotices::noticeRollsUpOnceAndItsLinksWork() {
    TE2eDesktop desktop;
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    desktop.SetWorkArea(kWorkArea);
    const QString urlA = desktop.ServiceUrl(QStringLiteral("/notice/a.html"));
    const QString urlB = desktop.ServiceUrl(QStringLiteral("/notice/b.html?x=1&y=2"));
    SetNotices(desktop, {Notice(QStringLiteral("evt-a"), QStringLiteral("新课程上线"),
                                QStringLiteral("点击查看新课程"), urlA, 10)});

    // After the login the notice rolls up in the corner of the work area, above the login's
    // balloon.
    QProcess* app = nullptr;
    qulonglong main = StartAndLogIn(desktop, app);
    QVERIFY(main);
    const qulonglong popupA = desktop.WaitWindow(kPopupName);
    QVERIFY(popupA);
    // The login's balloon is still shown in that corner: the pop-up rises above it.
    const QRect balloon = BalloonOf(desktop, app->processId());
    QVERIFY(!balloon.isEmpty());
    QRect final = FinalPlace(balloon);
    desktop.Screenshot(QStringLiteral("notice-rolling-up"));
    QList<QRect> places = WatchRollUp(desktop, final);
    QString why;
    QVERIFY2(RoseAsPlanned(places, final, why), qPrintable(why));
    QVERIFY(!places.last().intersects(balloon));
    const QString shotA = desktop.Screenshot(QStringLiteral("notice-shown"));
    QCOMPARE(SeenRows(desktop), QStringList{QStringLiteral("EVT-A/demo")});
    // The pop-up took no focus from the window the learner works in.
    const QString focus = InputFocus(desktop);
    QVERIFY(!focus.isEmpty());
    QVERIFY(focus != QString::number(popupA));
    // A notification that stays above the other windows, so no taskbar lists it.
    const QString kind = WindowProperties(desktop, popupA);
    QVERIFY2(kind.contains(QStringLiteral("_NET_WM_WINDOW_TYPE_NOTIFICATION")), qPrintable(kind));
    QVERIFY2(kind.contains(QStringLiteral("_NET_WM_STATE_ABOVE")), qPrintable(kind));
    QCOMPARE(LinksOnScreen(shotA, final).size(), 2);

    // A newer notice replaces the one on screen: the pop-up rolls up again from the bottom.
    SetNotices(desktop, {Notice(QStringLiteral("evt-a"), QStringLiteral("新课程上线"),
                                QStringLiteral("点击查看新课程"), urlA, 10),
                         Notice(QStringLiteral("evt-b"), QStringLiteral("<B>限时</B>优惠"),
                                QStringLiteral("优惠详情"), urlB, 1)});
    QVERIFY(ReLogIn(desktop, main));
    final = FinalPlace(BalloonOf(desktop, app->processId()));
    places = WatchRollUp(desktop, final, true);
    QVERIFY2(RoseAsPlanned(places, final, why), qPrintable(why));
    QVERIFY2(places.first().y() > final.y(), "the pop-up did not start again from the bottom");
    const QString shotB = desktop.Screenshot(QStringLiteral("notice-replaced"));
    QCOMPARE(SeenRows(desktop),
             (QStringList{QStringLiteral("EVT-A/demo"), QStringLiteral("EVT-B/demo")}));

    // The notice's link goes to the desktop's handler and the pop-up hides.
    const QList<QPoint> links = LinksOnScreen(shotB, final);
    QCOMPARE(links.size(), 2);
    Click(desktop, links.at(1));
    QVERIFY(desktop.WaitNoWindow(kPopupName, 5000));
    QTRY_COMPARE_WITH_TIMEOUT(desktop.OpenedUrls(), QStringList{urlB}, 5000);

    // A later run, logged in automatically with the stored fields, shows neither notice again.
    QCOMPARE(Terminate(app), 0);
    const int callsBefore = NoticeCalls(desktop);
    app = desktop.StartApp();
    main = desktop.WaitWindow(MainWindowName);
    QVERIFY(main);
    QTRY_VERIFY_WITH_TIMEOUT(NoticeCalls(desktop) > callsBefore, 20000);
    QTest::qWait(3000);
    QVERIFY(!desktop.WindowVisible(kPopupName));
    QCOMPARE(SeenRows(desktop).size(), 2);

    // The header's close link only hides the pop-up.
    SetNotices(desktop, {Notice(QStringLiteral("evt-c"), QStringLiteral("第三条"),
                                QStringLiteral("没有链接的内容"), QString(), 0)});
    QVERIFY(ReLogIn(desktop, main));
    final = FinalPlace(BalloonOf(desktop, app->processId()));
    places = WatchRollUp(desktop, final);
    QVERIFY2(RoseAsPlanned(places, final, why), qPrintable(why));
    const QList<QPoint> closeOnly =
        LinksOnScreen(desktop.Screenshot(QStringLiteral("notice-plain-content")), final);
    QCOMPARE(closeOnly.size(), 1);
    Click(desktop, closeOnly.first());
    QVERIFY(desktop.WaitNoWindow(kPopupName, 5000));
    QTest::qWait(1000);
    QCOMPARE(desktop.OpenedUrls(), QStringList{urlB});
    QCOMPARE(app->state(), QProcess::Running);
    QCOMPARE(Terminate(app), 0);
}

void TestE2eNotices::missingColumnGivesTheErrorBox() {
    TE2eDesktop desktop;
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    SetNotices(desktop, {Notice(QStringLiteral("evt-m"), QStringLiteral("标题"),
                                QStringLiteral("内容"), QString(), 0)});
    desktop.Control(QStringLiteral("/_dev/bin/config"), R"({"missingColumn": "EventTitle"})");
    QProcess* app = nullptr;
    const qulonglong main = StartAndLogIn(desktop, app);
    QVERIFY(main);
    // The application's error report: a box with the error's text, over the shown window.
    const qulonglong box = desktop.WaitWindow(QStringLiteral("^Vostrel$"));
    QVERIFY(box);
    QVERIFY(desktop.WindowVisible(MainWindowName));
    desktop.Screenshot(QStringLiteral("notice-error-box"));
    desktop.Key(box, QStringLiteral("Return"));
    QVERIFY(desktop.WaitNoWindow(QStringLiteral("^Vostrel$")));
    // Nothing was recorded or shown, and the program goes on.
    QVERIFY(!desktop.WindowVisible(kPopupName));
    QVERIFY(SeenRows(desktop).isEmpty());
    QTest::qWait(1000);
    QCOMPARE(app->state(), QProcess::Running);
    QVERIFY(desktop.WindowVisible(MainWindowName));
    QCOMPARE(Terminate(app), 0);
}

void TestE2eNotices::loginDoesNotWaitForTheNoticeServer() {
    TE2eDesktop desktop;
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    HoldNoticeAnswers(desktop, 8000);
    QProcess* app = nullptr;
    const qulonglong dialog = StartToLoginDialog(desktop, app);
    QVERIFY(dialog);
    LogIn(desktop, dialog, QStringLiteral("demo"), QStringLiteral("demo123"));
    QVERIFY(desktop.WaitWindow(MainWindowName, 20000));
    // The dialog has gone and the window shows while the notice server still holds its answer.
    QVERIFY(!desktop.WindowVisible(LoginDialogName));
    QTRY_COMPARE_WITH_TIMEOUT(NoticeCalls(desktop), 1, 5000);
    QVERIFY(!desktop.WindowVisible(kPopupName));
    // Then the answer comes and the notice rolls up.
    QVERIFY(desktop.WaitWindow(kPopupName, 20000));
    QVERIFY(desktop.WindowVisible(MainWindowName));
    QCOMPARE(Terminate(app), 0);
}

// A notice whose title names a FIFO as its picture: the pop-up opens nothing (nobody waits to
// read the FIFO), rolls up as planned, and the program keeps drawing its windows and ends at
// once when asked.
void TestE2eNotices::pictureInANoticeOpensNothing() {
    TE2eDesktop desktop;
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    desktop.SetWorkArea(kWorkArea);
    const QString fifo = desktop.ScratchPath(QStringLiteral("notice-picture"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    SetNotices(desktop, {Notice(QStringLiteral("evt-p"),
                                QStringLiteral("<img src=\"%1\">图片通知").arg(fifo),
                                QStringLiteral("内容"), QString(), 1)});
    QProcess* app = nullptr;
    const qulonglong main = StartAndLogIn(desktop, app);
    QVERIFY(main);
    QVERIFY(desktop.WaitWindow(kPopupName));
    const QRect final = FinalPlace(BalloonOf(desktop, app->processId()));
    const QList<QRect> places = WatchRollUp(desktop, final);
    QString why;
    QVERIFY2(RoseAsPlanned(places, final, why), qPrintable(why));
    desktop.Screenshot(QStringLiteral("notice-with-a-fifo-picture"));
    // A reader blocked in open() would let this writer in.
    const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
    const int error = errno;
    if (writer >= 0)
        ::close(writer);
    QCOMPARE(writer, -1);
    QCOMPARE(error, ENXIO);
    // The main window still answers the desktop: to the tray and back.
    QVERIFY(CloseToTray(desktop, main));
    ChooseTrayShow(desktop);
    QVERIFY(desktop.WaitWindow(MainWindowName, 10000));
    QCOMPARE(app->state(), QProcess::Running);
    app->terminate();
    QCOMPARE(TE2eDesktop::WaitExit(app, 2000), 0);
}

// A notice whose title nests 30 tables (451 bytes) once held the GUI thread for hours: it is
// shown at once, in the restricted form, recorded as shown, and a termination signal ends the
// program at once.
void TestE2eNotices::nestedTablesInANoticeHoldNothing() {
    TE2eDesktop desktop;
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    desktop.SetWorkArea(kWorkArea);
    QString title;
    for (int i = 0; i < 30; ++i)
        title += QStringLiteral("<table><tr><td>");
    title += QStringLiteral("嵌套通知");
    QCOMPARE(title.toUtf8().size(), 30 * 15 + 12);
    SetNotices(desktop, {Notice(QStringLiteral("evt-t"), title, QStringLiteral("内容"),
                                desktop.ServiceUrl(QStringLiteral("/n.html")), 1)});
    QProcess* app = nullptr;
    const qulonglong main = StartAndLogIn(desktop, app);
    QVERIFY(main);
    QTRY_COMPARE_WITH_TIMEOUT(NoticeCalls(desktop), 1, 10000);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(desktop.WaitWindow(kPopupName, 10000));
    qInfo("pop-up %lld ms after the notice request was seen", clock.elapsed());
    QVERIFY(clock.elapsed() < 5000);
    const QRect final = FinalPlace(BalloonOf(desktop, app->processId()));
    const QList<QRect> places = WatchRollUp(desktop, final);
    QString why;
    QVERIFY2(RoseAsPlanned(places, final, why), qPrintable(why));
    const QString shot = desktop.Screenshot(QStringLiteral("notice-nested-tables"));
    QCOMPARE(LinksOnScreen(shot, final).size(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(SeenRows(desktop), QStringList{QStringLiteral("EVT-T/demo")}, 5000);
    // The windows still answer: to the tray and back.
    QVERIFY(CloseToTray(desktop, main));
    ChooseTrayShow(desktop);
    QVERIFY(desktop.WaitWindow(MainWindowName, 10000));
    clock.restart();
    app->terminate();
    QCOMPARE(TE2eDesktop::WaitExit(app, 3000), 0);
    qInfo("ended %lld ms after SIGTERM", clock.elapsed());
}

// The toolbar's 退出 while the notice request waits for a slow server (the windows' other input
// waits with it) ends the program at once, not when the answer comes.
void TestE2eNotices::exitWhileTheNoticeRequestWaits() {
    TE2eDesktop desktop;
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    HoldNoticeAnswers(desktop, 15000);
    QProcess* app = nullptr;
    const qulonglong main = StartAndLogIn(desktop, app);
    QVERIFY(main);
    QTRY_COMPARE_WITH_TIMEOUT(NoticeCalls(desktop), 1, 10000);
    QTest::qWait(1500);
    QCOMPARE(app->state(), QProcess::Running);
    QElapsedTimer clock;
    clock.start();
    desktop.ClickAt(main, kExit.x(), kExit.y());
    QCOMPARE(TE2eDesktop::WaitExit(app, 2000 - int(clock.elapsed())), 0);
    qInfo("ended %lld ms after the click", clock.elapsed());
    QVERIFY(!desktop.WindowVisible(kPopupName));
}

// The tray menu's 退出 also ends the program at once while a request waits: the icon's click
// opens the menu and the menu takes its click meanwhile.
void TestE2eNotices::trayExitWhileTheNoticeRequestWaits() {
    TE2eDesktop desktop;
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    HoldNoticeAnswers(desktop, 15000);
    QProcess* app = nullptr;
    const qulonglong main = StartAndLogIn(desktop, app);
    QVERIFY(main);
    QTRY_VERIFY_WITH_TIMEOUT(!desktop.TrayIconPoint().isNull(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(NoticeCalls(desktop), 1, 10000);
    QTest::qWait(1000);
    QCOMPARE(app->state(), QProcess::Running);
    const QStringList before = WindowsOf(desktop, app->processId());

    // The menu comes while the notice request still waits.
    desktop.ClickTrayIcon(3);
    QString menu;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (const QString& id : WindowsOf(desktop, app->processId()))
                if (!before.contains(id))
                    menu = id;
            return !menu.isEmpty();
        }(),
        3000);
    desktop.Screenshot(QStringLiteral("tray-menu-while-waiting"));
    const QRect place = desktop.Geometry(menu.toULongLong());
    QVERIFY(!place.isEmpty());
    // 退出 is the second of its two items.
    QElapsedTimer clock;
    clock.start();
    desktop.ClickAt(menu.toULongLong(), place.width() / 2, place.height() * 3 / 4);
    QCOMPARE(TE2eDesktop::WaitExit(app, 2000 - int(clock.elapsed())), 0);
    qInfo("ended %lld ms after the click", clock.elapsed());
}

QTEST_GUILESS_MAIN(TestE2eNotices)
#include "tst_e2e_notices.moc"
