/*
 * Checks two steps of reading INI text: rsIniTextBuffer turns raw file bytes into text, and
 * rsIniParse reports that text through a TrsIniSink. A recording sink flattens the section and key
 * calls into strings, so a row can state the expected events in order. The two steps are tested
 * apart: parser rows pass their bytes straight to the parser, and only the textBuffer rows go
 * through the conversion. Each test slot takes its rows from the slot of the same name ending in
 * _data.
 */
#include "platform/core/TextCodec.h"
#include "settings/rsIniParser.h"

#include <QtTest>

namespace {

// Records what the parser reports, one text per call.
class TRecorder : public TrsIniSink {
public:
    QStringList Calls;
    // Starting at -1 separates "IniReserve was not called" from a reported 0, which the rows
    // without a header expect.
    int Sections = -1, Keys = -1;

    void IniReserve(int sections, int keys) override {
        Sections = sections;
        Keys = keys;
    }
    void IniSection(std::string_view path) override {
        Calls << QStringLiteral("[%1]").arg(Q(path));
    }
    // For hex values only the raw hexText is recorded, so value goes unchecked there. The
    // two-argument arg() substitutes in one pass, so a %1 inside a name stays literal.
    void IniKey(std::string_view name, std::string_view value, std::string_view hexText,
                bool isHex) override {
        if (isHex)
            Calls << QStringLiteral("%1=hex{%2}").arg(Q(name), Q(hexText));
        else
            Calls << QStringLiteral("%1=%2").arg(Q(name), Q(value));
    }
    // The view need not end in a zero, so its size is passed along. Latin-1 maps each byte to one
    // character, and the copy outlives the parsed text.
    static QString Q(std::string_view s) {
        return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
    }
};

// The parser gets a view with an explicit length, so zero bytes inside the text reach it.
TRecorder Parse(const QByteArray& text) {
    TRecorder r;
    rsIniParse(std::string_view(text.constData(), static_cast<size_t>(text.size())), r);
    return r;
}

} // namespace

class TestRsIniParser : public QObject {
    Q_OBJECT

private slots:
    void lines_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<int>("sections");
        QTest::addColumn<int>("keys");

        QTest::newRow("simple") << QByteArray("[]\r\nWidth=100\r\n\r\n[a\\b]\r\nOn=True\r\n\r\n")
                                << QStringList{"[]", "Width=100", "[a\\b]", "On=True"} << 2 << 2;
        // An indented header does not start the first section: "  [s]" is skipped here, while "\t[
        // x ] " in a later row is accepted once [s] is open.
        QTest::newRow("lines before the first header are ignored")
            << QByteArray("x=1\r\n  [s]\r\n[t]\r\ny=2\r\n") << QStringList{"[t]", "y=2"} << 1 << 1;
        // The key total is only an estimate for reserving: all six lines after the header count,
        // yet just e=5 is reported.
        QTest::newRow("comments and lines without =")
            << QByteArray("[s]\r\n;a=1\r\n#b=2\r\n/c=3\r\n\\d=4\r\nplain\r\ne=5\r\n")
            << QStringList{"[s]", "e=5"} << 1 << 6;
        // Blanks at the ends of the line go, those beside = stay in name and value. The estimate
        // can also be too low: this indented key is reported but counted as 0.
        QTest::newRow("blanks around =") << QByteArray("[s]\r\n  key = value  \r\n")
                                         << QStringList{"[s]", "key = value"} << 1 << 0;
        QTest::newRow("first = splits")
            << QByteArray("[s]\nk=a=b\n") << QStringList{"[s]", "k=a=b"} << 1 << 1;
        QTest::newRow("empty name and value")
            << QByteArray("[s]\n=\n") << QStringList{"[s]", "="} << 1 << 1;
        QTest::newRow("bare LF and bare CR") << QByteArray("[a]\nx=1\ry=2\n\r[b]")
                                             << QStringList{"[a]", "x=1", "y=2", "[b]"} << 2 << 2;
        QTest::newRow("header with blanks inside")
            << QByteArray("[s]\n\t[ x ] \n") << QStringList{"[s]", "[ x ]"} << 1 << 1;
        // Counting looks at less than parsing does: "[a=b" adds to the sections, giving 2, but is
        // reported as a key.
        QTest::newRow("unclosed header is a key line")
            << QByteArray("[s]\n[a=b\n") << QStringList{"[s]", "[a=b"} << 2 << 0;
        QTest::newRow("empty header") << QByteArray("[]\n") << QStringList{"[]"} << 1 << 0;
        QTest::newRow("no header at all")
            << QByteArray("a=1\r\nb=2\r\n") << QStringList{} << 0 << 0;
        QTest::newRow("empty") << QByteArray() << QStringList{} << 0 << 0;
        // The length 13 is needed because the constructor would otherwise stop at the zero byte
        // and b=2 would never be tested.
        QTest::newRow("zero byte ends the text")
            << QByteArray("[s]\na=1\n\0b=2\n", 13) << QStringList{"[s]", "a=1"} << 1 << 1;
        QTest::newRow("no final line break")
            << QByteArray("[s]\na=1") << QStringList{"[s]", "a=1"} << 1 << 1;
    }
    void lines() {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, calls);
        QFETCH(int, sections);
        QFETCH(int, keys);
        TRecorder r = Parse(text);
        QCOMPARE(r.Calls, calls);
        QCOMPARE(r.Sections, sections);
        QCOMPARE(r.Keys, keys);
    }

    void hexValues_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("one line") << QByteArray("[]\r\n=hex:01,02\r\nx=1\r\n")
                                  << QStringList{"[]", "=hex{01,02}", "x=1"};
        // The hex text is passed on raw, with its backslashes, line breaks and indentation;
        // decoding is left to the sink.
        QTest::newRow("continued") << QByteArray("[]\r\n=hex:01,\\\r\n  02,\\\r\n  03\r\nx=1\r\n")
                                   << QStringList{"[]", "=hex{01,\\\r\n  02,\\\r\n  03}", "x=1"};
        QTest::newRow("bare comma continues")
            << QByteArray("[]\n=HEX:01,\n02\nx=1\n") << QStringList{"[]", "=hex{01,\n02}", "x=1"};
        // After a trailing comma the next line is taken whatever it holds, so b=5 becomes hex text
        // and no key b is reported.
        QTest::newRow("continuation swallows the next key line")
            << QByteArray("[]\n=hex:01,\nb=5\nx=1\n") << QStringList{"[]", "=hex{01,\nb=5}", "x=1"};
        // The comma must be the last character of the line. The blank after it ends the value and
        // is kept, and "  02" is then dropped as a line without =.
        QTest::newRow("trailing blank stops continuation")
            << QByteArray("[]\n=hex:01, \n  02\n") << QStringList{"[]", "=hex{01, }"};
        QTest::newRow("comma at the very end")
            << QByteArray("[]\n=hex:01,") << QStringList{"[]", "=hex{01,}"};
        QTest::newRow("break at the very end")
            << QByteArray("[]\n=hex:01,\r\n") << QStringList{"[]", "=hex{01,}"};
        QTest::newRow("empty hex") << QByteArray("[]\nk=hex:\n") << QStringList{"[]", "k=hex{}"};
        QTest::newRow("not a prefix")
            << QByteArray("[]\nk=hex\nk=hexa:1\n") << QStringList{"[]", "k=hex", "k=hexa:1"};
    }
    void hexValues() {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, calls);
        QCOMPARE(Parse(text).Calls, calls);
    }

    void textBuffer_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("text");
        // "[s]\r\nk=登录" in UTF-16; GBK for 登录 is B5 C7 C2 BC.
        QByteArray le("\xff\xfe[\0s\0]\0\r\0\n\0k\0=\0\x7b\x76\x55\x5f", 20);
        QByteArray be("\xfe\xff\0[\0s\0]\0\r\0\n\0k\0=\x76\x7b\x5f\x55", 20);
        QTest::newRow("utf-16le") << le << QByteArray("[s]\r\nk=\xb5\xc7\xc2\xbc");
        QTest::newRow("utf-16be") << be << QByteArray("[s]\r\nk=\xb5\xc7\xc2\xbc");
        // The literal is split because a hex escape takes as many hex digits as follow, so "\xfe"
        // directly before "a" would be read as one escape.
        QTest::newRow("zero unit ends") << QByteArray("\xff\xfe"
                                                      "a\0\0\0b\0",
                                                      8)
                                        << QByteArray("a");
        QTest::newRow("odd last byte dropped") << QByteArray("\xff\xfe"
                                                             "a\0b",
                                                             5)
                                               << QByteArray("a");
        // D83D DE00 is a surrogate pair, one character that GBK lacks, so two units give a single
        // question mark.
        QTest::newRow("unencodable character") << QByteArray("\xff\xfe"
                                                             "a\0\x3d\xd8\x00\xde"
                                                             "b\0",
                                                             10)
                                               << QByteArray("a?b");
        QTest::newRow("mark only") << QByteArray("\xff\xfe") << QByteArray();
        // Without a byte order mark the bytes pass through unconverted.
        QTest::newRow("single byte kept")
            << QByteArray("[s]\r\nk=\xb5\xc7") << QByteArray("[s]\r\nk=\xb5\xc7");
        QTest::newRow("zero byte ends") << QByteArray("ab\0cd", 5) << QByteArray("ab");
        QTest::newRow("one byte") << QByteArray("\xff") << QByteArray("\xff");
    }
    void textBuffer() {
        // Must come before the conversion, since the expected bytes of the UTF-16 rows are GBK.
        TTextCodec::SetAnsiCodePage("GBK");
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, text);
        QCOMPARE(QByteArray::fromStdString(
                     rsIniTextBuffer(file.constData(), static_cast<size_t>(file.size()))),
                 text);
    }
};

// No application object is created, as the tests need no event loop. The moc include below is
// required because the Q_OBJECT class is defined in a .cpp.
QTEST_APPLESS_MAIN(TestRsIniParser)
#include "tst_rsiniparser.moc"
