// The browser's own tools in the real program against the dev service's lesson page: Ctrl+P and
// the page's 打印 open the print dialog (the print support loaded only then), the player goes
// full screen under a window manager and comes back to its place, the zoom keys, the find bar,
// the handout PDF shown inside the window, and the page named for a screen reader.
#include "tests/e2e/E2eSteps.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QRect>
#include <QTest>

using namespace e2e;

namespace {

const QString kPrintDialogName = QStringLiteral("^(打印|Print)$");
// Where the page starts in the main window's client area: under the toolbar, inside the
// panel's border.
const QPoint kPage(2, 43);
// Places on the lesson page (tools/devservice/LessonService.cpp).
const QPoint kHandout(160, 40);
const QPoint kPrintButton(400, 40);
const QPoint kFullButton(540, 40);
const QColor kHandoutBlue(0x1e, 0x5a, 0xa8);
const QColor kHandoutGround(0xee, 0xf3, 0xfa);

// The login's index page goes on to the lesson.
void LessonAsIndex(TE2eDesktop& desktop) {
    Configure(desktop, {{"index", QJsonObject{{"body", "<meta http-equiv=\"refresh\" "
                                                       "content=\"0;url=/lesson/index.html\">"}}}});
}

// Whether Qt's print support for the desktop's printers is loaded in the process.
bool PrintSupportLoaded(qint64 pid) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("printsupport/lib");
}

// How many pixels of the screenshot inside the area have the colour (within a step or two).
int PixelsOf(const QImage& shot, const QRect& area, const QColor& colour) {
    int count = 0;
    const QRect inside = area & shot.rect();
    for (int y = inside.top(); y <= inside.bottom(); y += 2)
        for (int x = inside.left(); x <= inside.right(); x += 2) {
            const QColor seen = shot.pixelColor(x, y);
            if (qAbs(seen.red() - colour.red()) <= 3 && qAbs(seen.green() - colour.green()) <= 3 &&
                qAbs(seen.blue() - colour.blue()) <= 3)
                ++count;
        }
    return count;
}

// The width of the handout link's light block on the screen, from the page's left edge.
int HandoutWidth(TE2eDesktop& desktop, qulonglong main) {
    const QImage shot(desktop.Screenshot(QStringLiteral("zoom")));
    const QRect client = desktop.Geometry(main);
    const QPoint at = client.topLeft() + kPage + QPoint(0, 10);
    int width = 0;
    while (at.x() + width < shot.width() &&
           shot.pixelColor(at + QPoint(width, 0)) == kHandoutGround)
        ++width;
    return width;
}

void ClickPage(TE2eDesktop& desktop, qulonglong main, QPoint at) {
    desktop.ClickAt(main, kPage.x() + at.x(), kPage.y() + at.y());
}

// Starts the program, logs in and waits for the lesson in the main window; 0 if it did not come.
qulonglong StartToLesson(TE2eDesktop& desktop, QProcess*& app) {
    LessonAsIndex(desktop);
    const qulonglong main = StartAndLogIn(desktop, app);
    if (!main)
        return 0;
    // The refresh to the lesson and its drawing.
    QTest::qWait(3000);
    return main;
}

} // namespace

class TestE2eBrowser : public QObject {
    Q_OBJECT
private slots:
    void printDialogFromCtrlPAndThePage();
    void fullScreenComesBackToItsPlace();
    void zoomFindBarAndHandout();
    void screenReaderNamesThePage();
};

void TestE2eBrowser::printDialogFromCtrlPAndThePage() {
    TE2eDesktop desktop;
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    QProcess* app = nullptr;
    const qulonglong main = StartToLesson(desktop, app);
    QVERIFY(main);
    const qint64 pid = app->processId();
    // Nothing of the print support before the learner prints.
    QVERIFY(!PrintSupportLoaded(pid));

    desktop.Key(main, QStringLiteral("ctrl+p"));
    qulonglong dialog = desktop.WaitWindow(kPrintDialogName, 15000);
    QVERIFY(dialog);
    QTest::qWait(700);
    desktop.Screenshot(QStringLiteral("print-dialog"));
    QVERIFY(PrintSupportLoaded(pid));
    QVERIFY(desktop.WindowVisible(MainWindowName));
    desktop.Key(dialog, QStringLiteral("Escape"));
    QVERIFY(desktop.WaitNoWindow(kPrintDialogName));

    // The page's own 打印 button (window.print()).
    ClickPage(desktop, main, kPrintButton);
    dialog = desktop.WaitWindow(kPrintDialogName, 15000);
    QVERIFY(dialog);
    QTest::qWait(500);
    desktop.Key(dialog, QStringLiteral("Escape"));
    QVERIFY(desktop.WaitNoWindow(kPrintDialogName));
    QVERIFY(desktop.WindowVisible(MainWindowName));
    QCOMPARE(Terminate(app), 0);
}

void TestE2eBrowser::fullScreenComesBackToItsPlace() {
    TE2eDesktop desktop(TE2eDesktop::TTray::XEmbed, TE2eDesktop::TWindowManager::Openbox);
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    QProcess* app = nullptr;
    const qulonglong main = StartToLesson(desktop, app);
    QVERIFY(main);
    const QRect geometry = desktop.Geometry(main);
    const QRect frame = desktop.FrameGeometry(main);
    desktop.Screenshot(QStringLiteral("fullscreen-before"));

    ClickPage(desktop, main, kFullButton);
    QTRY_COMPARE_WITH_TIMEOUT(desktop.Geometry(main), QRect(0, 0, 1024, 768), 10000);
    QTest::qWait(1500);
    const QImage full(desktop.Screenshot(QStringLiteral("fullscreen-video")));
    // The player fills the screen: its dark ground everywhere, no toolbar at the top.
    const QColor ground(0x10, 0x20, 0x40);
    QVERIFY(PixelsOf(full, QRect(0, 0, 1024, 60), ground) > 1024 * 60 / 4 / 2);
    QVERIFY(PixelsOf(full, QRect(0, 0, 1024, 768), ground) > 1024 * 768 / 4 / 2);

    desktop.Key(main, QStringLiteral("Escape"));
    QTRY_COMPARE_WITH_TIMEOUT(desktop.Geometry(main), geometry, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(desktop.FrameGeometry(main), frame, 5000);
    QTest::qWait(1500);
    desktop.Screenshot(QStringLiteral("fullscreen-after"));

    // The page's own way out, a second time.
    ClickPage(desktop, main, kFullButton);
    QTRY_COMPARE_WITH_TIMEOUT(desktop.Geometry(main), QRect(0, 0, 1024, 768), 10000);
    desktop.Key(main, QStringLiteral("Escape"));
    QTRY_COMPARE_WITH_TIMEOUT(desktop.Geometry(main), geometry, 10000);
    QCOMPARE(Terminate(app), 0);
}

void TestE2eBrowser::zoomFindBarAndHandout() {
    TE2eDesktop desktop;
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    QProcess* app = nullptr;
    const qulonglong main = StartToLesson(desktop, app);
    QVERIFY(main);
    // The zoom keys as the keyboard gives them (Ctrl+plus is Ctrl+Shift+= on this layout): the
    // 320-pixel block at 110 %, 125 %, back to 110 % and to 100 %.
    QCOMPARE(HandoutWidth(desktop, main), 320);
    const QList<QPair<QString, int>> zooms{{QStringLiteral("ctrl+plus"), 352},
                                           {QStringLiteral("ctrl+equal"), 400},
                                           {QStringLiteral("ctrl+minus"), 352},
                                           {QStringLiteral("ctrl+0"), 320}};
    for (const auto& [keys, width] : zooms) {
        desktop.Key(main, keys);
        QTRY_COMPARE_WITH_TIMEOUT(HandoutWidth(desktop, main), width, 5000);
    }
    desktop.Key(main, QStringLiteral("ctrl+f"));
    QTest::qWait(500);
    desktop.TypeInto(main, QStringLiteral("课程"));
    QTest::qWait(1000);
    desktop.Screenshot(QStringLiteral("find-bar"), main);
    desktop.Key(main, QStringLiteral("Escape"));
    QTest::qWait(500);

    ClickPage(desktop, main, kHandout);
    const QRect client = desktop.Geometry(main);
    QImage shot;
    QTRY_VERIFY_WITH_TIMEOUT(
        PixelsOf(shot = QImage(desktop.Screenshot(QStringLiteral("pdf-viewer"))), client,
                 kHandoutBlue) > 5000,
        20000);
    // Shown, not downloaded.
    QVERIFY(QDir(desktop.ScratchPath(QStringLiteral("home/Downloads")))
                .entryList(QDir::Files | QDir::NoDotAndDotDot)
                .isEmpty());
    QVERIFY(desktop.WindowVisible(MainWindowName));
    QCOMPARE(Terminate(app), 0);
}

// A screen reader meets the page under the page's title, not an unnamed filler.
void TestE2eBrowser::screenReaderNamesThePage() {
    TE2eDesktop desktop;
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    QVERIFY2(desktop.StartAccessibility(), qPrintable(desktop.Error()));
    QProcess* app = nullptr;
    const qulonglong main = StartToLesson(desktop, app);
    QVERIFY(main);
    const QJsonArray tree = desktop.AccessibleTree(app->processId());
    QStringList lines;
    for (const QJsonValue& value : tree) {
        const QJsonObject node = value.toObject();
        lines << QString(node.value(QStringLiteral("depth")).toInt() * 2, u' ') +
                     node.value(QStringLiteral("role")).toString() + QStringLiteral(": ") +
                     node.value(QStringLiteral("name")).toString();
    }
    // The view, named by the page's title, holds the page's document.
    qsizetype view = -1;
    for (qsizetype i = 0; i + 1 < tree.size() && view < 0; ++i) {
        const QJsonObject node = tree[i].toObject();
        const QJsonObject next = tree[i + 1].toObject();
        if (node.value(QStringLiteral("name")).toString() == QStringLiteral("第一课") &&
            next.value(QStringLiteral("role")).toString() == QStringLiteral("document web") &&
            next.value(QStringLiteral("depth")).toInt() ==
                node.value(QStringLiteral("depth")).toInt() + 1)
            view = i;
    }
    QVERIFY2(view >= 0, lines.join(u'\n').toUtf8().constData());
    QCOMPARE(Terminate(app), 0);
}

QTEST_GUILESS_MAIN(TestE2eBrowser)
#include "tst_e2e_browser.moc"
