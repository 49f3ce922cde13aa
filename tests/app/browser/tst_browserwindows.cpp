#include "app/BrowserPage.h"
#include "app/PageDialogs.h"
#include "app/PopupLimit.h"

#include "tests/support/RawHttpServer.h"
#include "tests/support/UrlRecorder.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <algorithm>

namespace {

QList<TBrowserWindow*> BrowserWindows() {
    QList<TBrowserWindow*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<TBrowserWindow*>(widget))
            windows << window;
    return windows;
}

int ShownBrowserWindows() {
    int shown = 0;
    for (TBrowserWindow* window : BrowserWindows())
        shown += window->isVisible() ? 1 : 0;
    return shown;
}

// A page whose whole area is one button that runs `script` when clicked; `onLoad` runs at once.
QByteArray ClickPage(const QByteArray& script, const QByteArray& onLoad = {}) {
    return "<html><body style='margin:0'><button id='b' style='width:100vw;height:100vh' "
           "onclick=\"" +
           script + "\">go</button><script>" + onLoad + "</script></body></html>";
}

const QByteArray OpenAndWrite = "var w = window.open('about:blank', 'z');"
                                "w.document.write('<b>x</b>');";

} // namespace

// The browser's page against hostile pages, with the real engine: windows a page opens and
// writes into, windows it opens without the learner, links to the desktop's other handlers.
class TestBrowserWindows : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void writtenWindowLeavesTheProgramRunning_data();
    void writtenWindowLeavesTheProgramRunning();
    void openedWindowWorks();
    void restlessTitleIsFollowedCalmly();
    void windowsOnlyFromAClickAndFew_data();
    void windowsOnlyFromAClickAndFew();
    void linksReachOnlyTheWeb_data();
    void linksReachOnlyTheWeb();
    void mailLinkAsksFirst();
    void alertLoopLeavesTheProgramUsable();
    void leavingQuestionIsThePagesDialog_data();
    void leavingQuestionIsThePagesDialog();

private:
    void Load(const QByteArray& body);
    void ClickPageAt(QPoint at = {});

    TRawHttpServer FServer;
    QWebEngineProfile* FProfile = nullptr;
    QWebEngineView* FView = nullptr;
    TBrowserPage* FPage = nullptr;
    TUrlRecorder FOpened;
};

void TestBrowserWindows::initTestCase() {
    for (const char* scheme : {"mailto", "smb", "ssh", "apt", "ftp", "vostrel-test", "file"})
        QDesktopServices::setUrlHandler(QLatin1String(scheme), &FOpened, "Open");
    FProfile = new QWebEngineProfile;
    FView = new QWebEngineView;
    FPage = new TBrowserPage(FProfile, FView);
    FView->setPage(FPage);
    FView->resize(800, 600);
    FView->show();
    QVERIFY(QTest::qWaitForWindowExposed(FView));
    TRawHttpServer::TAnswer next;
    next.ContentType = "text/html; charset=utf-8";
    next.Body = "<html><head><title>next</title></head><body>next</body></html>";
    FServer.Route("/next", next);
}

void TestBrowserWindows::cleanup() {
    for (TBrowserWindow* window : BrowserWindows())
        delete window;
    FOpened.Urls.clear();
}

void TestBrowserWindows::cleanupTestCase() {
    delete FView;
    delete FProfile;
}

void TestBrowserWindows::Load(const QByteArray& body) {
    TRawHttpServer::TAnswer page;
    page.ContentType = "text/html; charset=utf-8";
    page.Body = body;
    static int serial = 0;
    const QByteArray path = "/page" + QByteArray::number(++serial);
    FServer.Route(path, page);
    QSignalSpy loaded(FPage, &QWebEnginePage::loadFinished);
    FPage->load(QUrl(FServer.Url(QString::fromLatin1(path))));
    QVERIFY(loaded.wait(20000));
    QVERIFY(loaded.first().first().toBool());
    // The first paint of the new document, before the clicks.
    QTest::qWait(300);
}

void TestBrowserWindows::ClickPageAt(QPoint at) {
    QWidget* input = FView->focusProxy();
    QVERIFY(input);
    if (at.isNull())
        at = input->rect().center();
    QTest::mouseClick(input, Qt::LeftButton, {}, at);
}

// The engine died when the empty first document of a window a page opened was written into and
// the window then changed its size: the window stays unseen until it holds a document of the
// web, and the program goes on.
void TestBrowserWindows::writtenWindowLeavesTheProgramRunning_data() {
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<bool>("shown");
    QTest::newRow("written at once") << OpenAndWrite << false;
    QTest::newRow("written a second later")
        << QByteArray("var w = window.open('about:blank', 'z');"
                      "setTimeout(function() { w.document.write('<b>x</b>'); }, 1000);")
        << false;
    QTest::newRow("written into the first document of an address")
        << QByteArray("var w = window.open('/next', 'z'); w.document.write('<b>x</b>');") << false;
    QTest::newRow("written, then sent to an address")
        << QByteArray(OpenAndWrite + "setTimeout(function() { w.location = '/next'; }, 500);")
        << true;
}

void TestBrowserWindows::writtenWindowLeavesTheProgramRunning() {
    QFETCH(QByteArray, script);
    QFETCH(bool, shown);
    Load(ClickPage(script));
    ClickPageAt();
    QTRY_COMPARE_WITH_TIMEOUT(BrowserWindows().size(), 1, 5000);
    QTest::qWait(2500);
    QCOMPARE(ShownBrowserWindows(), shown ? 1 : 0);
    // The sizes change as the learner would change them; the main page too.
    TBrowserWindow* window = BrowserWindows().value(0);
    QVERIFY(window);
    window->resize(640, 480);
    FView->resize(900, 650);
    QTest::qWait(1000);
    window->resize(700, 500);
    FView->resize(800, 600);
    QTest::qWait(1000);
    if (shown)
        QCOMPARE(window->Page()->url().path(), QStringLiteral("/next"));
    // The main page still answers.
    QSignalSpy title(FPage, &QWebEnginePage::titleChanged);
    FPage->runJavaScript(QStringLiteral("document.title = 'alive'"));
    QVERIFY(title.wait(5000));
}

// A window opened from a click on a link holds the page, outside the main window, and lives on
// through a change of size and its close.
void TestBrowserWindows::openedWindowWorks() {
    Load("<html><body style='margin:0'><a href='/next' target='_blank' "
         "style='display:block;width:100vw;height:100vh'>next</a></body></html>");
    ClickPageAt();
    QTRY_COMPARE_WITH_TIMEOUT(ShownBrowserWindows(), 1, 10000);
    TBrowserWindow* window = BrowserWindows().value(0);
    QTRY_COMPARE_WITH_TIMEOUT(window->windowTitle(), QStringLiteral("next"), 5000);
    QVERIFY(window != FView->window());
    window->resize(500, 400);
    QTest::qWait(800);
    window->resize(900, 700);
    QTest::qWait(800);
    QCOMPARE(window->Page()->url().path(), QStringLiteral("/next"));
    QPointer<TBrowserWindow> gone = window;
    window->close();
    QTRY_VERIFY_WITH_TIMEOUT(gone.isNull(), 5000);
}

// A window whose page changes its title all the time, and to a huge one: the window's title
// follows a few times a second, cut short, and ends as the page's last.
void TestBrowserWindows::restlessTitleIsFollowedCalmly() {
    TRawHttpServer::TAnswer restless;
    restless.ContentType = "text/html; charset=utf-8";
    restless.Body = "<html><head><title>t</title></head><body><script>"
                    "document.title = 'T'.repeat(2000000); var i = 0;"
                    "var timer = setInterval(function() { for (var k = 0; k < 50; ++k)"
                    " document.title = 'title ' + (i++) + ' ' + 'x'.repeat(i % 5000);"
                    " if (i >= 20000) { clearInterval(timer); document.title = 'calm'; } }, 1);"
                    "</script></body></html>";
    FServer.Route("/restless", restless);
    Load("<html><body style='margin:0'><a href='/restless' target='_blank' "
         "style='display:block;width:100vw;height:100vh'>next</a></body></html>");
    ClickPageAt();
    QTRY_COMPARE_WITH_TIMEOUT(BrowserWindows().size(), 1, 10000);
    TBrowserWindow* window = BrowserWindows().value(0);
    int changes = 0;
    int longest = 0;
    connect(window, &QWidget::windowTitleChanged, this, [&](const QString& title) {
        ++changes;
        longest = std::max(longest, int(title.size()));
    });
    QElapsedTimer clock;
    clock.start();
    QTRY_COMPARE_WITH_TIMEOUT(window->windowTitle(), QStringLiteral("calm"), 30000);
    const qint64 ms = clock.elapsed();
    QVERIFY2(changes <= ms / TBrowserWindow::TitleMs + 2,
             qPrintable(QStringLiteral("%1 title changes in %2 ms").arg(changes).arg(ms)));
    QVERIFY(longest <= TBrowserWindow::MaxTitle);
}

void TestBrowserWindows::windowsOnlyFromAClickAndFew_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<int>("windows");
    const QByteArray thirty = "for (var i = 0; i < 30; ++i) window.open('/next', 'w' + i);";
    QTest::newRow("thirty as it loads") << ClickPage("", thirty) << 0 << 0;
    QTest::newRow("thirty from a timer")
        << ClickPage("", "setTimeout(function() {" + thirty + "}, 300);") << 0 << 0;
    // The engine itself gives one click one window.
    QTest::newRow("thirty from one click") << ClickPage(thirty) << 1 << 1;
    QTest::newRow("one from a click") << ClickPage("window.open('/next', 'one');") << 1 << 1;
    QTest::newRow("one from each of six clicks")
        << ClickPage("window.open('/next', 'w' + Math.random());") << 6 << TPopupLimit::MaxWindows;
}

void TestBrowserWindows::windowsOnlyFromAClickAndFew() {
    QFETCH(QByteArray, body);
    QFETCH(int, clicks);
    QFETCH(int, windows);
    Load(body);
    for (int i = 0; i < clicks; ++i) {
        ClickPageAt();
        QTest::qWait(300);
    }
    QTest::qWait(3000);
    QCOMPARE(BrowserWindows().size(), windows);
    QTRY_COMPARE_WITH_TIMEOUT(ShownBrowserWindows(), windows, 10000);
}

// Links of other schemes, clicked, reach no handler of the desktop's, nor does a script link
// that sets such an address, nor one in a frame; the page stays where it is.
void TestBrowserWindows::linksReachOnlyTheWeb_data() {
    QTest::addColumn<QByteArray>("href");
    QTest::newRow("share") << QByteArray("smb://attacker.example/share");
    QTest::newRow("shell") << QByteArray("ssh://attacker.example");
    QTest::newRow("package tool") << QByteArray("apt:evil-package");
    QTest::newRow("ftp") << QByteArray("ftp://attacker.example/file");
    QTest::newRow("custom") << QByteArray("vostrel-test://run");
    QTest::newRow("local file") << QByteArray("file:///etc/passwd");
    QTest::newRow("script sets a share")
        << QByteArray("javascript:location='smb://attacker.example/share'");
    QTest::newRow("script sets a mail address")
        << QByteArray("javascript:location='mailto:a@attacker.example'");
    QTest::newRow("in a new window") << QByteArray("smb://attacker.example/x' target='_blank");
}

void TestBrowserWindows::linksReachOnlyTheWeb() {
    QFETCH(QByteArray, href);
    Load("<html><body style='margin:0'><a href='" + href +
         "' style='display:block;width:100vw;height:100vh'>link</a></body></html>");
    const QUrl before = FPage->url();
    ClickPageAt();
    QTest::qWait(2000);
    QCOMPARE(FOpened.Urls, QList<QUrl>());
    QCOMPARE(FPage->url(), before);
    // A script link the learner clicked that sets a mail address may ask, as a mail link does;
    // nothing else asks.
    if (QMessageBox* question = FPage->MailQuestion()) {
        QVERIFY(href.contains("mailto:"));
        QTest::mouseClick(question->findChild<QPushButton*>(QStringLiteral("MailCancel")),
                          Qt::LeftButton);
        QTest::qWait(500);
        QCOMPARE(FOpened.Urls, QList<QUrl>());
    }
    QCOMPARE(ShownBrowserWindows(), 0);
}

// A mail link the learner clicks asks first, naming the address; 取消 sends nothing, 打开 hands
// the address to the desktop's mail program.
void TestBrowserWindows::mailLinkAsksFirst() {
    Load("<html><body style='margin:0'><a href='mailto:teacher@site.example?subject=hi' "
         "style='display:block;width:100vw;height:100vh'>mail</a></body></html>");
    ClickPageAt();
    QTRY_VERIFY_WITH_TIMEOUT(FPage->MailQuestion(), 5000);
    QMessageBox* box = FPage->MailQuestion();
    QVERIFY(box->text().contains(QStringLiteral("teacher@site.example")));
    QVERIFY(!box->isModal());
    QCOMPARE(FOpened.Urls, QList<QUrl>());
    QTest::mouseClick(box->findChild<QPushButton*>(QStringLiteral("MailCancel")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!FPage->MailQuestion(), 5000);
    QTest::qWait(500);
    QCOMPARE(FOpened.Urls, QList<QUrl>());

    ClickPageAt();
    QTRY_VERIFY_WITH_TIMEOUT(FPage->MailQuestion(), 5000);
    QTest::mouseClick(FPage->MailQuestion()->findChild<QPushButton*>(QStringLiteral("MailOpen")),
                      Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(FOpened.Urls.size(), 1, 5000);
    QCOMPARE(FOpened.Urls.first(), QUrl(QStringLiteral("mailto:teacher@site.example?subject=hi")));
}

// A page that calls alert() again from each alert's OK: the rest of the program takes clicks
// meanwhile, and once the learner stops the page's dialogs the page goes on.
void TestBrowserWindows::alertLoopLeavesTheProgramUsable() {
    QPushButton other(QStringLiteral("退出"));
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    QSignalSpy clicked(&other, &QPushButton::clicked);
    int answered = 0;
    bool usable = true;
    // The page's script waits inside the dialog: it is answered from the event loop.
    const auto connection =
        connect(&FPage->Dialogs(), &TPageDialogs::DialogShown, this, [&](QDialog* dialog) {
            QTimer::singleShot(50, dialog, [&, dialog] {
                usable = usable && QApplication::activeModalWidget() == nullptr;
                QTest::mouseClick(&other, Qt::LeftButton);
                ++answered;
                if (answered == 5)
                    if (auto* stop =
                            dialog->findChild<QCheckBox*>(QStringLiteral("PageDialogStop")))
                        stop->setChecked(true);
                QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("PageDialogOk")),
                                  Qt::LeftButton);
            });
        });
    Load(ClickPage("", "var n = 0; function again() { n++; alert('again ' + n); "
                       "if (n < 50) again(); else document.title = 'done ' + n; }"
                       "setTimeout(again, 100);"));
    // Stopped after the fifth: the rest of the loop runs through without a dialog.
    QTRY_COMPARE_WITH_TIMEOUT(FPage->title(), QStringLiteral("done 50"), 20000);
    disconnect(connection);
    QCOMPARE(answered, 5);
    QVERIFY(usable);
    QCOMPARE(clicked.count(), 5);
}

// The question before leaving a page that asks for it is a dialog of the page's too (not a
// modal box of the application's), and its answer decides whether the page is left.
void TestBrowserWindows::leavingQuestionIsThePagesDialog_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("left");
    QTest::newRow("stay") << "PageDialogCancel" << false;
    QTest::newRow("leave") << "PageDialogOk" << true;
}

void TestBrowserWindows::leavingQuestionIsThePagesDialog() {
    QFETCH(QString, button);
    QFETCH(bool, left);
    Load(ClickPage("document.title = 'clicked';",
                   "window.ask = true; window.addEventListener('beforeunload', function(e) {"
                   " if (window.ask) { e.preventDefault(); e.returnValue = 'x'; } });"));
    // The engine asks only for a page the learner has used.
    ClickPageAt();
    QTRY_COMPARE_WITH_TIMEOUT(FPage->title(), QStringLiteral("clicked"), 5000);
    bool modal = true;
    int shown = 0;
    const auto connection =
        connect(&FPage->Dialogs(), &TPageDialogs::DialogShown, this, [&](QDialog* dialog) {
            ++shown;
            QTimer::singleShot(50, dialog, [&, dialog] {
                modal = QApplication::activeModalWidget() != nullptr;
                QTest::mouseClick(dialog->findChild<QPushButton*>(button), Qt::LeftButton);
            });
        });
    const QUrl before = FPage->url();
    FPage->load(QUrl(FServer.Url(QStringLiteral("/next"))));
    QTRY_COMPARE_WITH_TIMEOUT(shown, 1, 10000);
    QTest::qWait(2000);
    disconnect(connection);
    QVERIFY(!modal);
    QCOMPARE(FPage->url().path() == QLatin1String("/next"), left);
    if (!left) {
        QCOMPARE(FPage->url(), before);
        // The next test's page may load without a question.
        QSignalSpy done(FPage, &QWebEnginePage::titleChanged);
        FPage->runJavaScript(QStringLiteral("window.ask = false; document.title = 'let go';"));
        QVERIFY(done.wait(5000));
    }
}

QTEST_MAIN(TestBrowserWindows)
#include "tst_browserwindows.moc"
