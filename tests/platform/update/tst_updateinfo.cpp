// The information file's reader, the version comparison and the path rules, by tables.
#include "platform/update/UpdateInfo.h"

#include <QtTest>

namespace {

// 64 hex digits are the text form of a 32-byte SHA-256. No file here has this hash; the reader's
// tests need only its form, and some rows shorten or replace it.
const QByteArray Hash(64, 'a');

// Puts the two header lines before fileLines, which must bring their own line feeds. Info("") is
// therefore a header without files, and the second argument lets a row spoil the version alone.
QByteArray Info(const QByteArray& fileLines, const QByteArray& version = "1.3.0.1") {
    return "vostrel-update 1\nversion " + version + '\n' + fileLines;
}

} // namespace

// Qt Test runs a test once for each row of the method with the same name and "_data", so a new
// case is usually just a new row. The tests share no fields and can run in any order.
class TestUpdateInfo : public QObject {
    Q_OBJECT
private slots:
    void compareVersions_data();
    void compareVersions();
    void safePaths_data();
    void safePaths();
    void readsAGoodFile();
    void refusesMalformedFiles_data();
    void refusesMalformedFiles();
};

void TestUpdateInfo::compareVersions_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("expected"); // -1, 0, 1; 2 for "not comparable"
    QTest::newRow("equal") << "1.3.0.0"
                           << "1.3.0.0" << 0;
    QTest::newRow("higher major") << "2.3.0.0"
                                  << "1.3.0.0" << 1;
    QTest::newRow("lower major") << "0.3.0.0"
                                 << "1.3.0.0" << -1;
    QTest::newRow("higher minor") << "1.4.0.0"
                                  << "1.3.0.0" << 1;
    QTest::newRow("lower minor") << "1.2.9.9"
                                 << "1.3.0.0" << -1;
    QTest::newRow("higher patch") << "1.3.1.0"
                                  << "1.3.0.0" << 1;
    QTest::newRow("lower patch") << "1.3.0.0"
                                 << "1.3.1.0" << -1;
    QTest::newRow("higher tweak") << "1.3.0.1"
                                  << "1.3.0.0" << 1;
    QTest::newRow("lower tweak") << "1.3.0.0"
                                 << "1.3.0.1" << -1;
    // Compared as text, "1.10" would come before "1.9", because "1" sorts before "9".
    QTest::newRow("numbers, not text") << "1.10.0.0"
                                       << "1.9.0.0" << 1;
    QTest::newRow("missing parts are 0") << "1.3"
                                         << "1.3.0.0" << 0;
    QTest::newRow("one part") << "2"
                              << "1.3.0.0" << 1;
    QTest::newRow("missing part lower") << "1.3"
                                        << "1.3.0.1" << -1;
    QTest::newRow("leading zeros") << "01.03.00.001"
                                   << "1.3.0.1" << 0;
    // 65535 is the largest value that fits 16 bits and still counts; in the next row 65536 makes
    // the whole number not comparable instead of wrapping to 0.
    QTest::newRow("largest part") << "1.3.0.65535"
                                  << "1.3.0.65534" << 1;
    QTest::newRow("part too large") << "1.3.0.65536"
                                    << "1.3.0.0" << 2;
    QTest::newRow("five parts") << "1.3.0.0.1"
                                << "1.3.0.0" << 2;
    QTest::newRow("empty") << ""
                           << "1.3.0.0" << 2;
    QTest::newRow("empty part") << "1..0.0"
                                << "1.3.0.0" << 2;
    QTest::newRow("trailing dot") << "1.3."
                                  << "1.3.0.0" << 2;
    QTest::newRow("letters") << "1.3.0.1a"
                             << "1.3.0.0" << 2;
    QTest::newRow("sign") << "+1.3"
                          << "1.3.0.0" << 2;
    QTest::newRow("negative") << "1.-3"
                              << "1.3.0.0" << 2;
    QTest::newRow("blank") << "1.3 "
                           << "1.3.0.0" << 2;
    // U+0663 is the Arabic-Indic digit three. QChar::isDigit accepts it, so the parts must be
    // checked for ASCII digits.
    QTest::newRow("other digits") << QStringLiteral("1.\u0663") << "1.3.0.0" << 2;
    // Here the second argument is the bad one; in the refused rows above it is the first.
    QTest::newRow("garbage installed") << "1.3.0.1"
                                       << "-1" << 2;
}

void TestUpdateInfo::compareVersions() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, expected);
    const std::optional<int> result = CompareVersionNumbers(a, b);
    // An empty result becomes 2, which no comparison returns, so a single int column covers both
    // outcomes.
    QCOMPARE(result.value_or(2), expected);
    // Swapping the arguments must turn the sign: 1 becomes -1 and 0 stays 0. Refused pairs are
    // left out, since value() throws on an empty optional.
    if (result)
        QCOMPARE(CompareVersionNumbers(b, a).value(), -expected);
}

void TestUpdateInfo::safePaths_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("safe");
    QTest::newRow("file") << "vostrel" << true;
    QTest::newRow("in a folder") << "lib/libx.so.1" << true;
    QTest::newRow("blank inside") << "my file.txt" << true;
    // Only a whole part equal to ".." is refused. "a..b" and "..c" merely contain dots.
    QTest::newRow("dots in a name") << "a..b/..c" << true;
    QTest::newRow("chinese") << QStringLiteral("资料/说明.txt") << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("absolute") << "/etc/passwd" << false;
    QTest::newRow("parent") << "../vostrel" << false;
    QTest::newRow("parent inside") << "lib/../../x" << false;
    QTest::newRow("parent at end") << "lib/.." << false;
    QTest::newRow("dot") << "./vostrel" << false;
    // Split at the slashes, "lib//x" has an empty part in the middle and "lib/" one at the end.
    QTest::newRow("empty part") << "lib//x" << false;
    QTest::newRow("trailing slash") << "lib/" << false;
    // On Linux a backslash is an ordinary character in a name, but on Windows it separates
    // folders, and the row wants it refused everywhere.
    QTest::newRow("backslash") << "..\\x" << false;
    QTest::newRow("drive") << "C:x" << false;
    QTest::newRow("control") << "a\tb" << false;
    // The length 3 is given because a plain C string would end at the nul and leave just "a", a
    // good path.
    QTest::newRow("nul") << QString::fromLatin1("a\0b", 3) << false;
    QTest::newRow("too long") << QString(1025, u'x') << false;
}

void TestUpdateInfo::safePaths() {
    QFETCH(QString, path);
    QFETCH(bool, safe);
    QCOMPARE(IsSafeRelativePath(path), safe);
}

void TestUpdateInfo::readsAGoodFile() {
    const QByteArray hash2 = QByteArray(32, '\x5a').toHex();
    // A line holds keyword, size, mode, hash and path, parted by single blanks. The path comes
    // last and takes the rest of the line, so "data/read me.txt" keeps its blank.
    const auto info = ParseUpdateInfo(
        Info("file 10 755 " + Hash + " vostrel\nfile 0 644 " + hash2 + " data/read me.txt\n"));
    QVERIFY(info);
    QCOMPARE(info->Version, QStringLiteral("1.3.0.1"));
    QCOMPARE(info->Files.size(), 2);
    QCOMPARE(info->Files[0].Path, QStringLiteral("vostrel"));
    QCOMPARE(info->Files[0].Size, 10);
    // An octal literal: the text "755" has to be read in base 8, which gives 493.
    QCOMPARE(info->Files[0].Mode, 0755);
    // The hash is kept as 32 raw bytes, not as the 64 digits of the file.
    QCOMPARE(info->Files[0].Sha256, QByteArray::fromHex(Hash));
    QCOMPARE(info->Files[1].Path, QStringLiteral("data/read me.txt"));
    QCOMPARE(info->Files[1].Size, 0);
    QCOMPARE(info->Files[1].Mode, 0644);
}

// The code tells which level failed: ifNotInformation for the frame (first line, version line,
// line feeds, at least one file), ifBadVersion for the version's value, ifBadLine for the fields
// of a line and ifBadPath for its path.
void TestUpdateInfo::refusesMalformedFiles_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("fault");
    const QByteArray line = "file 10 644 " + Hash + " vostrel\n";
    QTest::newRow("empty") << QByteArray() << int(ifNotInformation);
    QTest::newRow("no files") << Info("") << int(ifNotInformation);
    QTest::newRow("no final line feed") << Info(line).chopped(1) << int(ifNotInformation);
    QTest::newRow("carriage returns")
        << QByteArray(Info(line)).replace("\n", "\r\n") << int(ifNotInformation);
    QTest::newRow("other magic")
        << QByteArray(Info(line)).replace("vostrel-update 1", "vostrel-update 2")
        << int(ifNotInformation);
    // Two file lines keep the count at three, as in a good file, so the missing version line makes
    // the difference. The path is there twice as well, but the fault of the frame is the one
    // wanted.
    QTest::newRow("no version line") << "vostrel-update 1\n" + line + line << int(ifNotInformation);
    QTest::newRow("bad version") << Info(line, "1.3.x") << int(ifBadVersion);
    QTest::newRow("empty version") << Info(line, "") << int(ifBadVersion);
    QTest::newRow("blank line") << Info("\n" + line) << int(ifBadLine);
    QTest::newRow("unknown keyword")
        << Info("exec 10 644 " + Hash + " vostrel\n") << int(ifBadLine);
    QTest::newRow("too few fields") << Info("file 10 644 " + Hash + "\n") << int(ifBadLine);
    // The second blank makes an empty field where the size should be.
    QTest::newRow("two blanks") << Info("file  10 644 " + Hash + " vostrel\n") << int(ifBadLine);
    QTest::newRow("negative size") << Info("file -10 644 " + Hash + " vostrel\n") << int(ifBadLine);
    QTest::newRow("size with sign")
        << Info("file +10 644 " + Hash + " vostrel\n") << int(ifBadLine);
    // 1073741825 is 2^30 + 1, one byte more than 1 GiB.
    QTest::newRow("size too large")
        << Info("file 1073741825 644 " + Hash + " vostrel\n") << int(ifBadLine);
    QTest::newRow("size not a number")
        << Info("file 1e3 644 " + Hash + " vostrel\n") << int(ifBadLine);
    // 4755 carries the setuid bit, and 666 below lets group and others write. Both are proper
    // octal numbers, so the reader has to look at the bits or at a list of modes.
    QTest::newRow("mode setuid") << Info("file 10 4755 " + Hash + " vostrel\n") << int(ifBadLine);
    QTest::newRow("mode writable by all")
        << Info("file 10 666 " + Hash + " vostrel\n") << int(ifBadLine);
    QTest::newRow("short hash") << Info("file 10 644 " + Hash.left(62) + " vostrel\n")
                                << int(ifBadLine);
    // QByteArray::fromHex takes both cases, so decoding alone would not refuse this row.
    QTest::newRow("upper-case hash")
        << Info("file 10 644 " + QByteArray(64, 'A') + " vostrel\n") << int(ifBadLine);
    QTest::newRow("hash not hex") << Info("file 10 644 " + QByteArray(64, 'g') + " vostrel\n")
                                  << int(ifBadLine);
    // The blank after the hash is there, so the path field exists but is empty, which is a bad
    // path. In "too few fields" that blank is missing too, which is a bad line.
    QTest::newRow("empty path") << Info("file 10 644 " + Hash + " \n") << int(ifBadPath);
    QTest::newRow("absolute path")
        << Info("file 10 644 " + Hash + " /usr/bin/vostrel\n") << int(ifBadPath);
    QTest::newRow("parent path") << Info("file 10 644 " + Hash + " ../vostrel\n") << int(ifBadPath);
    // The byte 0xff cannot occur in UTF-8. A lenient decode would put a replacement character
    // there and so change the name.
    QTest::newRow("path not UTF-8")
        << Info("file 10 644 " + Hash + " vos\xfftrel\n") << int(ifBadPath);
    QTest::newRow("path twice") << Info(line + line) << int(ifBadPath);
    // Each line is good alone, but the first needs "vostrel" as a file and the second as a folder,
    // so the reader must compare paths across lines.
    QTest::newRow("file is a folder too")
        << Info(line + "file 1 644 " + Hash + " vostrel/x\n") << int(ifBadPath);
}

void TestUpdateInfo::refusesMalformedFiles() {
    QFETCH(QByteArray, text);
    QFETCH(int, fault);
    const auto info = ParseUpdateInfo(text);
    QVERIFY(!info);
    QCOMPARE(int(info.Code()), fault);
    // A refusal must also carry a message, not just a code.
    QVERIFY(!info.Text().empty());
}

QTEST_GUILESS_MAIN(TestUpdateInfo)
#include "tst_updateinfo.moc"
