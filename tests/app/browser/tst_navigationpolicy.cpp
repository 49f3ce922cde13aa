/*
 * Checks the rules for where a page may navigate, what a mail link yields and how many windows a
 * page may open, by calling them directly with plain values. Each test is a pair: Qt Test runs the
 * function ending in _data first, then calls its partner once for each row, and the partner
 * fetches the columns by name and type. Rows share no state, and the window limiter is built anew
 * for each one. Times are handed in as numbers, so nothing here waits on a real clock.
 */
#include "app/NavigationPolicy.h"
#include "app/PopupLimit.h"

#include <QTest>

// Where a page may go, and how many windows it may open: the rules alone, without an engine.
class TestNavigationPolicy : public QObject {
    Q_OBJECT
private slots:
    void verdict_data();
    void verdict();
    void mailAddress_data();
    void mailAddress();
    void mailUrlToOpen_data();
    void mailUrlToOpen();
    void popupLimit_data();
    void popupLimit();
};

void TestNavigationPolicy::verdict_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("mainFrame");
    QTest::addColumn<bool>("linkClicked");
    QTest::addColumn<int>("verdict");
    // The verdict column is an int, and Qt Test rejects a value whose type differs from its
    // column's, so the enum values are turned into ints once here.
    const int allow = nvAllow, ask = nvAskMail, refuse = nvRefuse;
    QTest::newRow("http") << "http://site.example/a?b=c" << true << true << allow;
    QTest::newRow("https, script") << "https://site.example/" << true << false << allow;
    // QUrl lowercases the scheme as it parses, so this row gets the same verdict as the lowercase
    // ones.
    QTest::newRow("HTTP in capitals") << "HTTP://site.example/" << true << false << allow;
    QTest::newRow("http in a frame") << "http://ads.example/" << false << false << allow;
    // This parses as a URL with a path and an empty host: the http scheme alone is not enough to
    // be allowed.
    QTest::newRow("http without a host") << "http:/path" << true << true << refuse;
    QTest::newRow("empty document") << "about:blank" << true << false << allow;
    // The same address gets opposite verdicts here and in the next row; only the mainFrame flag
    // differs.
    QTest::newRow("frame's inline document") << "about:srcdoc" << false << false << allow;
    QTest::newRow("inline document as the page") << "about:srcdoc" << true << false << refuse;
    QTest::newRow("other about page") << "about:version" << true << true << refuse;
    // For QUrl everything after "blob:" is a path, so host() is empty here, yet the address is
    // allowed: the need for a host belongs to http.
    QTest::newRow("page's own object")
        << "blob:http://site.example/6c1e-4f" << true << false << allow;
    QTest::newRow("data in a frame") << "data:text/html,<b>x</b>" << false << false << allow;
    QTest::newRow("data as the page") << "data:text/html,<b>x</b>" << true << true << refuse;
    // The extension scheme does not decide by itself: this id is allowed in a frame and refused as
    // the page, and another id is refused even in a frame.
    QTest::newRow("PDF viewer in its frame")
        << "chrome-extension://mhjfbmdgcfjbbpaeojofohoefgiehjai/index.html" << false << false
        << allow;
    QTest::newRow("PDF viewer as the page")
        << "chrome-extension://mhjfbmdgcfjbbpaeojofohoefgiehjai/index.html" << true << true
        << refuse;
    QTest::newRow("another extension")
        << "chrome-extension://abcdefghijklmnop/x.html" << false << false << refuse;
    // For mail the click decides and the frame does not: clicked links ask both in the page and in
    // a frame, while the same scheme without a click is refused.
    QTest::newRow("mail link clicked") << "mailto:teacher@site.example" << true << true << ask;
    QTest::newRow("mail link clicked in a frame")
        << "mailto:teacher@site.example?subject=hi" << false << true << ask;
    QTest::newRow("mail address set by a script")
        << "mailto:a@b.example" << true << false << refuse;
    // A click is not enough when nothing stands before the "?", since there would be no address to
    // ask about.
    QTest::newRow("mail link without an address") << "mailto:?subject=x" << true << true << refuse;
    QTest::newRow("share") << "smb://attacker.example/share" << true << true << refuse;
    QTest::newRow("shell") << "ssh://attacker.example" << true << true << refuse;
    QTest::newRow("package tool") << "apt:evil-package" << true << true << refuse;
    QTest::newRow("ftp") << "ftp://attacker.example/file" << true << true << refuse;
    QTest::newRow("custom scheme") << "vostrel-test://run?x=1" << true << true << refuse;
    QTest::newRow("local file") << "file:///etc/passwd" << true << true << refuse;
    QTest::newRow("the engine's pages") << "chrome://settings" << true << true << refuse;
    QTest::newRow("view source") << "view-source:http://site.example/" << true << true << refuse;
    QTest::newRow("script address") << "javascript:alert(1)" << true << true << refuse;
    QTest::newRow("resource") << "qrc:/toolbar/exit.svg" << true << true << refuse;
    QTest::newRow("no address") << "" << true << true << refuse;
}

void TestNavigationPolicy::verdict() {
    QFETCH(QString, url);
    QFETCH(bool, mainFrame);
    QFETCH(bool, linkClicked);
    QFETCH(int, verdict);
    // The cast matches the int column, as QCOMPARE needs both sides to be of one type.
    QCOMPARE(int(NavigationVerdict(QUrl(url), mainFrame, linkClicked)), verdict);
}

void TestNavigationPolicy::mailAddress_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("address");
    QTest::newRow("plain") << "mailto:teacher@site.example"
                           << "teacher@site.example";
    QTest::newRow("query dropped") << "mailto:a@b.example?subject=x&body=y"
                                   << "a@b.example";
    // The expected text spells the same six bytes as the escapes in the URL, so the address must
    // come back decoded as UTF-8. The last hex escape ends at "@" only because that is no hex
    // digit; a letter from a to f there would be read as part of it.
    QTest::newRow("encoded") << "mailto:%E8%80%81%E5%B8%88@b.example"
                             << QString::fromUtf8("\xe8\x80\x81\xe5\xb8\x88@b.example");
    QTest::newRow("none") << "mailto:"
                          << "";
}

void TestNavigationPolicy::mailAddress() {
    QFETCH(QString, url);
    QFETCH(QString, address);
    QCOMPARE(MailAddressOf(QUrl(url)), address);
}

void TestNavigationPolicy::mailUrlToOpen_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("opened");
    QTest::newRow("plain") << "mailto:a@b.example"
                           << "mailto:a@b.example";
    // Subject, body and cc must come through with their order and their percent escapes unchanged.
    QTest::newRow("message fields kept")
        << "mailto:a@b.example?subject=%E4%BD%A0%E5%A5%BD&body=x%20y&cc=c@d.example"
        << "mailto:a@b.example?subject=%E4%BD%A0%E5%A5%BD&body=x%20y&cc=c@d.example";
    QTest::newRow("attachment dropped")
        << "mailto:a@b.example?subject=hi&attach=file:///home/learner/.ssh/id_rsa"
        << "mailto:a@b.example?subject=hi";
    // When no field survives, the "?" must go as well, leaving the bare address.
    QTest::newRow("only unknown fields") << "mailto:a@b.example?Attachment=/etc/passwd&x-mailer=y"
                                         << "mailto:a@b.example";
}

void TestNavigationPolicy::mailUrlToOpen() {
    QFETCH(QString, url);
    QFETCH(QString, opened);
    // Fully encoded output keeps the escapes as written; the default form of toString() would
    // decode some of them and the rows would not match.
    QCOMPARE(MailUrlToOpen(QUrl(url)).toString(QUrl::FullyEncoded), opened);
}

// Requests as (time in ms, from a click) pairs, and which of them may open.
void TestNavigationPolicy::popupLimit_data() {
    // The three lists run in parallel and must be equally long, because the test walks the times
    // and uses the same index for the clicks.
    QTest::addColumn<QList<int>>("times");
    QTest::addColumn<QList<bool>>("clicks");
    QTest::addColumn<QList<bool>>("allowed");
    QTest::newRow("without a click none") << QList<int>{0, 1, 2} << QList<bool>{false, false, false}
                                          << QList<bool>{false, false, false};
    QTest::newRow("a burst from one click is cut")
        << QList<int>{0, 1, 2, 3, 4} << QList<bool>{true, true, true, true, true}
        << QList<bool>{true, true, true, false, false};
    // Only granted requests use up the bound. Had the refusals at 0 and 2 counted, the request at
    // 3 would be the fourth and be refused.
    QTest::newRow("refused ones do not count")
        << QList<int>{0, 1, 2, 3} << QList<bool>{false, true, false, true}
        << QList<bool>{false, true, false, true};
    // The grants at 0, 100 and 200 fill the bound. At 9999 the first is still under 10000 ms old,
    // so the request is refused; at 10000 it has expired, and at 10100 so has the second. At 10150
    // the grants of 200, 10000 and 10100 still count, so the last request is refused.
    QTest::newRow("the bound frees up with time")
        << QList<int>{0, 100, 200, 9999, 10000, 10100, 10150}
        << QList<bool>{true, true, true, true, true, true, true}
        << QList<bool>{true, true, true, false, true, true, false};
}

void TestNavigationPolicy::popupLimit() {
    QFETCH(QList<int>, times);
    QFETCH(QList<bool>, clicks);
    QFETCH(QList<bool>, allowed);
    TPopupLimit limit;
    QList<bool> got;
    // One limiter serves the whole row, since each answer depends on the grants before it. The
    // offset moves every time alike, so 0 becomes 50000 and the gaps stay the same.
    for (int i = 0; i < times.size(); ++i)
        got << limit.Allow(clicks[i], 50000 + times[i]);
    QCOMPARE(got, allowed);
}

// No widget is used, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestNavigationPolicy)
#include "tst_navigationpolicy.moc"
