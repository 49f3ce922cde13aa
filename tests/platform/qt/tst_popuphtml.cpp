#include "platform/qt/PopupHtml.h"

#include <QtTest>

namespace {

// The deepest nesting of elements in restricted markup, and whether every element is closed.
int Depth(const QString& html, bool* balanced) {
    int depth = 0, deepest = 0;
    for (qsizetype i = 0; i < html.size(); ++i) {
        if (html[i] != u'<')
            continue;
        if (html.mid(i, 4) == QLatin1String("<br>"))
            continue;
        depth += html[i + 1] == u'/' ? -1 : 1;
        deepest = std::max(deepest, depth);
    }
    *balanced = depth == 0;
    return deepest;
}

} // namespace

class TestPopupHtml : public QObject {
    Q_OBJECT
private slots:
    void restricts_data();
    void restricts();
    void limits_data();
    void limits();
};

void TestPopupHtml::restricts_data() {
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("restricted");
    // What a notice may rely on stays as it is (names in lower case, values in double quotes).
    QTest::newRow("plain") << QStringLiteral(" 点击查看 ") << QStringLiteral(" 点击查看 ");
    QTest::newRow("the pop-up's lines")
        << QStringLiteral("<P align=\"left\">提示 <B><a href=\"close\">关闭</a></B></P>")
        << QStringLiteral("<p align=\"left\">提示 <b><a href=\"close\">关闭</a></b></p>");
    QTest::newRow("italic, underline, strong, em, break")
        << QStringLiteral("<i>a</i><u>b</u><strong>c</strong><em>d</em>e<br>f<BR/>g")
        << QStringLiteral("<i>a</i><u>b</u><strong>c</strong><em>d</em>e<br>f<br>g");
    QTest::newRow("font colour and size")
        << QStringLiteral(
               "<font color=red size=+1>x</font><font color='#ff0000' size=\"5\">y</font>")
        << QStringLiteral("<font color=\"red\" size=\"+1\">x</font><font color=\"#ff0000\" "
                          "size=\"5\">y</font>");
    QTest::newRow("entities stand as they are") << QStringLiteral("a &lt;b&gt; &amp; &#20320;")
                                                << QStringLiteral("a &lt;b&gt; &amp; &#20320;");
    // Qt reads entities in double quotes and bare values, not in single quotes.
    QTest::newRow("href in double quotes")
        << QStringLiteral("<a href=\"http://x.invalid/?a=1&amp;b=2\">l</a>")
        << QStringLiteral("<a href=\"http://x.invalid/?a=1&amp;b=2\">l</a>");
    QTest::newRow("href in single quotes")
        << QStringLiteral("<a href='http://x.invalid/?a=\"1\"&amp;b'>l</a>")
        << QStringLiteral("<a href=\"http://x.invalid/?a=&quot;1&quot;&amp;amp;b\">l</a>");
    QTest::newRow("bare href") << QStringLiteral("<a href=http://x.invalid/a\"b>l</a>")
                               << QStringLiteral("<a href=\"http://x.invalid/a&quot;b\">l</a>");
    QTest::newRow("last of two hrefs")
        << QStringLiteral("<a href=x href=y>l</a>") << QStringLiteral("<a href=\"y\">l</a>");
    // Everything else goes; its text stays.
    QTest::newRow("other tags")
        << QStringLiteral(
               "<div align=center><span style=\"color:red\">x</span></div><img src=a.png>y")
        << QStringLiteral("xy");
    QTest::newRow("tables") << QStringLiteral("<table><tr><td>a</td><td>b</td></tr></table>")
                            << QStringLiteral("ab");
    QTest::newRow("other attributes")
        << QStringLiteral("<p align=middle style=\"x\"><a name=n target=_blank href=h>t</a>"
                          "<font face=Arial color=\"rgb(1,2,3)\" size=12>f</font></p>")
        << QStringLiteral("<p><a href=\"h\">t</a><font>f</font></p>");
    QTest::newRow("text that shows nowhere")
        << QStringLiteral("<head><title>t</title><style>p{}</style></head>a<script>b</script>c")
        << QStringLiteral("ac");
    QTest::newRow("comments and declarations")
        << QStringLiteral("<!DOCTYPE html>a<!-- <b>b</b> -->c<!-- open") << QStringLiteral("ac");
    // Every '<' opens a tag, as in Qt's rich text.
    QTest::newRow("a blank after '<'") << QStringLiteral("a < b c") << QStringLiteral("a <b></b>");
    // Nesting: a paragraph ends the one open; closing tags without their element are ignored;
    // what is open at the end is closed.
    QTest::newRow("paragraph in a paragraph")
        << QStringLiteral("<p><b>a<p>b") << QStringLiteral("<p><b>a</b></p><p>b</p>");
    QTest::newRow("stray closing tags")
        << QStringLiteral("</b>a</p></font>") << QStringLiteral("a");
    QTest::newRow("closes what is open inside")
        << QStringLiteral("<b><i><a href=x>a</b>b")
        << QStringLiteral("<b><i><a href=\"x\">a</a></i></b>b");
    QTest::newRow("empty element") << QStringLiteral("<b/>a") << QStringLiteral("<b></b>a");
}

void TestPopupHtml::restricts() {
    QFETCH(QString, html);
    QFETCH(QString, restricted);
    QCOMPARE(RestrictPopupHtml(html), restricted);
}

// Whatever comes in, what goes out is short, shallow and balanced.
void TestPopupHtml::limits_data() {
    QTest::addColumn<QString>("html");
    QTest::addColumn<int>("textKept"); // characters of text in the result
    const int n = 100000;
    QTest::newRow("tables to depth 30")
        << QStringLiteral("<table><tr><td>").repeated(30) + QStringLiteral("x") << 1;
    // Past the characters read, the text at the end is gone with the rest.
    QTest::newRow("100 000 nested b")
        << QStringLiteral("<b>").repeated(n) + QStringLiteral("x") << 0;
    QTest::newRow("50 000 nested b")
        << QStringLiteral("<b>").repeated(n / 2) + QStringLiteral("x") << 1;
    QTest::newRow("100 000 nested div")
        << QStringLiteral("<div>").repeated(n) + QStringLiteral("x") +
               QStringLiteral("</div>").repeated(n)
        << 0;
    QTest::newRow("100 000 nested font and a")
        << QStringLiteral("<font color=red><a href=x>").repeated(n / 2) + QStringLiteral("x") << 0;
    QTest::newRow("100 000 elements side by side")
        << QStringLiteral("<i>y</i>").repeated(n) << TPopupHtmlLimits::MaxText;
    QTest::newRow("a 1 MB word") << QString(1 << 20, u'w') << TPopupHtmlLimits::MaxText;
    QTest::newRow("100 000 breaks") << QStringLiteral("<br>").repeated(n) << 0;
    QTest::newRow("a tag of 100 000 attributes")
        << QStringLiteral("<a ") + QStringLiteral("href=x ").repeated(n) + QStringLiteral(">x</a>")
        << 0;
    QTest::newRow("a tag of 30 000 attributes")
        << QStringLiteral("<a ") + QStringLiteral("href=x ").repeated(30000) +
               QStringLiteral(">x</a>")
        << 1;
}

void TestPopupHtml::limits() {
    QFETCH(QString, html);
    QFETCH(int, textKept);
    QElapsedTimer clock;
    clock.start();
    const QString restricted = RestrictPopupHtml(html);
    const qint64 ms = clock.elapsed();
    bool balanced = false;
    QVERIFY(Depth(restricted, &balanced) <= TPopupHtmlLimits::MaxDepth);
    QVERIFY(balanced);
    QCOMPARE(restricted.count(u'<'), restricted.count(u'>'));
    QVERIFY(restricted.count(u'<') <= 2 * TPopupHtmlLimits::MaxElements);
    QString text = restricted;
    text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    QCOMPARE(int(text.size()), textKept);
    // Linear in the input: far below the pop-up's second even with the sanitizers.
    qInfo("%lld ms", ms);
    QVERIFY2(ms < 1000, qPrintable(QString::number(ms)));
}

QTEST_GUILESS_MAIN(TestPopupHtml)
#include "tst_popuphtml.moc"
