/*
 * Lets a real page ask for notifications, microphone, camera and location, and checks the question
 * shown, the answer the page gets and what is remembered. The page stores each outcome in
 * window.results, which Ask sets off and Result reads back. One profile and one
 * TBrowserPermissions serve the whole run, while init and cleanup give each test and each data row
 * a new host widget, page and origin. The new origin matters because answers are remembered per
 * site: without it, one row's answer would settle the next row's request with no question.
 */
#include "app/BrowserPage.h"
#include "app/BrowserPermissions.h"

#include "tests/support/RawHttpServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <memory>

namespace {

// Each request reports how it settled in results[name]: "granted", "denied", an error's name.
const QByteArray PermissionPage = R"(<!doctype html><meta charset="utf-8"><title>权限</title>
<script>
window.results = {};
function done(name, value) { window.results[name] = String(value); }
function media(name, constraints) {
  navigator.mediaDevices.getUserMedia(constraints).then(
    s => { s.getTracks().forEach(t => t.stop()); done(name, 'granted'); },
    e => done(name, e.name));
}
function ask(name) {
  if (name == 'notifications')
    Notification.requestPermission().then(r => done(name, r));
  else if (name == 'microphone') media(name, {audio: true});
  else if (name == 'camera') media(name, {video: true});
  else if (name == 'both') media(name, {audio: true, video: true});
  else if (name == 'location')
    navigator.geolocation.getCurrentPosition(p => done(name, 'granted'),
      e => done(name, e.code == 1 ? 'denied' : 'unavailable'));
}
// What the page's permission state says, where the request's own answer depends on more (a
// position source of the desktop's).
function state(name) {
  navigator.permissions.query({name: name}).then(s => done('state', s.state));
}
function notify() {
  const n = new Notification('新课提醒', {body: '第一章已更新'});
  n.onclick = () => done('clicked', 'yes');
  n.onshow = () => done('shown', 'yes');
}
</script>)";

} // namespace

// initTestCase and cleanupTestCase run once, init and cleanup around each test function and each
// of its data rows. FProfile and FPermissions therefore outlive every FPage.
class TestBrowserPermissions : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void requestsSettle_data();
    void requestsSettle();
    void neverGrantedIsRefusedAtOnce();
    void manyRequestsAskOnceEach();
    void pageGoneWhileAsked();
    void grantedNotificationIsANotice();

private:
    // Loads the page from a server of its own: a new origin, which nothing was answered for.
    void LoadFreshOrigin(QWebEnginePage* page);
    QString Result(QWebEnginePage* page, const QString& name);
    void Ask(QWebEnginePage* page, const QString& name);

    QWebEngineProfile* FProfile = nullptr;
    TBrowserPermissions* FPermissions = nullptr;
    QWidget* FHost = nullptr;
    TBrowserPage* FPage = nullptr;
    // Held by pointer so that LoadFreshOrigin can replace it; just the latest server is alive.
    std::unique_ptr<TRawHttpServer> FServer;
    QStringList FNotices;
    std::function<void()> FLastClick;
};

void TestBrowserPermissions::initTestCase() {
    FProfile = new QWebEngineProfile(this);
    FPermissions = new TBrowserPermissions(
        FProfile, [this](const QString& title, const QString& text, std::function<void()> clicked) {
            FNotices << title + u'|' + text;
            FLastClick = std::move(clicked);
        });
    // The permissions object must be reachable from the profile alone, and be this very one.
    QCOMPARE(TBrowserPermissions::Of(FProfile), FPermissions);
}

void TestBrowserPermissions::cleanupTestCase() {
    // cleanup has already deleted the last page by now, as it must be: a profile may not go before
    // its pages.
    delete FProfile;
}

void TestBrowserPermissions::init() {
    FHost = new QWidget;
    FHost->resize(640, 480);
    auto* layout = new QVBoxLayout(FHost);
    auto* view = new QWebEngineView(FHost);
    FPage = new TBrowserPage(FProfile, view);
    view->setPage(FPage);
    layout->addWidget(view);
    FHost->show();
    // Comes last, when the page is in a visible view, so that requests come from a page that is on
    // screen.
    LoadFreshOrigin(FPage);
}

void TestBrowserPermissions::cleanup() {
    // The host takes the view and the page with it. The pointers are cleared so that nothing
    // reaches the old page, and the notice handler is dropped because it may belong to a
    // notification of that page.
    delete FHost;
    FHost = nullptr;
    FPage = nullptr;
    FNotices.clear();
    FLastClick = nullptr;
}

void TestBrowserPermissions::LoadFreshOrigin(QWebEnginePage* page) {
    // The new server is built before the old one is destroyed, so both exist for a moment and
    // cannot listen on the same port. A different port is a different origin. A page loaded
    // earlier keeps running its script, but its server is gone, so it cannot be reloaded.
    FServer = std::make_unique<TRawHttpServer>();
    FServer->Route("/perm", {.Body = PermissionPage, .ContentType = "text/html; charset=utf-8"});
    QSignalSpy loaded(page, &QWebEnginePage::loadFinished);
    page->load(QUrl(FServer->Url(QStringLiteral("/perm"))));
    QVERIFY(loaded.wait(20000));
    QVERIFY(loaded.first().first().toBool());
}

// Turns the asynchronous script call into a plain return value. An empty string means the request
// has not settled yet; if the page does not reply within 5 seconds, the text returned matches no
// expected result and so fails a comparison.
QString TestBrowserPermissions::Result(QWebEnginePage* page, const QString& name) {
    QString result;
    bool came = false;
    page->runJavaScript(QStringLiteral("window.results['%1'] || ''").arg(name),
                        [&](const QVariant& value) {
                            result = value.toString();
                            came = true;
                        });
    // A hand-written wait, because the QTRY macros leave the function with a bare return and
    // cannot be used in one that returns a QString. qWait keeps the event loop running, which the
    // script's callback needs.
    QElapsedTimer waited;
    waited.start();
    while (!came && waited.elapsed() < 5000)
        QTest::qWait(10);
    return came ? result : QStringLiteral("(no answer from the page)");
}

void TestBrowserPermissions::Ask(QWebEnginePage* page, const QString& name) {
    // The old result is cleared first, so that the answer to an earlier request of the same name
    // cannot be taken for the new one. arg() fills in both places marked %1.
    page->runJavaScript(QStringLiteral("window.results['%1'] = ''; ask('%1')").arg(name));
}

// Closing the question counts as a refusal. What the page then sees depends on its interface:
// notifications report "denied", while the media request fails with the error name
// "NotAllowedError". A result that starts with "state:" is looked up in the page's permission
// state and not in the request's own answer.
void TestBrowserPermissions::requestsSettle_data() {
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("answer"); // the question's button, or "close"
    QTest::addColumn<QString>("asks");
    QTest::addColumn<QString>("result");
    QTest::newRow("notifications allowed") << "notifications"
                                           << "允许"
                                           << "向您显示通知"
                                           << "granted";
    QTest::newRow("notifications refused") << "notifications"
                                           << "拒绝"
                                           << "向您显示通知"
                                           << "denied";
    QTest::newRow("notifications, question closed") << "notifications"
                                                    << "close"
                                                    << "向您显示通知"
                                                    << "denied";
    QTest::newRow("microphone allowed") << "microphone"
                                        << "允许"
                                        << "使用您的麦克风"
                                        << "granted";
    QTest::newRow("microphone refused") << "microphone"
                                        << "拒绝"
                                        << "使用您的麦克风"
                                        << "NotAllowedError";
    QTest::newRow("camera allowed") << "camera"
                                    << "允许"
                                    << "使用您的摄像头"
                                    << "granted";
    QTest::newRow("camera, question closed") << "camera"
                                             << "close"
                                             << "使用您的摄像头"
                                             << "NotAllowedError";
    QTest::newRow("microphone and camera allowed") << "both"
                                                   << "允许"
                                                   << "使用您的麦克风和摄像头"
                                                   << "granted";
    QTest::newRow("location refused") << "location"
                                      << "拒绝"
                                      << "获取您的位置"
                                      << "denied";
    // Allowed, the position comes from the desktop's position source, which a machine may lack
    // (the page then waits for it): the page's permission state shows the answer.
    QTest::newRow("location allowed") << "location"
                                      << "允许"
                                      << "获取您的位置"
                                      << "state:granted";
}

void TestBrowserPermissions::requestsSettle() {
    QFETCH(QString, request);
    QFETCH(QString, answer);
    QFETCH(QString, asks);
    QFETCH(QString, result);
    // Created before the request, so it counts every answer from the first on.
    QSignalSpy answered(FPermissions, &TBrowserPermissions::Answered);
    Ask(FPage, request);
    QTRY_VERIFY_WITH_TIMEOUT(FPermissions->QuestionOf(FPage), 10000);
    TPermissionQuestion* question = FPermissions->QuestionOf(FPage);
    // The question names the site and what it asks, and holds nothing else up.
    QCOMPARE(question->QuestionText(),
             QStringLiteral("127.0.0.1:%1 想要").arg(QUrl(FPage->url()).port()) + asks);
    QVERIFY(question->isVisible());
    // The question must not block the application: it is a non-modal window, and no modal widget
    // is active while it shows. It still belongs to the host that holds the asking page.
    QCOMPARE(question->windowModality(), Qt::NonModal);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QCOMPARE(question->window()->parentWidget(), FHost);
    // Ask set the result to an empty string, and it must still be empty: the page's request waits
    // until the question is answered. An empty and a null QString compare equal.
    QCOMPARE(Result(FPage, request), QString());
    if (answer == QLatin1String("close")) {
        question->close();
    } else {
        const QList<QPushButton*> buttons = question->findChildren<QPushButton*>();
        // The button is found by its exact label, so the row's answer is also a check of the
        // wording.
        const auto button = std::find_if(buttons.cbegin(), buttons.cend(),
                                         [&](QPushButton* b) { return b->text() == answer; });
        QVERIFY(button != buttons.cend());
        (*button)->click();
    }
    const bool byState = result.startsWith(QLatin1String("state:"));
    if (byState) {
        // Cuts off the six characters of "state:", which leaves "granted" for the comparison.
        result = result.mid(6);
        FPage->runJavaScript(QStringLiteral("state('geolocation')"));
        QTRY_COMPARE_WITH_TIMEOUT(Result(FPage, QStringLiteral("state")), result, 10000);
    } else {
        // First waits for any result, then compares, so that a wrong answer fails at once and
        // shows its value instead of running into the time limit.
        QTRY_VERIFY_WITH_TIMEOUT(!Result(FPage, request).isEmpty(), 10000);
        QCOMPARE(Result(FPage, request), result);
    }
    // One question gives exactly one Answered signal; its third value says whether the request was
    // granted.
    QCOMPARE(answered.size(), 1);
    QCOMPARE(answered.first().value(2).toBool(), answer == QStringLiteral("允许"));
    // Retried, as the question may still be closing when the page already has its answer.
    QTRY_VERIFY(!FPermissions->QuestionOf(FPage));

    // The same site asks again: answered from this run's memory, without a question.
    Ask(FPage, request);
    // The count reaches 2 with no click from the test, so the answer can only come from what was
    // remembered. A refusal is remembered just like a grant.
    QTRY_COMPARE_WITH_TIMEOUT(answered.size(), 2, 10000);
    QCOMPARE(answered.last().value(2).toBool(), answer == QStringLiteral("允许"));
    QVERIFY(!FPermissions->QuestionOf(FPage));
    // For the location row the request's own answer is left out here too, since it would need a
    // position source.
    if (!byState) {
        QTRY_VERIFY_WITH_TIMEOUT(!Result(FPage, request).isEmpty(), 10000);
        QCOMPARE(Result(FPage, request), result);
    }
}

void TestBrowserPermissions::neverGrantedIsRefusedAtOnce() {
    // What the engine reports for these (a page's pointer lock, a screen share): answered at
    // once, while the request is being reported, with no question.
    const QUrl origin = FPage->url().adjusted(QUrl::RemovePath);
    const QList<QWebEnginePage::Feature> features = {QWebEnginePage::MouseLock,
                                                     QWebEnginePage::DesktopVideoCapture,
                                                     QWebEnginePage::DesktopAudioVideoCapture};
    for (QWebEnginePage::Feature feature : features) {
        // A new spy in each round starts again from zero, so a count of 1 belongs to this feature
        // alone.
        QSignalSpy answered(FPermissions, &TBrowserPermissions::Answered);
        // Sends the page's own signal, so no real pointer lock or screen share is needed. The
        // count is read on the next line with no event loop in between, so an answer given later
        // would fail.
        emit FPage->featurePermissionRequested(origin, feature);
        QCOMPARE(answered.size(), 1);
        QCOMPARE(answered.first().value(1).value<QWebEnginePage::Feature>(), feature);
        QCOMPARE(answered.first().value(2).toBool(), false);
        QVERIFY(!FPermissions->QuestionOf(FPage));
    }
}

void TestBrowserPermissions::manyRequestsAskOnceEach() {
    // Many requests at once: one question at a time, one per feature, and every request settles.
    FPage->runJavaScript(QStringLiteral(
        "for (let i = 0; i < 20; ++i) {"
        "  Notification.requestPermission().then(r => done('n' + i, r));"
        "  navigator.mediaDevices.getUserMedia({audio: true}).then("
        "    s => { s.getTracks().forEach(t => t.stop()); done('m' + i, 'granted'); },"
        "    e => done('m' + i, e.name));"
        "}"));
    int questions = 0;
    QStringList asked;
    // Accepts questions one after another until none is left. The page makes 40 requests, 20 for
    // each of two features, and two questions should settle them all. The limit of 10 ends the
    // loop if every request were to ask for itself.
    while (questions < 10) {
        // Gives the script time to run and the next question time to open; when none is there
        // after 300 ms, the loop takes it that no more will come.
        QTest::qWait(300);
        TPermissionQuestion* question = FPermissions->QuestionOf(FPage);
        if (!question)
            break;
        ++questions;
        asked << question->QuestionText();
        // QuestionOf returns a single question, so a second one open at the same time would go
        // unnoticed. Counting the visible question windows finds it.
        const QWidgetList windows = QApplication::topLevelWidgets();
        const int visible = int(std::count_if(windows.cbegin(), windows.cend(), [](QWidget* w) {
            return w->isVisible() && qobject_cast<TPermissionQuestion*>(w);
        }));
        QCOMPARE(visible, 1);
        question->accept();
    }
    // Also guards the next line: with fewer than two questions the test ends here, before asked[1]
    // is read.
    QCOMPARE(questions, 2);
    QVERIFY(asked[0] != asked[1]);
    for (int i = 0; i < 20; ++i) {
        QTRY_COMPARE_WITH_TIMEOUT(Result(FPage, QStringLiteral("n%1").arg(i)),
                                  QStringLiteral("granted"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(Result(FPage, QStringLiteral("m%1").arg(i)),
                                  QStringLiteral("granted"), 10000);
    }
}

void TestBrowserPermissions::pageGoneWhileAsked() {
    // A browser window of its own, apart from FHost, so that it can be deleted with its page while
    // FPage stays for the last part of the test.
    auto* window = new TBrowserWindow(FProfile);
    window->show();
    LoadFreshOrigin(window->Page());
    Ask(window->Page(), QStringLiteral("camera"));
    QTRY_VERIFY_WITH_TIMEOUT(FPermissions->QuestionOf(window->Page()), 10000);
    // A QPointer turns null when its object is deleted, which is how the test sees the question go
    // without touching freed memory.
    QPointer<TPermissionQuestion> question = FPermissions->QuestionOf(window->Page());
    QSignalSpy answered(FPermissions, &TBrowserPermissions::Answered);
    // The window goes with its page while the question waits: the question goes too, unanswered.
    delete window;
    QTRY_VERIFY(!question);
    // No answer may be reported for a page that no longer exists.
    QCOMPARE(answered.size(), 0);
    // The next page of the profile is asked as before.
    Ask(FPage, QStringLiteral("camera"));
    // FPage has another origin than the deleted window and was never asked about the camera, so a
    // question has to appear. That shows the waiting request of the deleted page does not hold up
    // later ones.
    QTRY_VERIFY_WITH_TIMEOUT(FPermissions->QuestionOf(FPage), 10000);
    FPermissions->QuestionOf(FPage)->reject();
    QTRY_COMPARE_WITH_TIMEOUT(Result(FPage, QStringLiteral("camera")),
                              QStringLiteral("NotAllowedError"), 10000);
}

void TestBrowserPermissions::grantedNotificationIsANotice() {
    Ask(FPage, QStringLiteral("notifications"));
    QTRY_VERIFY_WITH_TIMEOUT(FPermissions->QuestionOf(FPage), 10000);
    FPermissions->QuestionOf(FPage)->accept();
    // The grant must have reached the page before notify() runs, because a page without permission
    // cannot show a notification.
    QTRY_COMPARE_WITH_TIMEOUT(Result(FPage, QStringLiteral("notifications")),
                              QStringLiteral("granted"), 10000);
    FPage->runJavaScript(QStringLiteral("notify()"));
    QTRY_COMPARE_WITH_TIMEOUT(FNotices.size(), 1, 10000);
    // The notice carries the notification's title and body, followed by the site's address on a
    // line of its own. The user can so tell which page sent it.
    QCOMPARE(FNotices.first(),
             QStringLiteral("新课提醒|第一章已更新\n（127.0.0.1:%1）").arg(FPage->url().port()));
    QTRY_COMPARE_WITH_TIMEOUT(Result(FPage, QStringLiteral("shown")), QStringLiteral("yes"), 10000);
    // A click on the notice is a click on the page's notification.
    QVERIFY(FLastClick);
    // Runs the handler that came with the notice; the page's onclick then stores "yes" under
    // "clicked".
    FLastClick();
    QTRY_COMPARE_WITH_TIMEOUT(Result(FPage, QStringLiteral("clicked")), QStringLiteral("yes"),
                              10000);
}

// Questions, views and the host are widgets, so the tests run under a full QApplication.
QTEST_MAIN(TestBrowserPermissions)
#include "tst_browserpermissions.moc"
