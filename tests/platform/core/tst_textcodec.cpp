/*
 * Checks the conversions between UTF-16, UTF-8 and a selectable ANSI code page, and the stepping
 * from one ANSI character to the next. The code page is state shared by the whole process, so a
 * test that needs another page than the one set in init() selects it before converting. Row
 * functions supply input and expected output, and the function of the same name without the suffix
 * runs once for each row. Lossy input has fixed results: a question mark towards ANSI, U+FFFD
 * towards UTF-16.
 */
#include "platform/core/TextCodec.h"

#include <QtTest>

// Byte strings written as escapes so the test does not depend on the source file's encoding.
class TestTextCodec : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before each data row too, so a row that switched to CP1252 leaves nothing
    // behind for the next.
    void init() { TTextCodec::SetAnsiCodePage("GBK"); }

    void gbkRoundTrip_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("gbk");
        QTest::newRow("ascii") << QStringLiteral("abc-123") << QByteArray("abc-123");
        QTest::newRow("chinese") << QString::fromUtf8("\xe7\x99\xbb\xe5\xbd\x95")
                                 << QByteArray("\xb5\xc7\xc2\xbc");
        QTest::newRow("empty") << QString() << QByteArray();
        QTest::newRow("full-width colon")
            << QString::fromUtf8("\xef\xbc\x9a") << QByteArray("\xa3\xba");
    }
    void gbkRoundTrip() {
        QFETCH(QString, text);
        QFETCH(QByteArray, gbk);
        // Starts as the opposite of the expected value, so the check also proves that the call
        // wrote the flag.
        bool lossless = false;
        std::string bytes = TTextCodec::Utf16ToAnsi(text.toStdU16String(), &lossless);
        QVERIFY(lossless);
        QCOMPARE(QByteArray::fromStdString(bytes), gbk);
        QCOMPARE(QString::fromStdU16String(TTextCodec::AnsiToUtf16(bytes)), text);
    }

    void unencodableBecomesDefaultChar_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("expected");
        // The emoji takes two UTF-16 units, yet one question mark is expected: four units in,
        // three bytes out.
        QTest::newRow("emoji pair is one character")
            << QString::fromUtf8("a\xf0\x9f\x98\x80z") << QByteArray("a?z");
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << QByteArray("?");
        QTest::newRow("thai") << QString::fromUtf8("\xe0\xb8\x81") << QByteArray("?");
    }
    void unencodableBecomesDefaultChar() {
        QFETCH(QString, text);
        QFETCH(QByteArray, expected);
        bool lossless = true;
        QCOMPARE(
            QByteArray::fromStdString(TTextCodec::Utf16ToAnsi(text.toStdU16String(), &lossless)),
            expected);
        QVERIFY(!lossless);
    }

    void invalidAnsiBytesBecomeReplacement() {
        // 0x81 starts a two-byte GBK character; alone at the end it cannot convert.
        std::u16string text = TTextCodec::AnsiToUtf16(std::string("ab\x81", 3));
        QCOMPARE(text, std::u16string(u"ab\uFFFD"));
    }

    void utf8Conversions_data() {
        QTest::addColumn<QByteArray>("utf8");
        QTest::addColumn<QString>("expected");
        QTest::newRow("two-byte") << QByteArray("\xc3\xa9") << QString(QChar(0xE9));
        QTest::newRow("four-byte")
            << QByteArray("\xf0\x9f\x98\x80") << QString::fromUtf8("\xf0\x9f\x98\x80");
        // E7 99 are the first two bytes of a three-byte character; together they give one U+FFFD,
        // not one for each byte.
        QTest::newRow("truncated") << QByteArray("a\xe7\x99") << QString::fromUtf8("a\xef\xbf\xbd");
        // C0 AF is a two-byte spelling of the slash. It must not decode to a slash, or a path
        // check could be passed by in this form.
        QTest::newRow("overlong") << QByteArray("\xc0\xaf") << QString::fromUtf8("\xef\xbf\xbd");
        QTest::newRow("stray continuation")
            << QByteArray("\x80x") << QString::fromUtf8("\xef\xbf\xbdx");
    }
    void utf8Conversions() {
        QFETCH(QByteArray, utf8);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdU16String(TTextCodec::Utf8ToUtf16(utf8.toStdString())), expected);
        // The way back starts from the expected text, since malformed input bytes are not
        // restored: the truncated row comes back as "a" and EF BF BD.
        QCOMPARE(QByteArray::fromStdString(TTextCodec::Utf16ToUtf8(expected.toStdU16String())),
                 expected.toUtf8());
    }

    // Where characters begin, so that paths are split on characters: the GBK pair 9E 5C is one
    // character whose second byte is a backslash.
    void ansiCharLength_data() {
        QTest::addColumn<QString>("codePage");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<int>>("lengths");
        QTest::newRow("ascii") << "GBK" << QByteArray("a\\/") << QList<int>{1, 1, 1};
        // The bytes are 9E 5C 5C. The first 5C belongs to the pair and the second is a real
        // backslash, hence 2 and then 1.
        QTest::newRow("trail byte 5C") << "GBK" << QByteArray("\x9e\x5c\\") << QList<int>{2, 1};
        QTest::newRow("trail byte 40") << "GBK" << QByteArray("\x81\x40") << QList<int>{2};
        // A lead byte with nothing after it counts as one, so stepping ends exactly at the end of
        // the text.
        QTest::newRow("lead byte last") << "GBK" << QByteArray("a\x9e") << QList<int>{1, 1};
        QTest::newRow("no trail: slash") << "GBK" << QByteArray("\x9e/") << QList<int>{1, 1};
        QTest::newRow("no trail: 7F") << "GBK" << QByteArray("\x9e\x7f") << QList<int>{1, 1};
        QTest::newRow("FF leads nothing") << "GBK" << QByteArray("\xff\x5c") << QList<int>{1, 1};
        QTest::newRow("single-byte code page")
            << "CP1252" << QByteArray("\x9e\x5c\xe9") << QList<int>{1, 1, 1};
    }
    void ansiCharLength() {
        QFETCH(QString, codePage);
        QFETCH(QByteArray, bytes);
        QFETCH(QList<int>, lengths);
        TTextCodec::SetAnsiCodePage(codePage.toStdString());
        const std::string text = bytes.toStdString();
        QList<int> found;
        // Each length moves the index on, so a result of 0 would never end this loop.
        for (size_t i = 0; i < text.size(); i += TTextCodec::AnsiCharLength(text, i))
            found << int(TTextCodec::AnsiCharLength(text, i));
        QCOMPARE(found, lengths);
    }

    void otherCodePage() {
        TTextCodec::SetAnsiCodePage("CP1252");
        QCOMPARE(QByteArray::fromStdString(TTextCodec::Utf8ToAnsi("\xe2\x82\xac")),
                 QByteArray("\x80"));
        // A failed switch has to throw and leave the earlier page in force, which the next line
        // checks.
        QVERIFY_THROWS_EXCEPTION(std::exception, TTextCodec::SetAnsiCodePage("NO-SUCH-CODEPAGE"));
        QCOMPARE(TTextCodec::AnsiCodePage(), std::string("CP1252"));
    }
};

QTEST_GUILESS_MAIN(TestTextCodec)
#include "tst_textcodec.moc"
