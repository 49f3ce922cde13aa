#include "platform/qt/HtmlPopup.h"
#include "platform/qt/PopupHtml.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTextFrame>

#include <algorithm>
#include <functional>
#include <sys/stat.h>

namespace {

// Records where the window stood after each move.
class TMoveLog : public QObject {
public:
    QList<QPoint> Places;
    // Must be made before the roll-up starts, or the first placement is missed. The filter ends
    // with this object, which the window doesn't own.
    explicit TMoveLog(QWidget* window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Move)
            Places << static_cast<QWidget*>(watched)->pos();
        // Returning false lets the event go on to the window, so watching changes nothing.
        return false;
    }
};

// Builds the steps of a plan, which share one x and differ only in y.
QList<QPoint> Column(int left, std::initializer_list<int> tops) {
    QList<QPoint> points;
    for (int top : tops)
        points << QPoint(left, top);
    return points;
}

// The first point of the window over an anchor with this href; a null point when there is none.
QPoint FindAnchor(const THtmlPopup& popup, const QString& href) {
    // Scans row by row on a grid of 2 pixels, which is fine enough for text links. The hit lies on
    // the anchor's upper edge, so the result is moved 2 right and 3 down, into the text. That also
    // keeps a hit at the very corner from looking like the null point.
    for (int y = 0; y < popup.height(); y += 2)
        for (int x = 0; x < popup.width(); x += 2)
            if (popup.AnchorAt(QPoint(x, y)) == href)
                return QPoint(x + 2, y + 3);
    return {};
}

int CountPixels(const QImage& image, const std::function<bool(QColor)>& match) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += match(image.pixelColor(x, y)) ? 1 : 0;
    return n;
}

// The tests count on this order: the "close" link is in the first line and the web link in the
// last, so "close" must be found higher up.
const QStringList kLines{
    QStringLiteral("<P align=\"left\">Vostrel信息提示                             "
                   "<B><a href=\"close\">关闭</a></B></P>"),
    QStringLiteral(" <P align=\"center\"><B>标题</B></P>"),
    QStringLiteral("<P align=\"left\"><A href=\"http://u.invalid/\">打开链接看看</a></P>")};

} // namespace

class TestHtmlPopup : public QObject {
    Q_OBJECT
private slots:
    void plan_data();
    void plan();
    void windowKind_data();
    void windowKind();
    void rollsUpThroughThePlan();
    void newerRollUpStartsAgain();
    void drawsTheRiseInside();
    void seenOnceExposed();
    void plainText_data();
    void plainText();
    void keepsClearOfABalloon_data();
    void keepsClearOfABalloon();
    void hideStopsTheRollUp();
    void drawsGradientBorderAndText();
    void loadsNothingNamedInTheText_data();
    void loadsNothingNamedInTheText();
    void anchorsClickAndPoint();
    void hostileTextIsBounded_data();
    void hostileTextIsBounded();
    void ordinaryNoticesLookTheSame_data();
    void ordinaryNoticesLookTheSame();
    void linkAsTheClickReportsIt_data();
    void linkAsTheClickReportsIt();
};

void TestHtmlPopup::plan_data() {
    QTest::addColumn<QRect>("workArea");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("start");
    QTest::addColumn<QList<QPoint>>("steps");
    QTest::addColumn<QPoint>("final");
    // The right edge less the width and a gap of 20 gives x: 1024 - 250 - 20 = 754. The bottom
    // less the height and a gap of 3 gives the final y: 768 - 180 - 3 = 585. Steps of 20 go up
    // from 768; the ninth reaches 588, and the last 3 pixels are left to the final place.
    QTest::newRow("whole screen") << QRect(0, 0, 1024, 768) << QSize(250, 180) << QPoint(754, 768)
                                  << Column(754, {748, 728, 708, 688, 668, 648, 628, 608, 588})
                                  << QPoint(754, 585);
    // A panel at the bottom and one at the left: the area, not the screen, counts.
    QTest::newRow("panels left and bottom")
        << QRect(48, 0, 952, 700) << QSize(250, 180) << QPoint(730, 700)
        << Column(730, {680, 660, 640, 620, 600, 580, 560, 540, 520}) << QPoint(730, 517);
    // The area's own origin counts: x is 1024 + 800 - 250 - 20 = 1554, and the bottom is 30 + 570
    // = 600, which gives 600 - 180 - 3 = 417.
    QTest::newRow("second screen, panel at the top")
        << QRect(1024, 30, 800, 570) << QSize(250, 180) << QPoint(1554, 600)
        << Column(1554, {580, 560, 540, 520, 500, 480, 460, 440, 420}) << QPoint(1554, 417);
    // A height that is no multiple of the step: the last step stops at the final place.
    QTest::newRow("height 190") << QRect(0, 0, 1024, 768) << QSize(250, 190) << QPoint(754, 768)
                                << Column(754, {748, 728, 708, 688, 668, 648, 628, 608, 588, 575})
                                << QPoint(754, 575);
    // A window lower than one step: 600 - 20 = 580 would overshoot, so the single step is held at
    // 600 - 10 - 3 = 587.
    QTest::newRow("height 10") << QRect(0, 0, 800, 600) << QSize(100, 10) << QPoint(680, 600)
                               << Column(680, {587}) << QPoint(680, 587);
}

void TestHtmlPopup::plan() {
    QFETCH(QRect, workArea);
    QFETCH(QSize, size);
    QFETCH(QPoint, start);
    QFETCH(QList<QPoint>, steps);
    QFETCH(QPoint, final);
    const TRollUpPlan plan = PlanRollUp(workArea, size);
    QCOMPARE(plan.Start, start);
    // Steps is copied into a QList so that QCOMPARE can compare it with the column's type.
    QCOMPARE(QList<QPoint>(plan.Steps.begin(), plan.Steps.end()), steps);
    QCOMPARE(plan.Final, final);
}

void TestHtmlPopup::windowKind_data() {
    QTest::addColumn<QString>("waylandDisplay");
    QTest::addColumn<bool>("bypass");
    QTest::newRow("X11 session: the window manager keeps it above") << QString() << false;
    QTest::newRow("XWayland: stands where it is put") << QStringLiteral("wayland-0") << true;
}

void TestHtmlPopup::windowKind() {
    QFETCH(QString, waylandDisplay);
    QFETCH(bool, bypass);
    const QByteArray before = qgetenv("WAYLAND_DISPLAY");
    // The variable is set just for the constructor and put back right after it, so the choice of
    // flags has to be made during construction. An empty value stands for a session without
    // Wayland.
    qputenv("WAYLAND_DISPLAY", waylandDisplay.toLatin1());
    THtmlPopup popup;
    qputenv("WAYLAND_DISPLAY", before);
    QVERIFY(popup.isWindow());
    QVERIFY(!popup.parentWidget());
    const Qt::WindowFlags flags = popup.windowFlags();
    // Qt::Tool is made of several bits, so the type is cut out with the mask and compared whole;
    // testing single bits would also accept other window types.
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
    QVERIFY(flags & Qt::FramelessWindowHint);
    QVERIFY(flags & Qt::WindowStaysOnTopHint);
    QVERIFY(flags & Qt::WindowDoesNotAcceptFocus);
    QCOMPARE(bool(flags & Qt::X11BypassWindowManagerHint), bypass);
    // The pop-up must not take the keyboard from the program in use: it shows without activating,
    // refuses focus from the window system, and has no focus policy of its own.
    QVERIFY(popup.testAttribute(Qt::WA_ShowWithoutActivating));
    QCOMPARE(popup.focusPolicy(), Qt::NoFocus);
    QVERIFY(!popup.isVisible()); // hidden until the first roll-up
}

// The offsets the content goes through while it rises, each once, in order.
QList<int> WatchOffsets(THtmlPopup& popup, const QPoint& place) {
    // Starts with the offset found on entry, so it has to be called right after RollUp(). It polls
    // every 5 ms and notes changes only; a step shorter than the polling could be missed, which is
    // why the caller slows the timer. An empty list makes the caller's comparison fail.
    QList<int> offsets{popup.ContentOffset()};
    while (popup.RollingUp()) {
        QTest::qWait(5);
        if (popup.pos() != place)
            return {}; // moved while rolling up
        if (offsets.last() != popup.ContentOffset())
            offsets << popup.ContentOffset();
    }
    return offsets;
}

void TestHtmlPopup::rollsUpThroughThePlan() {
    THtmlPopup popup;
    popup.Text = kLines;
    popup.RollUpInterval = 200; // every step is seen, even on a busy machine
    TMoveLog log(&popup);
    popup.RollUp();
    QVERIFY(popup.isVisible());
    QCOMPARE(popup.size(), QSize(250, 180));
    const TRollUpPlan plan = PlanRollUp(THtmlPopup::WorkArea(), QSize(250, 180));
    // Mapped at its final place, and it stays there; the content rises inside it.
    QCOMPARE(popup.pos(), plan.Final);
    QVERIFY(popup.RollingUp());
    const QList<int> offsets = WatchOffsets(popup, plan.Final);
    // With a height of 180 and steps of 20 the expected list is 179, 163, 143, 123, 103, 83, 63,
    // 43, 23, 0. The start lies 183 below the final place but is held at 179, and the 3 of the
    // ninth step is passed over on the way to 0.
    QList<int> expected{179}; // below the edge: one row is left, as no mask would show all
    // The last step and the settling come in one tick.
    for (std::size_t i = 0; i + 1 < plan.Steps.size(); ++i)
        expected << plan.Steps[i].y() - plan.Final.y();
    expected << 0;
    // WatchOffsets doesn't repeat an unchanged offset, so equal neighbours have to be dropped here
    // as well.
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    QCOMPARE(offsets, expected);
    QCOMPARE(popup.pos(), plan.Final);
    QVERIFY(popup.mask().isEmpty());
    QList<QPoint> places = log.Places;
    // Repeated moves to the same place are allowed; a second, different place is not.
    places.erase(std::unique(places.begin(), places.end()), places.end());
    QCOMPARE(places, QList<QPoint>{plan.Final});
}

void TestHtmlPopup::newerRollUpStartsAgain() {
    THtmlPopup popup;
    popup.Text = kLines;
    popup.RollUp();
    const TRollUpPlan plan = PlanRollUp(THtmlPopup::WorkArea(), QSize(250, 180));
    // Waits until at least four steps are done: 183 - 4 * 20 = 103. The new roll-up then has real
    // progress to throw away, and going back to 179 means something.
    QTRY_VERIFY(popup.ContentOffset() <= plan.Steps[3].y() - plan.Final.y());
    popup.Hide();
    popup.Text = QStringList{QStringLiteral("<P>新的</P>")};
    popup.RollUp();
    QCOMPARE(popup.pos(), plan.Final);
    QCOMPARE(popup.ContentOffset(), 179);
    // The document must hold the text set after Hide(), not the one from the interrupted roll-up.
    QVERIFY(popup.Document().toPlainText().contains(QStringLiteral("新的")));
    QTRY_VERIFY(!popup.RollingUp());
    QCOMPARE(popup.ContentOffset(), 0);
    QVERIFY(popup.isVisible());
}

void TestHtmlPopup::drawsTheRiseInside() {
    THtmlPopup popup;
    popup.Text = kLines;
    // Two long steps: the first leaves the pop-up 63 pixels short of its place for two seconds.
    popup.RollUpStep = 120;
    popup.RollUpInterval = 2000;
    popup.RollUp();
    // The start lies 183 below the final place, 180 for the height and 3 for the gap; one step of
    // 120 leaves 63.
    const int offset = 63;
    QTRY_COMPARE(popup.ContentOffset(), offset);
    // Only the part above the edge is shown: the mask starts at the content's top border.
    QCOMPARE(popup.mask(), QRegion(0, offset, 250, 180 - offset));
    // Hiding stops the timer, so the second step can't come between the grab and the checks that
    // use the offset.
    popup.Hide();
    const QImage image = popup.grab().toImage();
    // The bottom left pixel is on the content's left border even while it is shifted, so it serves
    // as the border colour. Row 63 must then be the top border, and the first colour band follows
    // below it.
    const QColor border = image.pixelColor(0, 179);
    QVERIFY(border != QColor(166, 202, 240) && border != QColor(Qt::white));
    QCOMPARE(image.pixelColor(125, offset), border);
    QCOMPARE(image.pixelColor(245, offset + 2), QColor(166, 202, 240));
    // The pop-up's text goes down with it, and so do its anchors.
    QVERIFY(FindAnchor(popup, QStringLiteral("close")).y() > offset);
}

void TestHtmlPopup::seenOnceExposed() {
    THtmlPopup popup;
    popup.Text = kLines;
    // The spy has to exist before RollUp(), since the signal may come as soon as the window is
    // painted.
    QSignalSpy seen(&popup, &THtmlPopup::Seen);
    popup.RollUp();
    QVERIFY(QTest::qWaitForWindowExposed(&popup));
    QTRY_COMPARE(seen.size(), 1);
    QTRY_VERIFY(!popup.RollingUp());
    // Asks for another paint after the rise is over; the wait gives a wrong second signal time to
    // arrive.
    popup.update();
    QTest::qWait(100);
    QCOMPARE(seen.size(), 1); // once per roll-up, not per paint
    popup.Hide();
    popup.RollUp();
    QTRY_COMPARE(seen.size(), 2);
}

void TestHtmlPopup::plainText_data() {
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("plain");
    QTest::newRow("bold") << QStringLiteral("<B>限时</B>优惠") << QStringLiteral("限时优惠");
    QTest::newRow("plain") << QStringLiteral(" 点击查看 ") << QStringLiteral("点击查看");
    QTest::newRow("entities") << QStringLiteral("a &lt;b&gt; &amp; c")
                              << QStringLiteral("a <b> & c");
    QTest::newRow("picture") << QStringLiteral("<img src=\"file:///etc/x.png\">文字")
                             << QStringLiteral("文字");
}

void TestHtmlPopup::plainText() {
    QFETCH(QString, html);
    QFETCH(QString, plain);
    QCOMPARE(PopupPlainText(html), plain);
}

void TestHtmlPopup::keepsClearOfABalloon_data() {
    QTest::addColumn<QRect>("keepClear");
    QTest::addColumn<QRect>("area");
    const QRect work(0, 0, 1024, 744);
    QTest::newRow("none") << QRect() << work;
    // The pop-up's column is x 754 to 1003, and its usual place reaches from y 561 to 740, so this
    // balloon is in the way. The area is cut off at the balloon's top, 600, and the pop-up ends at
    // 600 - 180 - 3 = 417.
    QTest::newRow("balloon in the corner") << QRect(700, 600, 320, 140) << QRect(0, 0, 1024, 600);
    // The balloon ends at x 309, well left of the column at 754, so being at the same height
    // doesn't matter.
    QTest::newRow("balloon left of the column") << QRect(10, 600, 300, 140) << work;
    QTest::newRow("balloon at the top") << QRect(700, 0, 320, 140) << work;
    // It shares the column but ends at y 439, above the pop-up's top at 561, so the area stays
    // whole.
    QTest::newRow("balloon half-way up") << QRect(700, 300, 320, 140) << work;
}

void TestHtmlPopup::keepsClearOfABalloon() {
    QFETCH(QRect, keepClear);
    QFETCH(QRect, area);
    QCOMPARE(RollUpArea(QRect(0, 0, 1024, 744), QSize(250, 180), keepClear), area);
    const TRollUpPlan plan = PlanRollUp(area, QSize(250, 180));
    // The plan made from the returned area is checked against the balloon itself, so the two
    // functions must agree on column and gaps. The empty rectangle of the first row intersects
    // nothing.
    QVERIFY(!QRect(plan.Final, QSize(250, 180)).intersects(keepClear));
}

void TestHtmlPopup::hideStopsTheRollUp() {
    THtmlPopup popup;
    popup.RollUp();
    // Leaves the rise time to begin; the longer wait after Hide() would then show a tick still
    // running that moves the window or shows it again.
    QTest::qWait(120);
    popup.Hide();
    QVERIFY(!popup.isVisible());
    QVERIFY(!popup.RollingUp());
    const QPoint at = popup.pos();
    QTest::qWait(600);
    QCOMPARE(popup.pos(), at);
    QVERIFY(!popup.isVisible());
}

void TestHtmlPopup::drawsGradientBorderAndText() {
    THtmlPopup popup;
    popup.BorderSize = 1;
    popup.TextFont.setPixelSize(12);
    popup.Text = kLines;
    popup.RollUp();
    QTRY_VERIFY(!popup.RollingUp());
    QCOMPARE(popup.Document().defaultFont().pixelSize(), 12);
    // Grabbed after the rise has ended, so the offset is 0 and the fixed pixel positions below
    // hold.
    const QImage image = popup.grab().toImage();
    QCOMPARE(image.size(), QSize(250, 180));
    // Border all round, then the first band in sky blue and the last in white.
    const QColor border = image.pixelColor(0, 0);
    for (QPoint p : {QPoint(125, 0), QPoint(0, 90), QPoint(249, 90), QPoint(125, 179)})
        QCOMPARE(image.pixelColor(p), border);
    QVERIFY(border != QColor(166, 202, 240) && border != QColor(Qt::white));
    QCOMPARE(image.pixelColor(245, 2), QColor(166, 202, 240));
    QCOMPARE(image.pixelColor(245, 177), QColor(Qt::white));
    // 40 bands: the colour changes down the window in 40 flat steps.
    QList<QColor> bands;
    // Rows 0 and 179 are border and are left out. The remaining 178 rows make 40 bands of some 4
    // to 5 rows; a colour is added only when it differs from the one above. Column 246 is near the
    // right edge, clear of the text.
    for (int y = 1; y < 179; ++y)
        if (bands.isEmpty() || bands.last() != image.pixelColor(246, y))
            bands << image.pixelColor(246, y);
    QCOMPARE(bands.size(), 40);
    // Dark text, and the links in their own blue.
    QVERIFY(CountPixels(image, [](QColor c) { return c.lightness() < 60; }) > 50);
    QVERIFY(CountPixels(image, [](QColor c) {
                return c.blue() > 120 && c.red() < 90 && c.green() < 140;
            }) > 20);
}

// {picture}: a red picture's file URL, {path}: its bare path, {css}: a style sheet in red,
// {fifo}: a FIFO nobody writes to (reading it would block for ever). Where the column control is
// set, a plain document does load what is named, so the check can fail.
void TestHtmlPopup::loadsNothingNamedInTheText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("control");
    const QString picture =
        QStringLiteral("<P><B>标题</B></P><P><img src=\"%1\" width=60 height=60></P>");
    QTest::newRow("picture by file URL") << picture.arg(QStringLiteral("{picture}")) << true;
    QTest::newRow("picture by bare path") << picture.arg(QStringLiteral("{path}")) << true;
    // The control needs this resource to be built into the test program; without it the plain
    // document has nothing red to draw and the row fails.
    QTest::newRow("picture by resource path")
        << picture.arg(QStringLiteral(":/htmlpopup-test/red.png")) << true;
    QTest::newRow("picture by resource URL")
        << picture.arg(QStringLiteral("qrc:/htmlpopup-test/red.png")) << false;
    // With no width and height given, a loaded picture would take its own 60 by 60 pixels, still
    // far above the control's limit of 100.
    QTest::newRow("picture of no size")
        << QStringLiteral("<P><B>标题</B><img src=\"{path}\"></P>") << true;
    QTest::newRow("background picture by bare path")
        << QStringLiteral("<table background=\"{path}\" width=200 height=100><tr><td><B>标题</B>"
                          "</td></tr></table>")
        << true;
    QTest::newRow("picture from a FIFO") << picture.arg(QStringLiteral("{fifo}")) << false;
    // Reading this device never comes to an end, so an attempt to load it would hang the test and
    // not merely fail it.
    QTest::newRow("picture from a device") << picture.arg(QStringLiteral("/dev/zero")) << false;
    QTest::newRow("style sheet")
        << QStringLiteral("<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"{css}\">"
                          "</head><body><P><B>标题标题标题</B></P></body></html>")
        << true;
}

void TestHtmlPopup::loadsNothingNamedInTheText() {
    QFETCH(QString, text);
    QFETCH(bool, control);
    // The directory and its files live until the test function returns, so they are really there
    // to be loaded while the pop-up lays out and paints its text.
    QTemporaryDir dir;
    QImage red(60, 60, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString picture = dir.filePath(QStringLiteral("red.png"));
    QVERIFY(red.save(picture));
    const QString css = dir.filePath(QStringLiteral("red.css"));
    QFile file(css);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("p, b { color: #ff0000; background-color: #ff0000; }");
    file.close();
    text.replace(QStringLiteral("{picture}"), QUrl::fromLocalFile(picture).toString());
    text.replace(QStringLiteral("{css}"), QUrl::fromLocalFile(css).toString());
    text.replace(QStringLiteral("{path}"), picture);
    // mkfifo takes a native path, hence the encoding, and the decoding for the text. Creating it
    // is harmless; only opening it for reading would block, as no writer exists.
    const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("fifo")));
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    text.replace(QStringLiteral("{fifo}"), QFile::decodeName(fifo));
    // Wide enough for the edges of red glyphs, narrow enough to leave out the pop-up's own blue,
    // white and dark colours.
    auto isRed = [](QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; };

    // Proves that the text can produce red at all. Without this, a misspelt path would let the
    // check on the pop-up pass for the wrong reason.
    if (control) {
        QTextDocument plain;
        plain.setHtml(text);
        QImage drawn(250, 180, QImage::Format_RGB32);
        drawn.fill(Qt::white);
        {
            // The inner block ends the painter before the image is read.
            QPainter p(&drawn);
            plain.drawContents(&p);
        }
        QVERIFY(CountPixels(drawn, isRed) > 100);
    }

    THtmlPopup popup;
    popup.Text = QStringList{text};
    popup.RollUp();
    QTRY_VERIFY(!popup.RollingUp());
    // The heading must be there, or a pop-up that dropped the whole text would pass the check for
    // red as well.
    QVERIFY(popup.Document().toPlainText().contains(QStringLiteral("标题")));
    QCOMPARE(CountPixels(popup.grab().toImage(), isRed), 0);
}

void TestHtmlPopup::anchorsClickAndPoint() {
    THtmlPopup popup;
    popup.Text = kLines;
    popup.RollUp();
    QTRY_VERIFY(!popup.RollingUp());
    QVERIFY(QTest::qWaitForWindowExposed(&popup));
    const QPoint close = FindAnchor(popup, QStringLiteral("close"));
    const QPoint link = FindAnchor(popup, QStringLiteral("http://u.invalid/"));
    QVERIFY(!close.isNull());
    QVERIFY(!link.isNull());
    QVERIFY(close.y() < link.y());
    const QPoint nothing(5, 170);
    QVERIFY(popup.AnchorAt(nothing).isEmpty());

    QTest::mouseMove(&popup, close);
    QTRY_COMPARE(popup.cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(&popup, nothing);
    QTRY_COMPARE(popup.cursor().shape(), Qt::ArrowCursor);

    QSignalSpy clicks(&popup, &THtmlPopup::AnchorClicked);
    QTest::mouseClick(&popup, Qt::LeftButton, {}, link);
    QTest::mouseClick(&popup, Qt::LeftButton, {}, close);
    QTest::mouseClick(&popup, Qt::LeftButton, {}, nothing);
    QTest::mouseClick(&popup, Qt::RightButton, {}, link);
    // Pressed on one anchor, released elsewhere: no click.
    QTest::mousePress(&popup, Qt::LeftButton, {}, link);
    QTest::mouseRelease(&popup, Qt::LeftButton, {}, nothing);
    QCOMPARE(clicks.size(), 2);
    QCOMPARE(clicks.at(0).at(0).value<QObject*>(), &popup);
    QCOMPARE(clicks.at(0).at(1).toString(), QStringLiteral("http://u.invalid/"));
    QCOMPARE(clicks.at(1).at(1).toString(), QStringLiteral("close"));
    // Clicking reports; hiding is the owner's choice.
    QVERIFY(popup.isVisible());
}

QStringList WithTitle(const QString& title) {
    return {kLines[0],
            QStringLiteral(" <P align=\"center\"><B>") + title + QStringLiteral("</B></P>"),
            kLines[2]};
}

// Notices that froze the GUI thread for seconds to hours: each rolls up within a second, laid
// out as a shallow, short document, its header and link still there.
void TestHtmlPopup::hostileTextIsBounded_data() {
    QTest::addColumn<QString>("title");
    QTest::newRow("tables nested to depth 30 (451 bytes)")
        << QStringLiteral("<table><tr><td>").repeated(30) + QStringLiteral("x");
    QTest::newRow("100 000 nested b")
        << QStringLiteral("<b>").repeated(100000) + QStringLiteral("x");
    QTest::newRow("100 000 nested div")
        << QStringLiteral("<div>").repeated(100000) + QStringLiteral("x");
    QTest::newRow("10 000 nested b, font and a")
        << QStringLiteral("<b><font color=red><a href=x>").repeated(10000) + QStringLiteral("x");
    QTest::newRow("a 1 MB word") << QString(1 << 20, u'w');
    QTest::newRow("a 1 MB line of short words") << QStringLiteral("ab ").repeated(1 << 18);
}

void TestHtmlPopup::hostileTextIsBounded() {
    QFETCH(QString, title);
    THtmlPopup popup;
    popup.Text = WithTitle(title);
    QElapsedTimer clock;
    clock.start();
    popup.RollUp();
    const QSizeF laidOut = popup.Document().documentLayout()->documentSize();
    const QImage drawn = popup.grab().toImage();
    const qint64 ms = clock.elapsed();
    qInfo("%lld ms", ms);
    QVERIFY2(ms < 1000, qPrintable(QString::number(ms)));
    QVERIFY(popup.isVisible());
    QVERIFY(laidOut.height() > 0);
    QCOMPARE(drawn.size(), QSize(250, 180));
    // No tables, text within the limit, the header's link and the notice's link laid out.
    QVERIFY(popup.Document().rootFrame()->childFrames().isEmpty());
    QVERIFY(popup.Document().characterCount() <= 3 * TPopupHtmlLimits::MaxText);
    QCOMPARE(PopupLinks(popup.Document()).first(), QStringLiteral("close"));
    QVERIFY(PopupLinks(popup.Document()).contains(QStringLiteral("http://u.invalid/")));
}

QImage Drawn(const QTextDocument& document) {
    QImage image(232, 400, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, Qt::black);
    document.documentLayout()->draw(&p, context);
    return image;
}

// The notices a learner sees every day look as they did before the text was restricted: the
// pop-up's document is drawn pixel for pixel as Qt draws the text it was given.
void TestHtmlPopup::ordinaryNoticesLookTheSame_data() {
    QTest::addColumn<QStringList>("lines");
    const QString link =
        QStringLiteral("<P align=\"left\"><A href=\"http://u.invalid/?a=1&amp;b=2\">");
    QTest::newRow("plain") << WithTitle(QStringLiteral("新课程上线"));
    QTest::newRow("bold") << WithTitle(QStringLiteral("<B>限时</B>优惠"));
    QTest::newRow("colour") << WithTitle(QStringLiteral("<font color=\"#ff0000\">红色</font>通知"));
    QTest::newRow("line break") << WithTitle(QStringLiteral("第一行<br>第二行"));
    QTest::newRow("italic, underline, size")
        << WithTitle(QStringLiteral("<i>斜</i><u>下划线</u><font size=\"+1\">大</font>"));
    QTest::newRow("plain content")
        << QStringList{kLines[0], kLines[1],
                       QStringLiteral("<P align=\"left\">点击查看最新的课程安排和考试时间，"
                                      "内容较长会换行显示 & more</P>")};
    QTest::newRow("content as a link")
        << QStringList{kLines[0], kLines[1], link + QStringLiteral("详情 <b>点击</b></a></P>")};
    QTest::newRow("spaces and entities")
        << WithTitle(QStringLiteral("  a &lt;b&gt; &amp;&nbsp;c  "));
}

void TestHtmlPopup::ordinaryNoticesLookTheSame() {
    QFETCH(QStringList, lines);
    THtmlPopup popup;
    popup.Text = lines;
    popup.RollUp();
    // Qt's own document, set up as the pop-up sets its own, given the lines as they are.
    QTextDocument plain;
    plain.setDefaultFont(popup.Document().defaultFont());
    plain.setDocumentMargin(0);
    plain.setDefaultStyleSheet(popup.Document().defaultStyleSheet());
    plain.setHtml(lines.join(QString()));
    plain.setTextWidth(popup.Document().textWidth());
    QCOMPARE(popup.Document().toPlainText(), plain.toPlainText());
    QCOMPARE(PopupLinks(popup.Document()), PopupLinks(plain));
    const QImage before = Drawn(plain);
    QVERIFY(before != QImage(before.size(), before.format()));
    QCOMPARE(Drawn(popup.Document()), before);
}

// The link a piece of the pop-up's HTML offers: the href as Qt reads it from the markup.
void TestHtmlPopup::linkAsTheClickReportsIt_data() {
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("link");
    QTest::newRow("entity in the href")
        << QStringLiteral("<P align=\"left\"><A href=\"http://x.invalid/?a=1&amp;b=2\">c</a></P>")
        << QStringLiteral("http://x.invalid/?a=1&b=2");
    QTest::newRow("single quotes keep the entity")
        << QStringLiteral("<a href='http://x.invalid/?a=1&amp;b=2'>c</a>")
        << QStringLiteral("http://x.invalid/?a=1&amp;b=2");
    QTest::newRow("a quote in the href")
        << QStringLiteral("<P><A href=\"http://x.invalid/?a=\"b\"&c='d'\">c</a></P>") << QString();
    QTest::newRow("a quote in a bare href")
        << QStringLiteral("<P><A href=http://x.invalid/a\"b\">c</a></P>")
        << QStringLiteral("http://x.invalid/a\"b\"");
    QTest::newRow("the first of two") << QStringLiteral("<a href=\"http://a.invalid/\">x <a "
                                                        "href=\"http://b.invalid/\">y</a></a>")
                                      << QStringLiteral("http://a.invalid/");
    QTest::newRow("an anchor with no text offers nothing")
        << QStringLiteral("<a href=\"http://a.invalid/\"></a>") << QString();
    QTest::newRow("no anchor") << QStringLiteral("<P>text</P>") << QString();
    QTest::newRow("none") << QString() << QString();
}

void TestHtmlPopup::linkAsTheClickReportsIt() {
    QFETCH(QString, html);
    QFETCH(QString, link);
    QCOMPARE(PopupLink(html), link);
    // As Qt reads the markup as it stands.
    QTextDocument plain;
    plain.setHtml(html);
    QCOMPARE(PopupLinks(plain).value(0), link);
    // The pop-up's click on it reports the same.
    THtmlPopup popup;
    popup.Text = QStringList{html};
    popup.RollUp();
    QTRY_VERIFY(!popup.RollingUp());
    if (!link.isEmpty())
        QVERIFY(!FindAnchor(popup, link).isNull());
}

// Makes the QApplication that widgets need and runs the slots. The moc output is included below
// because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TestHtmlPopup)
#include "tst_htmlpopup.moc"
