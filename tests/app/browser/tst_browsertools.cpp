// The browser windows as a learner uses them, against pages of a local server of the test's own:
// the browser's keys, full screen, PDF documents inside the page, printing, the view's
// accessible name and where the upload dialog starts; in the main window and in a window that a
// page opened.
#include "app/BrowserFindBar.h"
#include "app/BrowserFullScreen.h"
#include "app/BrowserPage.h"
#include "app/BrowserPrint.h"
#include "app/BrowserTools.h"
#include "app/VstClientMain.h"
#include "platform/http/ModalWait.h"

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QLineEdit>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QPrintDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QUrlQuery>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <memory>

namespace {

// The button fills the page, so a click at the view's centre always lands on it. Its handler
// records in window.granted whether the promise of requestFullscreen() resolved or was rejected,
// which fullScreen() reads back.
const char FullScreenPage[] =
    "<!DOCTYPE html><title>视频课</title><body style='margin:0'>"
    "<button id=go style='position:fixed;left:0;top:0;width:100%;height:100%'"
    " onclick=\"document.documentElement.requestFullscreen().then(()=>window.granted=true,"
    "()=>window.granted=false)\">全屏</button></body>";
// The word "lesson" stands here three times, which is where the find test's 1/3 and 2/3 come from.
// The title matters too: Browser() waits for one before it hands over a view.
const char TextPage[] = "<!DOCTYPE html><meta charset=utf-8><title>第一页</title>"
                        "<p>lesson one</p><p>lesson two</p><p>lesson three</p>";
const char SecondPage[] = "<!DOCTYPE html><meta charset=utf-8><title>第二页</title><p>two</p>";
// The %1 is filled with QByteArray::replace() when TPages registers its routes, giving three pages
// that differ only in how they refer to /doc.pdf.
const char MaterialPage[] =
    "<!DOCTYPE html><meta charset=utf-8><title>资料</title><body style='margin:0'>%1</body>";
// The file input covers the page, so that a click at the centre opens the upload dialog. The
// scripts of the upload tests find it by its id f.
const char UploadPage[] =
    "<!DOCTYPE html><title>上传</title><body style='margin:0'>"
    "<input id=f type=file accept='.txt' style='position:fixed;left:0;top:0;width:100%;"
    "height:100%'></body>";

// A one-page PDF with a black bar across it, made for each run.
QByteArray MakePdf() {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A5));
    QPainter painter(&writer);
    // The bar and the text are placed from the writer's own width and height, so they follow the
    // page size set above.
    painter.fillRect(QRect(0, 0, writer.width(), writer.height() / 3), Qt::black);
    painter.setFont(QFont(QStringLiteral("Sans"), 30));
    painter.drawText(QRect(0, writer.height() / 2, writer.width(), 1000), Qt::AlignCenter,
                     QStringLiteral("Lesson"));
    // end() completes the document in the buffer. It has to come before the return, because the
    // painter's and the writer's destructors would run only after the result was taken.
    painter.end();
    return bytes;
}

// The test's web server; counts what each path was asked.
class TPages {
public:
    // Registers the routes first and listens last, so no request can come before its handler is
    // there.
    TPages() {
        // The handler keeps the path as a bare pointer, so html() must be given string literals,
        // which live as long as the program. The body is held by value.
        const auto html = [this](const char* path, QByteArray body) {
            FServer.route(QString::fromLatin1(path), [this, path, body] {
                ++Hits[QByteArray(path)];
                return QHttpServerResponse("text/html; charset=utf-8", body);
            });
        };
        html("/fullscreen", FullScreenPage);
        html("/text", TextPage);
        html("/second", SecondPage);
        html("/upload", UploadPage);
        // The markup put in holds "100%;" but no second %1, and replace() does not look again at
        // what it has inserted.
        html("/iframe", QByteArray(MaterialPage)
                            .replace("%1", "<iframe src=/doc.pdf style='border:0;width:100%;"
                                           "height:600px'></iframe>"));
        html("/embed", QByteArray(MaterialPage)
                           .replace("%1", "<embed src=/doc.pdf type=application/pdf "
                                          "style='width:100%;height:600px'>"));
        html("/link", QByteArray(MaterialPage)
                          .replace("%1", "<a id=pdf href=/doc.pdf style='display:block;"
                                         "height:600px'>讲义</a>"));
        // A page whose one link, over all of it, opens the address given in a new window.
        FServer.route(QStringLiteral("/open"), [](const QHttpServerRequest& request) {
            // The address arrives in the query item "to", which Browser() sets from the URL a row
            // wants to see in the opened window.
            const QString to = QUrlQuery(request.url()).queryItemValue(QStringLiteral("to"));
            // arg() fills the single marker %1. The other percent signs are followed by ; or ' and
            // not by a digit, so they stay as they are.
            return QHttpServerResponse(
                "text/html; charset=utf-8",
                QStringLiteral("<!DOCTYPE html><title>打开</title><body style='margin:0'>"
                               "<a href='%1' target=_blank style='position:fixed;left:0;top:0;"
                               "width:100%;height:100%'>新窗口</a></body>")
                    .arg(to.toHtmlEscaped())
                    .toUtf8());
        });
        // Made once for each TPages and kept by the handler, so repeated requests get the same
        // bytes.
        const QByteArray pdf = MakePdf();
        FServer.route(QStringLiteral("/doc.pdf"), [this, pdf] {
            // inlinePdf() expects exactly one request for the document, so the count goes up
            // before the answer is sent.
            ++Hits["/doc.pdf"];
            return QHttpServerResponse("application/pdf", pdf);
        });
        // Port 0 lets the system choose a free port, and listen() returns the one chosen. Url() is
        // of use only after this.
        FPort = FServer.listen(QHostAddress::LocalHost, 0);
    }
    QUrl Url(const char* path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(FPort).arg(QLatin1String(path)));
    }
    // Requests by path. A path not asked for yet reads as 0 through value(). The /open page is not
    // counted.
    QHash<QByteArray, int> Hits;

private:
    QHttpServer FServer;
    quint16 FPort = 0;
};

// A script's value in the page; an invalid value when it gave none within 10 s.
QVariant Js(QWebEnginePage* page, const QString& script) {
    // The callback shares ownership of the result, because it may still run after the wait has
    // timed out and this function has returned. The optional tells "no answer yet" from a script
    // whose value is itself invalid, such as undefined.
    auto result = std::make_shared<std::optional<QVariant>>();
    page->runJavaScript(script, [result](const QVariant& value) { *result = value; });
    (void)QTest::qWaitFor([&] { return result->has_value(); }, 10000);
    // The wait above runs the event loop, so timers, signals and page loads go on during each call
    // of Js().
    return result->value_or(QVariant());
}

// Finds the tools by type among the view's direct children, not deeper. The result is null when
// the view has none.
TBrowserTools* ToolsOf(QWebEngineView* view) {
    return view->findChild<TBrowserTools*>(QString(), Qt::FindDirectChildrenOnly);
}

// The PDF viewer's grey (the ground around the pages) at a point of the view.
bool ViewerGreyAt(QWebEngineView* view, QPoint at) {
    // Grey here means each channel under 120 but not pure black: (80, 80, 80) passes, while white
    // paper and the black bar that MakePdf() draws do not.
    const QColor seen = view->grab().toImage().pixelColor(at);
    return seen.red() < 120 && seen.green() < 120 && seen.blue() < 120 && seen != Qt::black;
}

} // namespace

// Qt Test runs init() before and cleanup() after each data row, so a row starts with its own
// server and main window and no state of the row before. Most tests then call Browser() for a
// loaded, active view, and reach the parts under test through ToolsOf().
class TestBrowserTools : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void keys_data();
    void keys();
    void fullScreen_data();
    void fullScreen();
    void inlinePdf_data();
    void inlinePdf();
    void printing_data();
    void printing();
    void pageQuietAfterCancels_data();
    void pageQuietAfterCancels();
    void pagePrintLoopLetsTheWindowGo();
    void accessibleNameIsTheTitle();
    void uploadDialogStartsInTheDownloadFolder_data();
    void uploadDialogStartsInTheDownloadFolder();
    void uploadDialogHoldsOnlyItsWindow();

private:
    // The browser of the row's window ("main" or "opened", a window a page opened), showing
    // the page; null when it did not come.
    QWebEngineView* Browser(const QString& which, const QUrl& url);

    // Declared before the window, so the server is also destroyed after it when the members go by
    // themselves, the same order as in cleanup().
    std::unique_ptr<TPages> FPages;
    std::unique_ptr<Tfrmvstclientmain> FMain;
};

void TestBrowserTools::init() {
    FPages = std::make_unique<TPages>();
    FMain = std::make_unique<Tfrmvstclientmain>();
    // FormCreate() is called by hand after the constructor; Browser() relies on it having run
    // before it shows the window and looks up its view.
    FMain->FormCreate();
}

void TestBrowserTools::cleanup() {
    // The window goes first, while the server its pages talk to is still there.
    FMain.reset();
    FPages.reset();
}

// For "main" the window navigates straight to the page. For "opened" it first loads /open, whose
// link is clicked to make the page open a window by itself. Both ways end in the same waits for an
// active window and a loaded page. Each failed wait returns null, which callers check with
// QVERIFY.
QWebEngineView* TestBrowserTools::Browser(const QString& which, const QUrl& url) {
    FMain->show();
    if (!QTest::qWaitForWindowExposed(FMain.get()))
        return nullptr;
    auto* view = FMain->findChild<QWebEngineView*>(QStringLiteral("WebBrowser1"));
    if (which == QLatin1String("opened")) {
        QUrl opener = FPages->Url("/open");
        opener.setQuery(QUrlQuery{{QStringLiteral("to"), url.toString()}});
        FMain->Navigate(opener.toString());
        // The title shows that the opener page has replaced whatever the view held before; a click
        // sent earlier would miss the link.
        if (!QTest::qWaitFor([&] { return view->title() == QStringLiteral("打开"); }, 15000))
            return nullptr;
        // Pages open windows only from the learner's click.
        QTest::qWait(200);
        // A web engine view takes its input through its focus proxy, the widget that draws the
        // page, so mouse and key events are sent there and not to the view.
        QTest::mouseClick(view->focusProxy(), Qt::LeftButton, {},
                          view->focusProxy()->rect().center());
        TBrowserWindow* opened = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                // Takes the first TBrowserWindow among the top-level widgets, which is enough
                // because a row opens one such window.
                for (QWidget* widget : QApplication::topLevelWidgets())
                    if ((opened = qobject_cast<TBrowserWindow*>(widget)))
                        return true;
                return false;
            },
            10000);
        if (!opened)
            return nullptr;
        // The window shows once its page has come.
        QPointer<TBrowserWindow> held(opened);
        if (!QTest::qWaitFor([&] { return held && held->findChild<QWebEngineView*>(); }, 15000))
            return nullptr;
        view = opened->findChild<QWebEngineView*>();
    } else {
        FMain->Navigate(url.toString());
    }
    QWidget* window = view->window();
    // Key presses go to the focused widget, and a widget has the focus only in an active window.
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        return nullptr;
    // The address alone can change before the content is there, so a title is asked for as well.
    // This is why the test pages each have one.
    if (!QTest::qWaitFor([&] { return view->url() == url && !view->title().isEmpty(); }, 15000))
        return nullptr;
    // A title can arrive before the page is laid out and ready for input, hence the short pause.
    QTest::qWait(200);
    return view;
}

void TestBrowserTools::keys_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("what");
    // Two windows by five actions give ten rows, named like "opened: zoom". The text in "what"
    // picks the branch in keys(), whose last else takes "back and forward".
    for (const char* window : {"main", "opened"}) {
        for (const char* what : {"find", "zoom", "wheel zoom undone", "reload", "back and forward"})
            QTest::addRow("%s: %s", window, what) << window << what;
    }
}

void TestBrowserTools::keys() {
    QFETCH(QString, window);
    QFETCH(QString, what);
    QWebEngineView* view = Browser(window, FPages->Url("/text"));
    QVERIFY(view);
    TBrowserTools* tools = ToolsOf(view);
    QVERIFY(tools);
    // Sends the key to whatever has the focus at that moment, as a real keyboard would. In the
    // find branch that is the page for Ctrl+F and the bar's edit afterwards; with no focus widget
    // it is the page.
    const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : view->focusProxy(), key, modifiers);
    };
    view->setFocus();
    if (what == QLatin1String("find")) {
        QVERIFY(tools->FindBar().isHidden());
        press(Qt::Key_F, Qt::ControlModifier);
        QVERIFY(tools->FindBar().isVisible());
        auto* edit = tools->FindBar().findChild<QLineEdit*>(QStringLiteral("editfind"));
        QCOMPARE(QApplication::focusWidget(), edit);
        // The search runs while typing, and its result comes back from the page later, so the
        // count is polled with QTRY_COMPARE.
        QTest::keyClicks(edit, QStringLiteral("lesson"));
        QTRY_COMPARE(tools->FindBar().CountText(), QStringLiteral("1/3"));
        press(Qt::Key_Return);
        QTRY_COMPARE(tools->FindBar().CountText(), QStringLiteral("2/3"));
        // Shift+Return steps backwards, from 2/3 to 1/3. F3 below steps forwards again, with the
        // focus still in the edit.
        press(Qt::Key_Return, Qt::ShiftModifier);
        QTRY_COMPARE(tools->FindBar().CountText(), QStringLiteral("1/3"));
        press(Qt::Key_F3);
        QTRY_COMPARE(tools->FindBar().CountText(), QStringLiteral("2/3"));
        // The edit now holds "lessonx", which the page does not contain, so the count must fall to
        // 0/0 and not keep the old one.
        QTest::keyClicks(edit, QStringLiteral("x"));
        QTRY_COMPARE(tools->FindBar().CountText(), QStringLiteral("0/0"));
        press(Qt::Key_Escape);
        QVERIFY(tools->FindBar().isHidden());
        // The marks are gone and the page has the keyboard again.
        QTRY_COMPARE(Js(view->page(), QStringLiteral("window.getSelection().toString()")),
                     QVariant(QString()));
        // The focus may sit on the view or on a widget inside it, such as its focus proxy, so
        // either is accepted.
        QVERIFY(view->isAncestorOf(QApplication::focusWidget()) ||
                QApplication::focusWidget() == view);
    } else if (what == QLatin1String("zoom")) {
        QCOMPARE(view->zoomFactor(), 1.0);
        press(Qt::Key_Plus, Qt::ControlModifier);
        QTRY_COMPARE(view->zoomFactor(), 1.1);
        // Ctrl+= is the plus key without Shift on many keyboards, and has to zoom in as well: 1.1
        // goes to 1.25.
        press(Qt::Key_Equal, Qt::ControlModifier);
        QTRY_COMPARE(view->zoomFactor(), 1.25);
        // Three steps down from 1.25 pass 1.1 and 1.0 and end at 0.9, so the steps are the same in
        // both directions.
        press(Qt::Key_Minus, Qt::ControlModifier);
        press(Qt::Key_Minus, Qt::ControlModifier);
        press(Qt::Key_Minus, Qt::ControlModifier);
        QTRY_COMPARE(view->zoomFactor(), 0.9);
        // The page itself sees the zoom.
        QTRY_VERIFY(qAbs(Js(view->page(), QStringLiteral("window.devicePixelRatio")).toDouble() -
                         0.9) < 0.01);
        press(Qt::Key_0, Qt::ControlModifier);
        QTRY_COMPARE(view->zoomFactor(), 1.0);
    } else if (what == QLatin1String("wheel zoom undone")) {
        const QPoint at = view->focusProxy()->rect().center();
        // One wheel notch, an angle delta of 120, with Ctrl held. This zoom does not come from the
        // browser's keys, yet Ctrl+0 must undo it too.
        QWheelEvent wheel(at, view->focusProxy()->mapToGlobal(at), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->focusProxy(), &wheel);
        // How far one notch zooms is not fixed here, only that it zooms in.
        QTRY_VERIFY(view->zoomFactor() > 1.01);
        press(Qt::Key_0, Qt::ControlModifier);
        QTRY_COMPARE(view->zoomFactor(), 1.0);
        QTRY_VERIFY(qAbs(Js(view->page(), QStringLiteral("window.devicePixelRatio")).toDouble() -
                         1.0) < 0.01);
    } else if (what == QLatin1String("reload")) {
        // Opening the page was already a request, so the reloads are counted from here.
        const int before = FPages->Hits.value("/text");
        // The mark lives in the current document. Once it reads undefined, a new document has
        // taken its place, which the server's count alone would not show.
        Js(view->page(), QStringLiteral("window.mark = 1"));
        press(Qt::Key_F5);
        QTRY_COMPARE(FPages->Hits.value("/text"), before + 1);
        QTRY_COMPARE(Js(view->page(), QStringLiteral("typeof window.mark")),
                     QVariant(QStringLiteral("undefined")));
        // Set anew, since the first reload removed it; otherwise the check after Ctrl+R would pass
        // without a reload.
        Js(view->page(), QStringLiteral("window.mark = 1"));
        press(Qt::Key_R, Qt::ControlModifier);
        QTRY_COMPARE(FPages->Hits.value("/text"), before + 2);
        QTRY_COMPARE(Js(view->page(), QStringLiteral("typeof window.mark")),
                     QVariant(QStringLiteral("undefined")));
    } else {
        const QUrl first = view->url();
        view->setUrl(FPages->Url("/second"));
        // The second page must have come before Alt+Left, or there would be no history entry to go
        // back from.
        QTRY_COMPARE(view->title(), QStringLiteral("第二页"));
        press(Qt::Key_Left, Qt::AltModifier);
        QTRY_COMPARE(view->url(), first);
        press(Qt::Key_Right, Qt::AltModifier);
        QTRY_COMPARE(view->url(), FPages->Url("/second"));
    }
}

void TestBrowserTools::fullScreen_data() {
    // "maximised" is the window's state before full screen, to which it must return. "exit" tells
    // who ends it: the learner with Escape or the page by script.
    QTest::addColumn<QString>("window");
    QTest::addColumn<bool>("maximised");
    QTest::addColumn<QString>("exit");
    QTest::newRow("main window, Escape") << "main" << false << "escape";
    QTest::newRow("main window, the page's exit") << "main" << false << "page";
    QTest::newRow("maximised main window, Escape") << "main" << true << "escape";
    QTest::newRow("opened window, Escape") << "opened" << false << "escape";
    QTest::newRow("opened window, the page's exit") << "opened" << false << "page";
}

void TestBrowserTools::fullScreen() {
    QFETCH(QString, window);
    QFETCH(bool, maximised);
    QFETCH(QString, exit);
    QWebEngineView* view = Browser(window, FPages->Url("/fullscreen"));
    QVERIFY(view);
    QWidget* top = view->window();
    if (maximised) {
        top->showMaximized();
        QTRY_VERIFY(top->isMaximized());
    } else {
        // A fixed place and size, unlike those of a full screen, make it plain later whether the
        // old geometry came back.
        top->setGeometry(QRect(40, 50, 700, 500));
        QTRY_COMPARE(top->geometry(), QRect(40, 50, 700, 500));
    }
    QTest::qWait(200);
    const QRect geometry = top->geometry();
    // WindowActive is masked out here and in the comparison below, because activation can change
    // on the way without the window being restored wrongly.
    const Qt::WindowStates state = top->windowState() & ~Qt::WindowActive;
    const QRect viewGeometry = view->geometry();
    auto* frame = qobject_cast<QFrame*>(view->parentWidget());
    // The frame's shape is compared at the end only if the view's parent is a QFrame; -1 stands
    // for no frame.
    const int frameShape = frame ? frame->frameShape() : -1;
    TBrowserFullScreen& fullScreen = ToolsOf(view)->FullScreen();

    // A page may go full screen only after a user's action, so the request comes from a real click
    // on the button and not from Js().
    QTest::mouseClick(view->focusProxy(), Qt::LeftButton, {}, view->focusProxy()->rect().center());
    QTRY_VERIFY(fullScreen.Active());
    // The three sides are checked in turn: the browser's own state, the page's promise, and the
    // window itself.
    QTRY_COMPARE(Js(view->page(), QStringLiteral("window.granted === true")), QVariant(true));
    QTRY_VERIFY(top->isFullScreen());
    QTRY_COMPARE(top->geometry(), top->screen()->geometry());
    // Nothing but the page: no bars, no frame.
    QTRY_COMPARE(view->mapTo(top, QPoint(0, 0)), QPoint(0, 0));
    QTRY_COMPARE(view->size(), top->size());
    for (auto* bar : top->findChildren<QToolBar*>())
        QVERIFY(!bar->isVisible());
    for (auto* bar : top->findChildren<QStatusBar*>())
        QVERIFY(!bar->isVisible());

    // Goes to the focused widget, so it tests that Escape leaves full screen wherever the focus
    // has gone in the meantime.
    if (exit == QLatin1String("escape"))
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    else
        Js(view->page(), QStringLiteral("document.exitFullscreen()"));
    QTRY_VERIFY(!fullScreen.Active());
    // The page must learn of the end as well, even when Escape and not its own script brought it
    // about.
    QTRY_COMPARE(Js(view->page(), QStringLiteral("document.fullscreenElement === null")),
                 QVariant(true));
    QTRY_VERIFY(!top->isFullScreen());
    // The window system restores the geometry in its own time, so it is polled. The state and the
    // frame are compared after that.
    QTRY_COMPARE(top->geometry(), geometry);
    QCOMPARE(top->windowState() & ~Qt::WindowActive, state);
    QTRY_COMPARE(view->geometry(), viewGeometry);
    if (frame)
        QCOMPARE(int(frame->frameShape()), frameShape);
    // The main window's two bars must be visible again and at their full heights, 41 and 21.
    if (window == QLatin1String("main")) {
        QVERIFY(FMain->findChild<QToolBar*>(QStringLiteral("bsSkinToolBar1"))->isVisible());
        QCOMPARE(FMain->findChild<QToolBar*>(QStringLiteral("bsSkinToolBar1"))->height(), 41);
        QVERIFY(FMain->findChild<QStatusBar*>(QStringLiteral("bsSkinStatusBar1"))->isVisible());
        QCOMPARE(FMain->findChild<QStatusBar*>(QStringLiteral("bsSkinStatusBar1"))->height(), 21);
    }
    // Escape is the page's key again.
    Js(view->page(), QStringLiteral("window.escapes = 0; document.addEventListener('keydown', "
                                    "e => { if (e.key === 'Escape') ++window.escapes; })"));
    // Exactly one keydown must reach the page: 0 would mean that the browser still catches Escape
    // after full screen has ended.
    QTest::keyClick(view->focusProxy(), Qt::Key_Escape);
    QTRY_COMPARE(Js(view->page(), QStringLiteral("window.escapes")).toInt(), 1);
}

void TestBrowserTools::inlinePdf_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QByteArray>("page");
    QTest::newRow("a link to a PDF") << "main" << QByteArray("/link");
    QTest::newRow("an iframe of a PDF") << "main" << QByteArray("/iframe");
    QTest::newRow("an embed of a PDF") << "main" << QByteArray("/embed");
    QTest::newRow("an embed in an opened window") << "opened" << QByteArray("/embed");
}

void TestBrowserTools::inlinePdf() {
    QFETCH(QString, window);
    QFETCH(QByteArray, page);
    int downloads = 0;
    QWebEngineView* view = Browser(window, FPages->Url(page.constData()));
    QVERIFY(view);
    // A PDF that is not shown in the page would arrive here as a download.
    connect(view->page()->profile(), &QWebEngineProfile::downloadRequested, this,
            [&downloads](QWebEngineDownloadRequest*) { ++downloads; });
    if (page == "/link") {
        // The link is a block 600 pixels high that starts at the top left of a page without
        // margins, so the point (20, 10) lies on it.
        QTest::mouseClick(view->focusProxy(), Qt::LeftButton, {}, QPoint(20, 10));
        QTRY_COMPARE_WITH_TIMEOUT(view->url(), FPages->Url("/doc.pdf"), 15000);
    }
    // The viewer draws the document on its grey ground, in the page.
    const QPoint inside(view->width() / 2, 300);
    QTRY_VERIFY_WITH_TIMEOUT(ViewerGreyAt(view, QPoint(5, 300)) || ViewerGreyAt(view, inside),
                             15000);
    // Leaves time for a late download or a second request to turn up before both are counted.
    QTest::qWait(500);
    QCOMPARE(downloads, 0);
    QCOMPARE(FPages->Hits.value("/doc.pdf"), 1);
    // Following the link moves the view to the document; with an iframe or an embed the view stays
    // on the page around it.
    QCOMPARE(view->url(), page == "/link" ? FPages->Url("/doc.pdf") : FPages->Url(page));
}

void TestBrowserTools::printing_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("how");
    QTest::newRow("main window, Ctrl+P") << "main"
                                         << "ctrl+p";
    QTest::newRow("main window, window.print()") << "main"
                                                 << "script";
    QTest::newRow("opened window, Ctrl+P") << "opened"
                                           << "ctrl+p";
}

void TestBrowserTools::printing() {
    QFETCH(QString, window);
    QFETCH(QString, how);
    QWebEngineView* view = Browser(window, FPages->Url("/text"));
    QVERIFY(view);
    TBrowserPrint& print = ToolsOf(view)->Printing();
    QVERIFY(!print.Dialog());
    if (how == QLatin1String("ctrl+p"))
        QTest::keyClick(view->focusProxy(), Qt::Key_P, Qt::ControlModifier);
    else
        Js(view->page(), QStringLiteral("window.print()"));
    // The dialog appears some time after the key or the script, so its pointer is tested before
    // use on each poll.
    QTRY_VERIFY(print.Dialog() && print.Dialog()->isVisible());
    QPrintDialog* dialog = print.Dialog();
    // Window-modal and parented to the view's window: it holds that window alone.
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    QCOMPARE(dialog->parentWidget(), view->window());
    // The page goes on meanwhile.
    QCOMPARE(Js(view->page(), QStringLiteral("6 * 7")), QVariant(42));
    // A second request brings up the same dialog.
    print.Print();
    QCOMPARE(print.Dialog(), dialog);

    // To a PDF file (the last entry of the printers).
    QTemporaryDir out;
    const QString file = out.filePath(QStringLiteral("page.pdf"));
    auto* printers = dialog->findChild<QComboBox*>(QStringLiteral("printers"));
    QVERIFY(printers);
    // The entry is taken by its position, and choosing it comes before the file name is set, so
    // that the name given here is the one that stays.
    printers->setCurrentIndex(printers->count() - 1);
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("filename"));
    QVERIFY(name);
    name->setText(file);
    // Stays false if the signal reports a failure, in which case the wait below runs out after 20
    // s.
    bool printed = false;
    connect(&print, &TBrowserPrint::Printed, this, [&printed](bool success) { printed = success; });
    dialog->accept();
    QTRY_VERIFY_WITH_TIMEOUT(printed, 20000);
    QFile pdf(file);
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    // A PDF begins with these five bytes. The size check after it rules out a file that holds
    // little more than a header.
    QVERIFY(pdf.read(5) == "%PDF-");
    QVERIFY(pdf.size() > 1000);
    QVERIFY(!print.Printing());
    // Cancelled, nothing is printed.
    view->window()->activateWindow();
    // The dialog had the activation; the window needs it back before the next key press.
    QVERIFY(QTest::qWaitForWindowActive(view->window()));
    QTest::keyClick(view->focusProxy(), Qt::Key_P, Qt::ControlModifier);
    QTRY_VERIFY(print.Dialog() && print.Dialog()->isVisible());
    print.Dialog()->reject();
    QTRY_VERIFY(!print.Dialog());
    QVERIFY(!print.Printing());
}

void TestBrowserTools::pageQuietAfterCancels_data() {
    QTest::addColumn<int>("cancels");
    QTest::addColumn<qint64>("quietMs");
    // The quiet time doubles from 2000 ms: 2 cancels give 4000, and 5 give 2000 * 16 = 32000, the
    // limit. The row with 40 shows that it neither grows beyond that nor overflows.
    QTest::newRow("none cancelled") << 0 << qint64(0);
    QTest::newRow("one") << 1 << qint64(2000);
    QTest::newRow("two") << 2 << qint64(4000);
    QTest::newRow("five: the longest") << 5 << qint64(32000);
    QTest::newRow("many stay at the longest") << 40 << qint64(32000);
}

void TestBrowserTools::pageQuietAfterCancels() {
    QFETCH(int, cancels);
    QFETCH(qint64, quietMs);
    QCOMPARE(TBrowserPrint::PageQuietMs(cancels), quietMs);
}

// A page calling print() all the time: once the learner cancels, the window is free for the
// quiet time, which grows; the learner's Ctrl+P still opens the dialog at once.
void TestBrowserTools::pagePrintLoopLetsTheWindowGo() {
    QWebEngineView* view = Browser(QStringLiteral("main"), FPages->Url("/text"));
    QVERIFY(view);
    TBrowserPrint& print = ToolsOf(view)->Printing();
    // The page asks every 50 ms for the rest of the test, so the end of a quiet time shows almost
    // at once. The ", 1" gives the script a plain value to return.
    Js(view->page(), QStringLiteral("setInterval(() => window.print(), 50), 1"));
    QTRY_VERIFY(print.Dialog() && print.Dialog()->isVisible());
    print.Dialog()->reject();
    QTRY_VERIFY(!print.Dialog());
    // 1.5 s lies within the 2 s that follow a first cancel, so about thirty calls of print() must
    // have had no effect by then.
    QTest::qWait(1500);
    QVERIFY2(!print.Dialog(), "the page's dialog came back at once after a cancel");
    // After 2 s it may ask again; cancelled a second time, it waits 4 s.
    QTRY_VERIFY_WITH_TIMEOUT(print.Dialog() && print.Dialog()->isVisible(), 3000);
    print.Dialog()->reject();
    QTRY_VERIFY(!print.Dialog());
    // 3.3 s is more than the first quiet time and less than the second, so this fails if the time
    // did not grow from 2 s to 4 s.
    QTest::qWait(3300);
    QVERIFY(!print.Dialog());
    // The learner's own print is not held back, and its cancel does not count.
    view->window()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(view->window()));
    QTest::keyClick(view->focusProxy(), Qt::Key_P, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(print.Dialog() && print.Dialog()->isVisible(), 2000);
    print.Dialog()->reject();
    QTRY_VERIFY(!print.Dialog());
    // Less than a second of the 4 s is left here, so the page's dialog is due within the 3 s
    // allowed. Had the learner's cancel counted as a third, the quiet time would have grown
    // further and this wait would run out.
    QTRY_VERIFY_WITH_TIMEOUT(print.Dialog() && print.Dialog()->isVisible(), 3000);
    print.Dialog()->reject();
}

void TestBrowserTools::accessibleNameIsTheTitle() {
    // Both windows are tested in one run, so the second pass reuses the main window to load the
    // opener page.
    for (const char* which : {"main", "opened"}) {
        QWebEngineView* view = Browser(QLatin1String(which), FPages->Url("/text"));
        QVERIFY(view);
        // Fetched once and used for both pages: the name has to follow the title, not keep the
        // value it had when the interface was made.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(view);
        QVERIFY(accessible);
        QTRY_COMPARE(accessible->text(QAccessible::Name), QStringLiteral("第一页"));
        view->setUrl(FPages->Url("/second"));
        QTRY_COMPARE(accessible->text(QAccessible::Name), QStringLiteral("第二页"));
    }
}

void TestBrowserTools::uploadDialogStartsInTheDownloadFolder_data() {
    QTest::addColumn<QString>("userDirs"); // XDG_DOWNLOAD_DIR under home; empty: no file
    QTest::addColumn<bool>("downloadsExists");
    QTest::addColumn<QString>("start"); // under home
    // A folder name outside ASCII also tests that the file is read as UTF-8.
    QTest::newRow("user-dirs.dirs") << "下载" << true << "下载";
    QTest::newRow("~/Downloads") << "" << true << "Downloads";
    QTest::newRow("no download folder: home") << "" << false << "";
}

void TestBrowserTools::uploadDialogStartsInTheDownloadFolder() {
    QFETCH(QString, userDirs);
    QFETCH(bool, downloadsExists);
    QFETCH(QString, start);
    QTemporaryDir home;
    // The guard below puts both variables back on each way out, also when a QVERIFY returns early.
    // main() has set them, so there is a value to restore.
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    // init() has already created the main window at this point, so the test passes only if the
    // folder is looked up later than that.
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", savedHome);
        qputenv("XDG_CONFIG_HOME", savedConfig);
    });
    QDir(home.path()).mkpath(QStringLiteral(".config"));
    if (!userDirs.isEmpty()) {
        QFile dirs(home.filePath(QStringLiteral(".config/user-dirs.dirs")));
        QVERIFY(dirs.open(QIODevice::WriteOnly));
        // For the first row this writes XDG_DOWNLOAD_DIR="$HOME/下载", with $HOME left for the
        // reader of the file to resolve.
        dirs.write("XDG_DOWNLOAD_DIR=\"$HOME/" + userDirs.toUtf8() + "\"\n");
    }
    const QString downloads =
        home.filePath(userDirs.isEmpty() ? QStringLiteral("Downloads") : userDirs);
    if (downloadsExists)
        QVERIFY(QDir().mkpath(downloads));
    // The file lies in the folder where the dialog is expected to start, which is the home folder
    // itself in the last row.
    const QString file = QDir(downloadsExists ? downloads : home.path()).filePath("answer.txt");
    QFile answer(file);
    QVERIFY(answer.open(QIODevice::WriteOnly));
    answer.write("42");
    answer.close();

    QWebEngineView* view = Browser(QStringLiteral("main"), FPages->Url("/upload"));
    QVERIFY(view);
    QString startedIn;
    // A timer handles the dialog because it also fires inside an event loop that the dialog may
    // run, while the test function is still waiting further down.
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // Stopped before anything else, so that the same dialog is not handled twice.
        poll.stop();

        // Read before a name is entered, since a full path in the name box could change the
        // dialog's folder.
        startedIn = dialog->directory().absolutePath();
        // What the learner types into the dialog's name box.
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(file);
        // done() is protected in QFileDialog but public in QDialog, hence the cast. The function
        // is virtual, so the file dialog's own version still runs and takes the name.
        static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
    });
    poll.start(100);
    QTest::mouseClick(view->focusProxy(), Qt::LeftButton, {}, view->focusProxy()->rect().center());
    QTRY_VERIFY_WITH_TIMEOUT(!startedIn.isEmpty(), 15000);
    // An empty "start" means home itself; "Downloads" means that folder under home.
    QCOMPARE(startedIn, start.isEmpty() ? home.path() : home.filePath(start));
    // The choice must get back to the page: its input now holds one file with this name.
    QTRY_COMPARE(
        Js(view->page(), QStringLiteral("document.getElementById('f').files.length ? "
                                        "document.getElementById('f').files[0].name : ''")),
        QVariant(QStringLiteral("answer.txt")));
}

// The upload dialog waits over the page's window only: another window of the program (the tray
// menu's, a dialog's) takes a click meanwhile, and the program's end closes it with no file.
void TestBrowserTools::uploadDialogHoldsOnlyItsWindow() {
    QWebEngineView* view = Browser(QStringLiteral("main"), FPages->Url("/upload"));
    QVERIFY(view);
    // Has no parent, so it is a top-level window of its own and not part of the page's window.
    QPushButton other(QStringLiteral("退出"));
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    QSignalSpy clicked(&other, &QPushButton::clicked);
    // Turns null if the dialog is deleted on closing, which the last wait accepts just like a
    // hidden one.
    QPointer<QFileDialog> seen;
    Qt::WindowModality modality = Qt::NonModal;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        // Looks for a visible file dialog among the top-level windows, whatever its modality,
        // since the modality is what is being tested.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) {
                poll.stop();
                seen = dialog;
                modality = dialog->windowModality();
                // Clicked from within the poll, so that the dialog is certainly still open at that
                // moment.
                QTest::mouseClick(&other, Qt::LeftButton);
                // As the program's end does, with the dialog still open.
                QTimer::singleShot(100, this, [] { emit TModalWait::Instance().Ending(); });
                // Not closed by then: the test goes on to say so.
                QTimer::singleShot(3000, dialog, [dialog] { dialog->reject(); });
                return;
            }
    });
    poll.start(100);
    QTest::mouseClick(view->focusProxy(), Qt::LeftButton, {}, view->focusProxy()->rect().center());
    // The poll stops only after it has found a dialog, so the values compared below have been
    // filled in.
    QTRY_VERIFY_WITH_TIMEOUT(!poll.isActive(), 15000);
    QCOMPARE(modality, Qt::WindowModal);
    QCOMPARE(clicked.count(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!seen || !seen->isVisible(), 2000);
    // Closed by the program's end, the dialog must leave the page's input empty.
    QCOMPARE(Js(view->page(), QStringLiteral("document.getElementById('f').files.length")),
             QVariant(0));
}

// Written out instead of using a QTEST_MAIN macro, because the attribute and the environment must
// be set before the application object exists.
int main(int argc, char** argv) {
    // Qt WebEngine needs shared OpenGL contexts, and the attribute has an effect only before the
    // application is created.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The settings, the profile and the learner's folders: in a scratch folder.
    QTemporaryDir scratch;
    // Each variable points to a folder of its own name, for example HOME to the folder HOME inside
    // scratch. The scratch folder is declared before the application, so it is removed after it.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "HOME"})
        qputenv(name, QFile::encodeName(scratch.filePath(QLatin1String(name))));
    QApplication app(argc, argv);
    TestBrowserTools test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_browsertools.moc"
