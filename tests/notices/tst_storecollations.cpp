/*
 * Pins down two text orders, called directly and also used by SQLite as collations. The
 * table-driven tests pass pairs to SystemNoCaseCompare or Iso8601Compare and check the sign in
 * both directions; when neither text reads as a date-time, the second order falls back on the
 * rules of the first. Two sweeps cover what single pairs cannot show: ASCII characters at each of
 * twenty positions, and consistency over triples of texts. The last two tests register the
 * collations on an in-memory database, where they must be known before a table names them, and
 * then sort, index and search with them.
 */
#include "notices/StoreCollations.h"

#include <QtTest>

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <iterator>

namespace {

// UTF-8 of the given code points, so the cases do not depend on the source file's encoding.
QByteArray U(std::initializer_list<char32_t> codePoints) {
    // Going through UCS-4 lets a code point above 0xFFFF become a surrogate pair and then one
    // UTF-8 sequence: 0x1F600 yields F0 9F 98 80, and 0xE9 yields C3 A9.
    QString s;
    for (char32_t cp : codePoints)
        s += QString::fromUcs4(&cp, 1);
    return s.toUtf8();
}

int Sign(int v) {
    return (v > 0) - (v < 0);
}

// The view borrows the bytes of b. A temporary such as View(U({0xE9})) works as a call argument
// because it lives until the full expression ends; a view kept in a variable would dangle.
std::string_view View(const QByteArray& b) {
    return {b.constData(), std::size_t(b.size())};
}

} // namespace

// Qt Test runs the private slots in order of declaration and takes the rows of a slot from the one
// with the same name plus _data. A test declared outside this section is not run.
class TestStoreCollations : public QObject {
    Q_OBJECT

private slots:
    void systemNoCase_data() {
        // The values streamed into each row must match these columns in order and type. That is
        // why texts are wrapped in QByteArray: a bare literal would arrive as a QString.
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<int>("sign");

        QTest::newRow("equal") << QByteArray("ABC") << QByteArray("ABC") << 0;
        QTest::newRow("ascii case") << QByteArray("abc-XyZ") << QByteArray("ABC-xYz") << 0;
        QTest::newRow("ascii order") << QByteArray("abc") << QByteArray("ABD") << -1;
        // Shows that letters fold to capitals: '_' is 95, between 'A' (65) and 'a' (97), so it
        // sorts after a folded 'a' but would sort before an unfolded one.
        QTest::newRow("folded before compared") << QByteArray("_") << QByteArray("a") << 1;
        QTest::newRow("shorter first") << QByteArray("ab") << QByteArray("ABC") << -1;
        QTest::newRow("both empty") << QByteArray() << QByteArray() << 0;
        QTest::newRow("empty first") << QByteArray() << QByteArray("a") << -1;
        QTest::newRow("empty before control") << QByteArray() << QByteArray("\x01") << -1;

        // Latin-1 letters fold to their plain capitals.
        QTest::newRow("E acute") << U({0xC9}) << QByteArray("E") << 0;
        QTest::newRow("e acute") << U({0xE9}) << QByteArray("e") << 0;
        QTest::newRow("A ring word")
            << U({0xC5, 'n', 'g', 's', 't', 'r', 0xF6, 'm'}) << QByteArray("ANGSTROM") << 0;
        QTest::newRow("A grave..a ring")
            << U({0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5})
            << QByteArray("aaaaaaaaaaa") << 0;
        QTest::newRow("C cedilla") << U({0xC7, 0xE7}) << QByteArray("cc") << 0;
        QTest::newRow("E grave..e diaeresis")
            << U({0xC8, 0xCA, 0xCB, 0xE8, 0xEA, 0xEB}) << QByteArray("EEEEEE") << 0;
        QTest::newRow("I grave..i diaeresis")
            << U({0xCC, 0xCD, 0xCE, 0xCF, 0xEC, 0xED, 0xEE, 0xEF}) << QByteArray("iiiiiiii") << 0;
        QTest::newRow("eth") << U({0xD0, 0xF0}) << QByteArray("dD") << 0;
        QTest::newRow("n tilde") << U({0xD1, 0xF1}) << QByteArray("nN") << 0;
        QTest::newRow("O grave..o slash")
            << U({0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD8, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF8})
            << QByteArray("oooooooooooo") << 0;
        QTest::newRow("U grave..u diaeresis")
            << U({0xD9, 0xDA, 0xDB, 0xDC, 0xF9, 0xFA, 0xFB, 0xFC}) << QByteArray("UUUUUUUU") << 0;
        QTest::newRow("Y acute, y diaeresis") << U({0xDD, 0xFD, 0xFF}) << QByteArray("yyy") << 0;
        QTest::newRow("ae to AE") << U({0xE6}) << U({0xC6}) << 0;
        // One code point folds to one code point. AE (198) is neither split into two letters nor
        // reduced to 'A' (65), and sharp s (223) below meets only the first 'S' (83).
        QTest::newRow("AE is no A") << U({0xC6}) << QByteArray("A") << 1;
        QTest::newRow("thorn to Thorn") << U({0xFE}) << U({0xDE}) << 0;
        QTest::newRow("sharp s stays") << U({0xDF}) << QByteArray("SS") << 1;
        QTest::newRow("times sign stays") << U({0xD7}) << QByteArray("x") << 1;
        QTest::newRow("division sign stays") << U({0xF7}) << QByteArray("o") << 1;
        // The two signs lie 0x20 apart, just like the letter pairs around them. Folding the whole
        // range from 0xE0 to 0xFE by subtracting 0x20 would make them equal and break this row.
        QTest::newRow("multiplication sign is not ae") << U({0xD7}) << U({0xF7}) << -1;

        // The positions that Windows-1252 gives to S, Z, Y and OE.
        QTest::newRow("0x8A is S") << U({0x8A}) << QByteArray("s") << 0;
        QTest::newRow("0x9A is S") << U({0x9A}) << QByteArray("S") << 0;
        QTest::newRow("0x8E is Z") << U({0x8E}) << QByteArray("z") << 0;
        QTest::newRow("0x9E is Z") << U({0x9E}) << QByteArray("Z") << 0;
        QTest::newRow("0x9F is Y") << U({0x9F}) << QByteArray("y") << 0;
        QTest::newRow("0x9C is 0x8C") << U({0x9C}) << U({0x8C}) << 0;
        QTest::newRow("0x8C stays") << U({0x8C}) << QByteArray("O") << 1;
        QTest::newRow("0x80 stays") << U({0x80}) << U({0x81}) << -1;

        // Above 255 nothing folds.
        QTest::newRow("S caron is not S") << U({0x160}) << QByteArray("S") << 1;
        QTest::newRow("A macron pair") << U({0x100}) << U({0x101}) << -1;
        QTest::newRow("chinese equal") << U({0x4E2D, 0x6587}) << U({0x4E2D, 0x6587}) << 0;
        QTest::newRow("chinese order") << U({0x4E01}) << U({0x4E2D}) << -1;
        QTest::newRow("above 255 after latin-1") << U({0x20AC}) << U({0xFF}) << 1;
        // The order is by code point. Comparing UTF-16 units would reverse this row, because the
        // first surrogate, 0xD83D, is below 0xFFFF.
        QTest::newRow("supplementary plane") << U({0x1F600}) << U({0xFFFF}) << 1;
        QTest::newRow("after a common ascii prefix")
            << U({'i', 'd', '-', 0xE9, '1'}) << QByteArray("ID-E2") << -1;

        // Twelve ASCII bytes match before the accented letter, which takes two bytes against the
        // single 'E'. The sides then stand at different offsets, and '1' against '2' must still
        // decide.
        QTest::newRow("long ascii prefix, then accent")
            << U({'n', 'o', 't', 'i', 'c', 'e', '-', '2', '0', '2', '6', '-', 0xE9, '1'})
            << QByteArray("NOTICE-2026-E2") << -1;
        QTest::newRow("long ascii texts, case")
            << QByteArray("{0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d}")
            << QByteArray("{0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D}") << 0;
        // Only 'd' against 'E' at index 36 of 38 differs, so a comparison working in blocks of 4,
        // 8 or 16 bytes must still examine the tail.
        QTest::newRow("long ascii texts, last byte")
            << QByteArray("{0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d}")
            << QByteArray("{0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5E}") << -1;
        QTest::newRow("long equal chinese")
            << U({0x4E2D, 0x6587, 0x4E2D, 0x6587, 0x4E2D, 0x6587})
            << U({0x4E2D, 0x6587, 0x4E2D, 0x6587, 0x4E2D, 0x6587}) << 0;

        // A byte that starts no complete sequence stands for itself.
        QTest::newRow("stray latin-1 byte") << QByteArray("\xE9") << QByteArray("E") << 0;
        QTest::newRow("cut sequence") << QByteArray("\xC3") << U({0xC3}) << 0;
    }
    void systemNoCase() {
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QFETCH(int, sign);
        // Swapping the arguments must flip the sign. A decoding or length mistake that affects one
        // side only would show up here.
        QCOMPARE(Sign(SystemNoCaseCompare(View(a), View(b))), sign);
        QCOMPARE(Sign(SystemNoCaseCompare(View(b), View(a))), -sign);
    }

    // Every pair of ASCII characters at every place of a long text gives the order of their
    // folded bytes, however many bytes are compared at once.
    void asciiAtEveryPosition() {
        auto fold = [](int c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; };
        for (int pos = 0; pos < 20; ++pos) {
            for (int c1 = 0; c1 < 128; ++c1) {
                for (int c2 = 0; c2 < 128; ++c2) {
                    // The filler is 'q' against 'Q', so the bytes around the tested one are equal
                    // only after folding. With 20 positions and 128 by 128 characters this makes
                    // 327,680 comparisons.
                    std::string a(20, 'q');
                    std::string b(20, 'Q');
                    a[pos] = char(c1);
                    b[pos] = char(c2);
                    const int expected = Sign(fold(c1) - fold(c2));
                    if (Sign(SystemNoCaseCompare(a, b)) != expected)
                        QFAIL(qPrintable(QStringLiteral("position %1, bytes %2 and %3")
                                             .arg(pos)
                                             .arg(c1)
                                             .arg(c2)));
                }
            }
        }
    }

    // Here the value itself matters, not just its sign: it is the difference of the first folded
    // code points that differ. "a" against "C" gives 65 - 67 = -2, and 0x4E2D - 0x4E01 gives 44.
    void systemNoCaseSubtracts() {
        QCOMPARE(SystemNoCaseCompare("a", "C"), 'A' - 'C');
        QCOMPARE(SystemNoCaseCompare(View(U({0x4E2D})), View(U({0x4E01}))), 0x4E2D - 0x4E01);
        QCOMPARE(SystemNoCaseCompare(View(U({0xE9})), "F"), 'E' - 'F');
    }

    void iso8601_data() {
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<int>("sign");

        QTest::newRow("seconds") << QByteArray("2010-09-17T14:05:09")
                                 << QByteArray("2010-09-17T14:05:10") << -1;
        QTest::newRow("same instant, compact")
            << QByteArray("2010-09-17T14:05:09") << QByteArray("20100917T140509") << 0;
        QTest::newRow("same instant, space")
            << QByteArray("2010-09-17T14:05:09") << QByteArray("2010-09-17 14:05:09") << 0;
        QTest::newRow("date is midnight")
            << QByteArray("2010-09-17") << QByteArray("2010-09-17T00:00:00") << 0;
        // Fractions are dropped, not rounded: .999 stays level with second 09 and does not move on
        // to 10.
        QTest::newRow("to the second")
            << QByteArray("2010-09-17T14:05:09.999") << QByteArray("2010-09-17T14:05:09") << 0;
        // Where the text order and the time order disagree, the time wins.
        QTest::newRow("space before T by time")
            << QByteArray("2010-09-17 23:00:00") << QByteArray("2010-09-17T01:00:00") << 1;
        // By text, '-' (45) at index 4 would come before '0' (48) and put the later date first. In
        // the row above, a blank (32) would likewise come before 'T' (84).
        QTest::newRow("dashed after compact by time")
            << QByteArray("2010-09-18") << QByteArray("20100917T235959") << 1;
        QTest::newRow("years") << QByteArray("1999-12-31T23:59:59") << QByteArray("2000") << -1;
        QTest::newRow("time alone") << QByteArray("T14:05:09") << QByteArray("T09:00:00") << 1;
        // A time alone counts on day zero, 1899-12-30, so even its last second precedes the
        // following day.
        QTest::newRow("time alone is on day zero")
            << QByteArray("T23:59:59") << QByteArray("1899-12-31") << -1;
        QTest::newRow("time alone on day zero")
            << QByteArray("T12:00:00") << QByteArray("1899-12-30T12:00:00") << 0;

        // Neither a date-time: compared as SYSTEMNOCASE.
        QTest::newRow("fallback, case") << QByteArray("abcd") << QByteArray("ABCD") << 0;
        QTest::newRow("fallback, neither a date")
            << QByteArray("x2010-09-18") << QByteArray("X2010-09-17") << 1;
        QTest::newRow("fallback, accents") << U({'d', 0xE2, 't', 'e'}) << QByteArray("DATE") << 0;
        QTest::newRow("fallback, stray byte") << QByteArray("\xeb") << QByteArray("F") << -1;
        QTest::newRow("empty texts") << QByteArray() << QByteArray() << 0;
        QTest::newRow("a cut day reads leniently")
            << QByteArray("2010-09-1") << QByteArray("2010-09-01") << 0;

        // One side only a date-time: the other text sorts first, whatever their letters say.
        QTest::newRow("short before a date") << QByteArray("201") << QByteArray("2010") << -1;
        QTest::newRow("letters before a date") << QByteArray("a") << QByteArray("2010-09-17") << -1;
        // Text order would give the opposite, since '2' (50) is below 'A' (65). Whether a text is
        // a date-time is decided before its letters count, which keeps mixed texts free of cycles.
        QTest::newRow("date after letters") << QByteArray("2010-09-17") << QByteArray("abcd") << 1;
        QTest::newRow("three-digit year before a date")
            << QByteArray("999-01-01") << QByteArray("2000-01-01") << -1;
        QTest::newRow("empty before a date") << QByteArray() << QByteArray("2010-09-17") << -1;
        QTest::newRow("stray byte before a year") << QByteArray("\xeb") << QByteArray("9212") << -1;
        QTest::newRow("stray byte before a time alone")
            << QByteArray("\xeb") << QByteArray("T091") << -1;
        QTest::newRow("letter past T before a time alone")
            << QByteArray("Z") << QByteArray("T09:00:00") << -1;
        // The all-zero date reads as the smallest date-time there is: a text that is no date
        // still comes first, never level with it.
        QTest::newRow("letters before the zero date")
            << QByteArray("abc") << QByteArray("0000-00-00") << -1;
        QTest::newRow("empty before the zero date")
            << QByteArray() << QByteArray("0000-00-00T00:00:00") << -1;
        QTest::newRow("short zeros before the zero year")
            << QByteArray("000") << QByteArray("0000") << -1;
        QTest::newRow("stray byte before the compact zero date")
            << QByteArray("\xeb") << QByteArray("00000000T000000") << -1;
        QTest::newRow("zero date level with the compact one")
            << QByteArray("0000-00-00") << QByteArray("00000000") << 0;
        // A zero month and day read lower than the bare year 0000. A parsed value of zero
        // therefore cannot also mean "no date", or the texts in the rows above would come out
        // level with the zero date.
        QTest::newRow("zero date before the zero year's first day")
            << QByteArray("0000-00-00") << QByteArray("0000") << -1;
        QTest::newRow("zero date before a time alone")
            << QByteArray("0000-00-00") << QByteArray("T00:00:00") << -1;
    }
    void iso8601() {
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QFETCH(int, sign);
        QCOMPARE(Sign(Iso8601Compare(View(a), View(b))), sign);
        QCOMPARE(Sign(Iso8601Compare(View(b), View(a))), -sign);
    }

    // Mixed texts once made a cycle (a year before a stray byte by text, that byte before a time
    // alone by text, the time before the year by date): every triple must be ordered.
    void iso8601Transitive() {
        // These fourteen texts give 2,744 ordered triples. When the parser accepts a new form, an
        // example of it belongs in this list.
        const QList<QByteArray> texts{"T091",       "9212",       "\xeb",       "",   "A",
                                      "a",          "2010-09-17", "201",        "Z",  "T23:59:59",
                                      "1899-12-31", "x",          "0000-00-00", "000"};
        for (const QByteArray& a : texts)
            for (const QByteArray& b : texts)
                for (const QByteArray& c : texts) {
                    const int ab = Sign(Iso8601Compare(View(a), View(b)));
                    const int bc = Sign(Iso8601Compare(View(b), View(c)));
                    const int ac = Sign(Iso8601Compare(View(a), View(c)));
                    // The first clause catches a <= b <= c with a > c. The second is needed for
                    // equality that does not carry over: a = b and b = c with a < c would pass the
                    // first.
                    if ((ab <= 0 && bc <= 0 && ac > 0) || (ab == 0 && bc == 0 && ac != 0))
                        QFAIL(qPrintable(QStringLiteral("not ordered: '%1' '%2' '%3'")
                                             .arg(QString::fromLatin1(a), QString::fromLatin1(b),
                                                  QString::fromLatin1(c))));
                }
    }

    // An index on a column COLLATE ISO8601 over mixed texts: the engine's b-tree stays sound,
    // and a look-up through the index finds what a full scan finds.
    void iso8601IndexAgreesWithScan() {
        sqlite3* db = nullptr;
        QCOMPARE(
            sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
            SQLITE_OK);
        // This must precede the CREATE statements, because the engine looks up the collation name
        // when it creates the table. The index names none of its own and takes that of the column.
        QCOMPARE(RegisterStoreCollations(db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, "CREATE TABLE t(v TEXT COLLATE ISO8601); CREATE INDEX i ON t(v)",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        // Date-times in the stored forms, times alone, years, short texts, letters and stray
        // bytes, from a fixed sequence.
        std::uint32_t seed = 20261221;
        // A linear congruential step; unsigned overflow wraps by definition. The lowest eight bits
        // are dropped because they repeat with short periods. The result lies in 0 to n - 1, so n
        // must not be 0.
        auto next = [&seed](std::uint32_t n) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 8) % n;
        };
        const char* const words[] = {"A", "a", "\xc3\xa0", "abc", "ABC", "Z", "\xeb", "x2010", ""};
        QList<QByteArray> values;
        for (int i = 0; i < 2000; ++i) {
            char buf[64];
            switch (next(6)) {
            case 0:
                // Days stop at 28 so that they exist in every month. Each argument has its own
                // range, so the text is a valid date-time in whatever order the compiler evaluates
                // the calls.
                std::snprintf(buf, sizeof buf, "%04u-%02u-%02uT%02u:%02u:%02u", 1990 + next(40),
                              1 + next(12), 1 + next(28), next(24), next(60), next(60));
                break;
            case 1:
                std::snprintf(buf, sizeof buf, "%04u%02u%02u", 1990 + next(40), 1 + next(12),
                              1 + next(28));
                break;
            case 2:
                std::snprintf(buf, sizeof buf, "T%02u%u", next(24), next(10));
                break;
            case 3:
                // Without padding the length varies: 201 is too short for a year and sorts as
                // text, while 9212 reads as a year.
                std::snprintf(buf, sizeof buf, "%u", next(10000));
                break;
            default:
                // A, a and the bytes c3 a0 fold to the same letter, so different byte strings
                // become equal keys in the index.
                std::snprintf(buf, sizeof buf, "%s", words[next(std::size(words))]);
                break;
            }
            values << QByteArray(buf);
        }
        sqlite3_stmt* insert = nullptr;
        QCOMPARE(sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?)", -1, &insert, nullptr),
                 SQLITE_OK);
        for (const QByteArray& v : values) {
            // SQLITE_TRANSIENT makes SQLite take its own copy. An empty QByteArray still has a
            // non-null pointer, so it is stored as empty text and not as NULL, which an =
            // comparison would never find.
            sqlite3_bind_text(insert, 1, v.constData(), int(v.size()), SQLITE_TRANSIENT);
            QCOMPARE(sqlite3_step(insert), SQLITE_DONE);
            // A stepped statement refuses new bindings until it has been reset.
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);

        // The column text belongs to the statement, so it is copied before the finalize. A failed
        // prepare or a missing row leaves the result empty, which cannot equal "ok".
        auto text = [db](const char* sql) {
            sqlite3_stmt* stmt = nullptr;
            QByteArray result;
            if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK &&
                sqlite3_step(stmt) == SQLITE_ROW)
                result = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
            sqlite3_finalize(stmt);
            return result;
        };
        QCOMPARE(text("PRAGMA integrity_check"), QByteArray("ok"));

        // Returns -1 when the statement cannot be prepared or run, which no count can equal. This
        // matters with INDEXED BY, where SQLite refuses a query that cannot use the named index.
        auto count = [db](const char* sql, const QByteArray& probe) {
            sqlite3_stmt* stmt = nullptr;
            int n = -1;
            if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
                sqlite3_bind_text(stmt, 1, probe.constData(), int(probe.size()), SQLITE_TRANSIENT);
                if (sqlite3_step(stmt) == SQLITE_ROW)
                    n = sqlite3_column_int(stmt, 0);
            }
            sqlite3_finalize(stmt);
            return n;
        };
        const QList<QByteArray> probes{"A",       "T090",      "",          "\xeb",      "abc",
                                       values[7], values[100], values[999], values[1999]};
        for (const QByteArray& probe : probes) {
            int expected = 0;
            // Counting with direct calls gives a reference that depends on neither the engine nor
            // its index; each equal value adds 1.
            for (const QByteArray& v : values)
                expected += Iso8601Compare(View(v), View(probe)) == 0;
            // A probe without matches would let both queries agree on 0 and prove nothing.
            QVERIFY2(expected > 0, probe.constData());
            // The look-up descends the b-tree and relies on a consistent order, whereas the scan
            // tests each row for equality. An order with a cycle could lose rows in the first
            // query only.
            QCOMPARE(count("SELECT count(*) FROM t INDEXED BY i WHERE v = ?", probe), expected);
            QCOMPARE(count("SELECT count(*) FROM t NOT INDEXED WHERE v = ?", probe), expected);
        }
        sqlite3_close(db);
    }

    // The engine reaches the functions under their names, on the columns that declare them.
    void registeredOnAConnection() {
        sqlite3* db = nullptr;
        QCOMPARE(
            sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
            SQLITE_OK);
        // The failed statement creates nothing, so the name t is still free for the table made
        // after registration.
        QCOMPARE(sqlite3_exec(db, "CREATE TABLE t(a TEXT COLLATE SYSTEMNOCASE)", nullptr, nullptr,
                              nullptr),
                 SQLITE_ERROR); // unknown until registered
        QCOMPARE(RegisterStoreCollations(db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db,
                              "CREATE TABLE t(a TEXT COLLATE SYSTEMNOCASE, "
                              "b TEXT COLLATE ISO8601);"
                              "INSERT INTO t VALUES('abc','2010-09-18');"
                              "INSERT INTO t VALUES('x','20100917T235959');",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        auto scalar = [db](const char* sql) {
            sqlite3_stmt* stmt = nullptr;
            QString result;
            if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK &&
                sqlite3_step(stmt) == SQLITE_ROW)
                result =
                    QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
            sqlite3_finalize(stmt);
            return result;
        };
        QCOMPARE(scalar("SELECT count(*) FROM t WHERE a='ABC'"), QStringLiteral("1"));
        // By time, 20100917T235959 is one second before 2010-09-18 begins, so x comes first. A
        // byte order would put the dash before the digit and return abc,x.
        QCOMPARE(scalar("SELECT group_concat(a) FROM (SELECT a FROM t ORDER BY b)"),
                 QStringLiteral("x,abc"));
        sqlite3_close(db);
    }
};

// No event loop is needed, so main is made without an application object. The moc file follows
// because a Q_OBJECT class declared in a source file needs its meta-object code there.
QTEST_APPLESS_MAIN(TestStoreCollations)
#include "tst_storecollations.moc"
