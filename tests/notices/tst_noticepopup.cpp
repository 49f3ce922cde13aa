/*
 * Checks how a notice becomes the rich-text lines of a pop-up, and which link targets count as
 * desktop links. Two data-driven tests feed rows to EventPopupLines and IsDesktopLink; QFETCH
 * picks the columns up by the names and types that the matching _data slot declared. The expected
 * lines are built from kHeader and TitleLine, and a separate test holds kHeader against real
 * output and counts its padding. The rows share no state, so one can be added, moved or run alone.
 */
#include "notices/NoticePopup.h"

#include <QtTest>

namespace {

// Expected first line for every input, empty ones included. It is spelled out in full, so a change
// to its wording, its target or its run of spaces also fails the rows of lines(), not just the
// header test.
const QString kHeader =
    QStringLiteral("<P align=\"left\">Vostrel信息提示                             "
                   "<B><a href=\"close\">关闭</a></B></P>");

// The leading space is part of the expected line: once the lines are joined without a separator,
// it is all that stands between header and title. A null title still gives the whole line with
// nothing inside the bold tags.
QString TitleLine(const QString& title) {
    return QStringLiteral(" <P align=\"center\"><B>") + title + QStringLiteral("</B></P>");
}

} // namespace

class TestNoticePopup : public QObject {
    Q_OBJECT
private slots:
    void headerHasItsSpaces();
    void lines_data();
    void lines();
    void textIsTheLinesWithoutSeparator();
    void desktopLinks_data();
    void desktopLinks();
};

void TestNoticePopup::headerHasItsSpaces() {
    const QString header = EventPopupLines({}).first();
    QCOMPARE(header, kHeader);
    // The four characters of the phrase take one UTF-16 unit each, so adding 4 moves from its
    // start to the first character after it. The comparison with kHeader has already made sure
    // that the phrase is there and indexOf does not return -1.
    const qsizetype from = header.indexOf(QStringLiteral("信息提示")) + 4;
    // This fixes the length of the gap at 29; the next check fixes its contents, so that a tab or
    // a no-break space among them would fail.
    QCOMPARE(header.indexOf(QStringLiteral("<B>")) - from, 29);
    QCOMPARE(header.mid(from, 29), QString(29, u' '));
}

void TestNoticePopup::lines_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QStringList>("expected");
    const QString title = QStringLiteral("新课程上线");
    const QString content = QStringLiteral("点击查看");
    const QString url = QStringLiteral("http://www.vostrel.invalid/n/1");
    const QString linkLine = QStringLiteral("<P align=\"left\"><A href=\"") + url +
                             QStringLiteral("\">") + content + QStringLiteral("</a></P>");
    const QString plainLine =
        QStringLiteral("<P align=\"left\">") + content + QStringLiteral("</P>");

    QTest::newRow("all empty") << QString() << QString() << QString()
                               << QStringList{kHeader, TitleLine({})};
    QTest::newRow("title only") << title << QString() << QString()
                                << QStringList{kHeader, TitleLine(title)};
    QTest::newRow("content and link")
        << title << content << url << QStringList{kHeader, TitleLine(title), linkLine};
    QTest::newRow("content, no link")
        << title << content << QString() << QStringList{kHeader, TitleLine(title), plainLine};
    // The content decides whether there is a third line. A link alone adds none, since it would
    // have no text to click.
    QTest::newRow("link, no content")
        << title << QString() << url << QStringList{kHeader, TitleLine(title)};
    // Blanks, tabs and line ends count as no content, even with a usable link. The title follows
    // another rule: three spaces there are kept.
    QTest::newRow("content of spaces and controls")
        << title << QStringLiteral("  \t\r\n ") << url << QStringList{kHeader, TitleLine(title)};
    // A blank link counts as no link, so the content comes out plain and not as an anchor with a
    // blank target.
    QTest::newRow("link of spaces: plain content")
        << title << content << QStringLiteral("   ")
        << QStringList{kHeader, TitleLine(title), plainLine};
    // Untrimmed: the spaces around the content stay.
    QTest::newRow("content with spaces around")
        << title << QStringLiteral(" x ") << QString()
        << QStringList{kHeader, TitleLine(title), QStringLiteral("<P align=\"left\"> x </P>")};
    QTest::newRow("title of spaces stays")
        << QStringLiteral("   ") << QString() << QString()
        << QStringList{kHeader, TitleLine(QStringLiteral("   "))};
    // Unescaped: markup takes effect, quotes go in as they are.
    QTest::newRow("markup in the title")
        << QStringLiteral("<B>重要</B>通知") << QString() << QString()
        << QStringList{kHeader, TitleLine(QStringLiteral("<B>重要</B>通知"))};
    QTest::newRow("quotes in the link")
        << title << content << QStringLiteral("http://x.invalid/?a=\"b\"&c='d'")
        << QStringList{
               kHeader, TitleLine(title),
               QStringLiteral("<P align=\"left\"><A href=\"http://x.invalid/?a=\"b\"&c='d'\">") +
                   content + QStringLiteral("</a></P>")};
    QTest::newRow("markup in the content")
        << title << QStringLiteral("<i>见</i> \"官网\"") << QString()
        << QStringList{kHeader, TitleLine(title),
                       QStringLiteral("<P align=\"left\"><i>见</i> \"官网\"</P>")};
}

void TestNoticePopup::lines() {
    QFETCH(QString, title);
    QFETCH(QString, content);
    QFETCH(QString, url);
    QFETCH(QStringList, expected);
    // The first element, N, turns up in none of the expected lines; title, content and url follow
    // in that order. Comparing whole lists checks the number of lines too, so a stray empty line
    // fails.
    QCOMPARE(EventPopupLines({"N", title, content, url}), expected);
}

void TestNoticePopup::textIsTheLinesWithoutSeparator() {
    // As the pop-up joins them (THtmlPopup::Text).
    const QString text = EventPopupLines({"N", QStringLiteral("T"), QStringLiteral("C"),
                                          QStringLiteral("http://u.invalid/")})
                             .join(QString());
    QCOMPARE(text, kHeader + TitleLine(QStringLiteral("T")) +
                       QStringLiteral("<P align=\"left\"><A href=\"http://u.invalid/\">C</a></P>"));
}

void TestNoticePopup::desktopLinks_data() {
    QTest::addColumn<QString>("href");
    QTest::addColumn<bool>("desktop");
    QTest::newRow("http") << QStringLiteral("http://www.vostrel.invalid/news/1.html") << true;
    QTest::newRow("https") << QStringLiteral("https://www.vostrel.invalid/") << true;
    QTest::newRow("capital scheme") << QStringLiteral("HTTP://www.vostrel.invalid/") << true;
    QTest::newRow("port, query, fragment")
        << QStringLiteral("http://127.0.0.1:18080/a?b=c#d") << true;
    QTest::newRow("path in Chinese") << QStringLiteral("http://www.vostrel.invalid/课程") << true;
    QTest::newRow("spaces around") << QStringLiteral("  https://www.vostrel.invalid/ ") << true;
    // The target of the header's own link, which has neither scheme nor host.
    QTest::newRow("close") << QStringLiteral("close") << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("relative path") << QStringLiteral("news/1.html") << false;
    QTest::newRow("rooted path") << QStringLiteral("/etc/passwd") << false;
    QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << false;
    QTest::newRow("file with host") << QStringLiteral("file://localhost/etc/passwd") << false;
    QTest::newRow("ftp") << QStringLiteral("ftp://ftp.vostrel.invalid/x") << false;
    QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << false;
    QTest::newRow("mailto") << QStringLiteral("mailto:a@vostrel.invalid") << false;
    QTest::newRow("custom scheme") << QStringLiteral("vostrel-update://run") << false;
    QTest::newRow("smb") << QStringLiteral("smb://server/share") << false;
    // The scheme must match as a whole: httpx and https2 begin with an accepted scheme and htt
    // begins one, so a prefix test in either direction would accept one of them.
    QTest::newRow("scheme beginning with http")
        << QStringLiteral("httpx://www.vostrel.invalid/") << false;
    QTest::newRow("scheme beginning with https")
        << QStringLiteral("https2://www.vostrel.invalid/") << false;
    QTest::newRow("scheme a prefix of http")
        << QStringLiteral("htt://www.vostrel.invalid/") << false;
    // The right scheme is not enough without a host. Here news/1.html is a path straight after the
    // scheme; in the next row the third slash ends a host that is empty. The last row is the
    // reverse, a host without a scheme.
    QTest::newRow("http without host") << QStringLiteral("http:news/1.html") << false;
    QTest::newRow("http, empty host") << QStringLiteral("http:///etc/passwd") << false;
    QTest::newRow("scheme-relative") << QStringLiteral("//www.vostrel.invalid/") << false;
}

void TestNoticePopup::desktopLinks() {
    QFETCH(QString, href);
    QFETCH(bool, desktop);
    QCOMPARE(IsDesktopLink(href), desktop);
}

// Runs the slots under a QCoreApplication, so no display is needed. The moc include must follow
// because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestNoticePopup)
#include "tst_noticepopup.moc"
