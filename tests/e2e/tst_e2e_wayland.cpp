// Weston on its X11 backend inside the test's screen: the program as a native Wayland client
// (no tray; a second start brings the window back; notices go to the desktop's notification
// service) and under XWayland with weston's window manager (the pop-up ends in the corner).
#include "tests/e2e/E2eSettings.h"
#include "tests/e2e/E2eSteps.h"
#include "tests/support/FakeNotifications.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>

using namespace e2e;
using TTray = TE2eDesktop::TTray;

namespace {

const QString kPopupName = QStringLiteral("^Vostrel信息提示$");

// The stored fields of a learner who logs in automatically: the program starts logged in and
// needs no typing, which a native Wayland client could not be given.
bool LogInAutomatically(TE2eDesktop& desktop) {
    return WriteSettings(ConfigFile(desktop),
                         {{QStringLiteral("\\login\\editusername.Text"), QStringLiteral("demo")},
                          {QStringLiteral("\\login\\editpassword.Text"), QStringLiteral("demo123")},
                          {QStringLiteral("\\login\\chkautologin.Checked"), true},
                          {QStringLiteral("\\login\\chksavepassword.Checked"), true}});
}

void SetNotice(TE2eDesktop& desktop, const QString& id, const QString& title,
               const QString& content, const QString& url) {
    const QJsonArray notices{
        QJsonObject{{"EventID", id},
                    {"EventTitle", title},
                    {"EventContent", content},
                    {"EventUrl", url},
                    {"EventAddTime", QDateTime::currentDateTime().addSecs(-60).toString(
                                         QStringLiteral("yyyy-MM-dd HH:mm:ss"))}}};
    desktop.Control(QStringLiteral("/_dev/bin/notices/set"),
                    QJsonDocument(notices).toJson(QJsonDocument::Compact));
}

// The part of the screen that shows weston's background.
double BackgroundShare(const QString& shot) {
    const QImage image(shot);
    if (image.isNull())
        return -1;
    const QRgb background = TE2eDesktop::WestonBackground & 0xffffff;
    qint64 matching = 0;
    qint64 sampled = 0;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4) {
            matching += (image.pixel(x, y) & 0xffffff) == background ? 1 : 0;
            ++sampled;
        }
    return sampled ? double(matching) / double(sampled) : 0.0;
}

// The bounding box of what is not background on the screen: the windows weston shows. Rows and
// columns with only a little of it (the pointer's picture) do not count.
QRect WindowsOnScreen(const QString& shot) {
    const QImage image(shot);
    const QRgb background = TE2eDesktop::WestonBackground & 0xffffff;
    auto other = [&](int x, int y) { return (image.pixel(x, y) & 0xffffff) != background; };
    int top = -1, bottom = -1, left = -1, right = -1;
    for (int y = 0; y < image.height(); ++y) {
        int n = 0;
        for (int x = 0; x < image.width(); ++x)
            n += other(x, y) ? 1 : 0;
        if (n > 100) {
            top = top < 0 ? y : top;
            bottom = y;
        }
    }
    for (int x = 0; x < image.width(); ++x) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            n += other(x, y) ? 1 : 0;
        if (n > 100) {
            left = left < 0 ? x : left;
            right = x;
        }
    }
    return top < 0 || left < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// Waits until the screen shows a window over most of it (shown) or nearly only the background.
bool WaitScreen(TE2eDesktop& desktop, bool windowShown, const QString& name, int ms = 30000) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms) {
        const double share = BackgroundShare(desktop.Screenshot(name));
        if (windowShown ? share >= 0 && share < 0.5 : share > 0.97)
            return true;
        QTest::qWait(500);
    }
    return false;
}

} // namespace

class TestE2eWayland : public QObject {
    Q_OBJECT
private slots:
    void secondStartBringsTheWindowBack();
    void noticeGoesToTheNotificationService_data();
    void noticeGoesToTheNotificationService();
    void popupEndsInTheCornerUnderXWayland();
};

void TestE2eWayland::secondStartBringsTheWindowBack() {
    TE2eDesktop desktop(TTray::None);
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    QVERIFY(LogInAutomatically(desktop));
    QVERIFY2(desktop.StartWeston(false), qPrintable(desktop.Error()));
    desktop.UseWayland();
    QProcess* first = desktop.StartApp();
    QVERIFY(WaitScreen(desktop, true, QStringLiteral("wayland-started")));
    QTest::qWait(2000);

    // The window's own close button (Wayland windows draw their frame): without a tray the
    // window minimises, and the compositor takes it off the screen. The pointer goes inside the
    // window first, so its picture is no part of what the screen shows around the window.
    desktop.Xdo({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("512"),
                 QStringLiteral("384")});
    QTest::qWait(500);
    const QRect window = WindowsOnScreen(desktop.Screenshot(QStringLiteral("wayland-started")));
    QVERIFY(window.width() > 500);
    // Weston takes the pointer from its X11 window's motion events, which a warp right after
    // another does not always give: the pointer goes there in steps, and again if need be.
    bool closed = false;
    for (int attempt = 0; attempt < 3 && !closed; ++attempt) {
        for (const QPoint at :
             {QPoint(0, 0), QPoint(1023, 767), QPoint(window.right() - 60, window.top() + 40),
              QPoint(window.right() - 12, window.top() + 12)}) {
            desktop.Xdo({QStringLiteral("mousemove"), QStringLiteral("--sync"),
                         QString::number(at.x()), QString::number(at.y())});
            QTest::qWait(400);
        }
        desktop.Xdo({QStringLiteral("click"), QStringLiteral("1")});
        closed = WaitScreen(desktop, false, QStringLiteral("wayland-closed"), 4000);
    }
    QVERIFY(closed);
    QCOMPARE(first->state(), QProcess::Running);

    // A second start, with the activation token its launcher gave it, brings the window back.
    desktop.SetAppVariable(QStringLiteral("XDG_ACTIVATION_TOKEN"), QStringLiteral("e2e-token-1"));
    QCOMPARE(SecondStart(desktop), 0);
    QVERIFY(WaitScreen(desktop, true, QStringLiteral("wayland-second-start"), 10000));
    QCOMPARE(Requests(desktop, QStringLiteral("login")).size(), 1);
    QCOMPARE(Terminate(first), 0);
}

void TestE2eWayland::noticeGoesToTheNotificationService_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("opened");
    QTest::newRow("web link") << QStringLiteral("{service}/notice/a.html?x=1&y=2") << true;
    QTest::newRow("file link") << QStringLiteral("file:///etc/passwd") << false;
}

void TestE2eWayland::noticeGoesToTheNotificationService() {
    QFETCH(QString, url);
    QFETCH(bool, opened);
    TE2eDesktop desktop(TTray::None);
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    url.replace(QStringLiteral("{service}"), desktop.ServiceUrl(QString()));
    TFakeNotifications service(desktop.BusAddress());
    QVERIFY(service.Start());
    QVERIFY(LogInAutomatically(desktop));
    SetNotice(desktop, QStringLiteral("evt-w"), QStringLiteral("<B>限时</B>优惠"),
              QStringLiteral("点击查看新课程"), url);
    QVERIFY2(desktop.StartWeston(false), qPrintable(desktop.Error()));
    desktop.UseWayland();
    QProcess* app = desktop.StartApp();

    // The notice: its title and text as plain text, its link as the action; no pop-up window.
    QTRY_VERIFY_WITH_TIMEOUT(!service.Shown.isEmpty(), 30000);
    const TFakeNotifications::TNotice notice = service.Shown.first();
    QCOMPARE(notice.Title, QStringLiteral("限时优惠"));
    QCOMPARE(notice.Body, QStringLiteral("点击查看新课程"));
    QCOMPARE(notice.Actions, (QStringList{QStringLiteral("default"), QStringLiteral("打开链接")}));
    QCOMPARE(notice.Timeout, 0);
    // Recorded once the service has shown it.
    QTRY_COMPARE_WITH_TIMEOUT(SeenRows(desktop), QStringList{QStringLiteral("EVT-W/demo")}, 5000);
    desktop.Screenshot(QStringLiteral("wayland-notice"));

    // The learner clicks the action: a web link goes to the desktop's handler, nothing else does.
    service.InvokeAction(notice.Id, QStringLiteral("default"));
    QTRY_COMPARE_WITH_TIMEOUT(service.CloseRequests, QList<uint>{notice.Id}, 5000);
    QTest::qWait(500);
    QCOMPARE(desktop.OpenedUrls(), opened ? QStringList{url} : QStringList{});
    QCOMPARE(service.Shown.size(), 1);
    QCOMPARE(Terminate(app), 0);
}

void TestE2eWayland::popupEndsInTheCornerUnderXWayland() {
    TE2eDesktop desktop(TTray::None);
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    QVERIFY(LogInAutomatically(desktop));
    SetNotice(desktop, QStringLiteral("evt-x"), QStringLiteral("新课程上线"),
              QStringLiteral("点击查看新课程"), desktop.ServiceUrl(QStringLiteral("/n.html")));
    QVERIFY2(desktop.StartWeston(true), qPrintable(desktop.Error()));
    desktop.UseXWayland();
    QProcess* app = desktop.StartApp();
    const qulonglong popup = desktop.WaitWindow(kPopupName, 40000);
    QVERIFY(popup);
    QTest::qWait(2000);

    // Weston's window manager leaves it where it was mapped: the corner of the screen (XWayland
    // has no panels), the whole of it on the screen.
    const QRect final(1024 - 20 - 250, 768 - 3 - 180, 250, 180);
    QCOMPARE(desktop.Geometry(popup), final);
    QCOMPARE(desktop.ShownGeometry(popup), final);
    const QString shot = desktop.Screenshot(QStringLiteral("xwayland-notice"));
    const QImage image(shot);
    // The gradient from sky blue at the top to white at the bottom, inside the border.
    QCOMPARE(image.pixelColor(final.right() - 4, final.top() + 2), QColor(166, 202, 240));
    QCOMPARE(image.pixelColor(final.right() - 4, final.bottom() - 2), QColor(Qt::white));
    QVERIFY(image.pixelColor(final.right() + 3, final.top() + 2) != QColor(166, 202, 240));
    QCOMPARE(SeenRows(desktop), QStringList{QStringLiteral("EVT-X/demo")});
    QCOMPARE(Terminate(app), 0);
}

QTEST_GUILESS_MAIN(TestE2eWayland)
#include "tst_e2e_wayland.moc"
