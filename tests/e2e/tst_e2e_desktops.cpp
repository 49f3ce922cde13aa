// The program under a real window manager (openbox) with trayer as a dock that reserves its strip:
// the window manager's minimise sends the main window to the tray (unmapped) and a double click
// on the icon brings it back painted; the main window is sized on the work area and its frame
// lies inside it.
#include "tests/e2e/E2eSteps.h"

#include <QImage>

using namespace e2e;
using TTray = TE2eDesktop::TTray;
using TWindowManager = TE2eDesktop::TWindowManager;

namespace {

// Two clicks on the icon as quick as a learner's double click.
void DoubleClickIcon(TE2eDesktop& desktop) {
    const QPoint at = desktop.TrayIconPoint();
    desktop.Xdo({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
                 QString::number(at.y())});
    desktop.Xdo({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                 QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")});
}

// The share of near-black pixels in a part of a screenshot.
double BlackShare(const QImage& shot, const QRect& part) {
    const QRect inside = part.intersected(shot.rect());
    if (inside.isEmpty())
        return 1.0;
    qint64 black = 0;
    for (int y = inside.top(); y <= inside.bottom(); y += 2)
        for (int x = inside.left(); x <= inside.right(); x += 2)
            black += qGray(shot.pixel(x, y)) < 16 ? 1 : 0;
    const qint64 all = qint64((inside.height() + 1) / 2) * ((inside.width() + 1) / 2);
    return double(black) / double(all);
}

bool WaitMapped(TE2eDesktop& desktop, qulonglong window, bool mapped, int ms) {
    QDeadlineTimer deadline(ms);
    do {
        if (desktop.Mapped(window) == mapped)
            return true;
        QTest::qWait(100);
    } while (!deadline.hasExpired());
    return false;
}

} // namespace

class TestE2eDesktops : public QObject {
    Q_OBJECT
private slots:
    void minimiseGoesToTheTray();
    void mainWindowInsideTheWorkArea();
};

void TestE2eDesktops::minimiseGoesToTheTray() {
    TE2eDesktop desktop(TTray::XEmbed, TWindowManager::Openbox);
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    QProcess* app = nullptr;
    const qulonglong main = StartAndLogIn(desktop, app);
    QVERIFY(main);
    QTRY_VERIFY_WITH_TIMEOUT(!desktop.TrayIconPoint().isNull(), 10000);
    QTest::qWait(2000);

    // The title bar's minimise: the window leaves the screen for the tray, not mapped at all.
    desktop.WmMinimize(main);
    QVERIFY(WaitMapped(desktop, main, false, 5000));
    QTest::qWait(1500);
    QVERIFY2(!desktop.Mapped(main), "the minimised window was mapped again");
    QVERIFY(!desktop.WindowVisible(MainWindowName));
    desktop.Screenshot(QStringLiteral("openbox-minimised"));

    // A double click on the icon: back, painted (not black) and with the focus.
    DoubleClickIcon(desktop);
    QVERIFY(desktop.WaitWindow(MainWindowName, 5000));
    QVERIFY(WaitMapped(desktop, main, true, 5000));
    QTest::qWait(2000);
    const QImage shot(desktop.Screenshot(QStringLiteral("openbox-restored")));
    const QRect client = desktop.Geometry(main);
    const double black = BlackShare(shot, client);
    QVERIFY2(black < 0.5, qPrintable(QStringLiteral("%1 of the window is black").arg(black)));
    QCOMPARE(desktop.Xdo({QStringLiteral("getactivewindow")}).trimmed().toULongLong(), main);

    // Again, so the way back leaves the window able to go once more.
    desktop.WmMinimize(main);
    QVERIFY(WaitMapped(desktop, main, false, 5000));
    QTest::qWait(1000);
    QVERIFY(!desktop.Mapped(main));
    DoubleClickIcon(desktop);
    QVERIFY(WaitMapped(desktop, main, true, 5000));
    QCOMPARE(Terminate(app), 0);
}

void TestE2eDesktops::mainWindowInsideTheWorkArea() {
    TE2eDesktop desktop(TTray::XEmbed, TWindowManager::Openbox);
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    // trayer's strip along the bottom is reserved: openbox leaves it out of the work area.
    QTRY_VERIFY_WITH_TIMEOUT(desktop.WorkArea().height() < 768, 10000);
    const QRect area = desktop.WorkArea();
    QCOMPARE(area.width(), 1024);
    QProcess* app = nullptr;
    const qulonglong main = StartAndLogIn(desktop, app);
    QVERIFY(main);
    QTest::qWait(1500);
    desktop.Screenshot(QStringLiteral("openbox-work-area"));
    const QRect frame = desktop.FrameGeometry(main);
    QVERIFY2(frame.size() != desktop.Geometry(main).size(), "no frame extents");
    QVERIFY2(area.contains(frame),
             qPrintable(QStringLiteral("frame %1,%2 %3x%4 outside the work area %5,%6 %7x%8")
                            .arg(frame.x())
                            .arg(frame.y())
                            .arg(frame.width())
                            .arg(frame.height())
                            .arg(area.x())
                            .arg(area.y())
                            .arg(area.width())
                            .arg(area.height())));
    // Sized on the work area: 30 and 70 pixels less than it, as on a screen without panels.
    QCOMPARE(desktop.Geometry(main).size(), QSize(area.width() - 30, area.height() - 70));
    QCOMPARE(Terminate(app), 0);
}

QTEST_GUILESS_MAIN(TestE2eDesktops)
#include "tst_e2e_desktops.moc"
