// Signatures made by the minisign tool, checked by our verifier: the good one, another key,
// and a byte changed in the file, the signature and the trusted comment.
#include "platform/update/Minisign.h"
#include "tests/support/TestFiles.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// SecretKey is the path that minisign reads when it signs, while PublicKeyFile holds the bytes of
// the public file, so the rows can cut and change them in memory.
struct TKeyPair {
    QString SecretKey;
    QByteArray PublicKeyFile;
};

// True only if minisign started, ended by itself within 20 seconds and returned 0. A program that
// is not installed makes waitForFinished fail too, so callers see one kind of failure.
bool Run(const QStringList& arguments) {
    QProcess minisign;
    minisign.start(QStringLiteral("minisign"), arguments);
    return minisign.waitForFinished(20000) && minisign.exitStatus() == QProcess::NormalExit &&
           minisign.exitCode() == 0;
}

// The signature file with one line replaced.
QByteArray WithLine(const QByteArray& signature, int index, const QByteArray& line) {
    // A signature file ends in a line feed, so split gives its four lines and an empty fifth item,
    // and join puts the line feed back. The index must exist in the list.
    QList<QByteArray> lines = signature.split('\n');
    lines[index] = line;
    return lines.join('\n');
}

// The signature file with one byte of a base64 line's content changed.
QByteArray FlipDecoded(const QByteArray& signature, int lineIndex, int byteIndex, char mask = 1) {
    // The change is made in the decoded bytes, which are then encoded again. The line stays
    // well-formed base64 of the same length, so the verifier has to notice the content and not the
    // form.
    QByteArray decoded = QByteArray::fromBase64(signature.split('\n')[lineIndex]);
    decoded[byteIndex] = char(decoded[byteIndex] ^ mask);
    return WithLine(signature, lineIndex, decoded.toBase64());
}

} // namespace

// Qt Test calls initTestCase once, before the tests and their _data methods, so the tables can be
// built from real keys and signatures kept in the fields. The rows change copies and leave the
// fields as they are. If the setup fails, the tables are not reached.
class TestMinisign : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void publicKeys_data();
    void publicKeys();
    void signatures_data();
    void signatures();
    void handsBackTheTrustedComment();

private:
    std::optional<TKeyPair> MakeKey(const QString& name);
    QByteArray Sign(const TKeyPair& key, const QByteArray& message, bool legacy = false);

    QTemporaryDir FDir;
    TKeyPair FKey, FOtherKey;
    // Must stay longer than 20 bytes, because signatures_data changes the byte at index 20.
    QByteArray FMessage = "vostrel-update 1\nversion 1.3.0.1\n";
    QByteArray FSignature, FLegacySignature, FOtherSignature;
};

std::optional<TKeyPair> TestMinisign::MakeKey(const QString& name) {
    TKeyPair pair{FDir.filePath(name + QStringLiteral(".key")), {}};
    const QString pub = FDir.filePath(name + QStringLiteral(".pub"));
    // Without -W minisign would ask for a password and the run would wait for an answer until the
    // time limit. -f allows writing over existing key files.
    if (!Run({QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-f"),
              QStringLiteral("-p"), pub, QStringLiteral("-s"), pair.SecretKey}))
        return std::nullopt;
    pair.PublicKeyFile = ReadAll(pub);
    return pair;
}

// The calls share one message file and one signature name in FDir, so the signature is read into
// memory before the next call replaces it. An empty array stands for a failure, which initTestCase
// checks for.
QByteArray TestMinisign::Sign(const TKeyPair& key, const QByteArray& message, bool legacy) {
    const QString file = FDir.filePath(QStringLiteral("message"));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    out.write(message);
    // Closing writes out what QFile still holds in its buffer. Minisign is another process and
    // would otherwise sign a file without that part.
    out.close();
    const QString sig = file + QStringLiteral(".minisig");
    // Removes the signature of the call before, so that it cannot be taken for the result of this
    // one.
    QFile::remove(sig);
    QStringList args{QStringLiteral("-S"),
                     QStringLiteral("-s"),
                     key.SecretKey,
                     QStringLiteral("-m"),
                     file,
                     QStringLiteral("-t"),
                     QStringLiteral("Vostrel update 1.3.0.1")};
    if (legacy)
        args << QStringLiteral("-l");
    return Run(args) ? ReadAll(sig) : QByteArray();
}

void TestMinisign::initTestCase() {
    QVERIFY(FDir.isValid());
    auto key = MakeKey(QStringLiteral("ours"));
    auto other = MakeKey(QStringLiteral("other"));
    QVERIFY2(key && other, "minisign cannot make keys (is it installed? scripts/setup-deps)");
    FKey = *key;
    FOtherKey = *other;
    FSignature = Sign(FKey, FMessage);
    FLegacySignature = Sign(FKey, FMessage, true);
    FOtherSignature = Sign(FOtherKey, FMessage);
    QVERIFY(!FSignature.isEmpty() && !FLegacySignature.isEmpty() && !FOtherSignature.isEmpty());
}

void TestMinisign::publicKeys_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    const QByteArray file = FKey.PublicKeyFile;
    const QByteArray line = file.split('\n')[1];
    QTest::newRow("the key line") << line << true;
    QTest::newRow("the whole file") << file << true;
    QTest::newRow("with blanks around") << "  " + line + "\n\n" << true;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("two keys") << line + '\n' + FOtherKey.PublicKeyFile.split('\n')[1] << false;
    // Four characters fewer still form whole base64 groups: 52 characters decode to 39 bytes, so
    // it is the length that gives the row away.
    QTest::newRow("cut short") << line.left(line.size() - 4) << false;
    // QByteArray::fromBase64 skips foreign characters by default, so a plain decode would report
    // no error here.
    QTest::newRow("not base64") << QByteArray(line).replace(5, 1, "!") << false;
    QByteArray other = QByteArray::fromBase64(line);
    other[0] = 'X';
    QTest::newRow("another algorithm") << other.toBase64() << false;
    // Hex digits are base64 characters as well: 84 of them decode without error, but to 63 bytes
    // instead of 42.
    QTest::newRow("hex instead") << QByteArray::fromBase64(line).toHex() << false;
}

void TestMinisign::publicKeys() {
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QCOMPARE(ParseMinisignPublicKey(text).has_value(), valid);
}

void TestMinisign::signatures_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<int>("expected");
    const QByteArray& m = FMessage;
    const QByteArray& s = FSignature;
    QByteArray changed = m;
    // Index 20 is the "s" of "version", which becomes an "r".
    changed[20] = char(changed[20] ^ 1);

    QTest::newRow("good") << m << s << int(scOk);
    QTest::newRow("good, no final line feed") << m << s.trimmed() << int(scOk);
    // This signature does not match our key either, yet scOtherKey is wanted: a foreign identifier
    // is reported ahead of a bad signature.
    QTest::newRow("another key") << m << FOtherSignature << int(scOtherKey);
    // Another key's signature that claims our key's identifier.
    const QByteArray ourId = QByteArray::fromBase64(s.split('\n')[1]).mid(2, 8);
    QByteArray forged = QByteArray::fromBase64(FOtherSignature.split('\n')[1]);
    forged.replace(2, 8, ourId);
    QTest::newRow("another key, our identifier")
        << m << WithLine(FOtherSignature, 1, forged.toBase64()) << int(scBadSignature);
    QTest::newRow("byte changed in the file") << changed << s << int(scBadSignature);
    QTest::newRow("byte added to the file") << m + ' ' << s << int(scBadSignature);
    QTest::newRow("empty file") << QByteArray() << s << int(scBadSignature);
    // Byte 40 lies in the signature part, while byte 3 in the next row lies in the identifier,
    // hence the two different results.
    QTest::newRow("byte changed in the signature")
        << m << FlipDecoded(s, 1, 40) << int(scBadSignature);
    QTest::newRow("byte changed in the key identifier")
        << m << FlipDecoded(s, 1, 3) << int(scOtherKey);
    QTest::newRow("byte changed in the global signature")
        << m << FlipDecoded(s, 3, 10) << int(scBadComment);
    QByteArray comment = s.split('\n')[2];
    comment[comment.size() - 1] = '2';
    QTest::newRow("trusted comment changed") << m << WithLine(s, 2, comment) << int(scBadComment);
    QTest::newRow("trusted comment longer")
        << m << WithLine(s, 2, s.split('\n')[2] + ' ') << int(scBadComment);
    QTest::newRow("untrusted comment changed")
        << m << WithLine(s, 0, "untrusted comment: anything") << int(scOk);
    QTest::newRow("legacy form refused") << m << FLegacySignature << int(scLegacyRefused);
    // 'D' ^ ('D' ^ 'X') is 'X', so the algorithm "ED" becomes "EX".
    QTest::newRow("unknown algorithm")
        << m << FlipDecoded(s, 1, 1, 'D' ^ 'X') << int(scUnknownKind);
    QTest::newRow("empty signature") << m << QByteArray() << int(scMalformed);
    QTest::newRow("three lines") << m << s.split('\n').mid(0, 3).join('\n') << int(scMalformed);
    QTest::newRow("extra line") << m << s + "more\n" << int(scMalformed);
    QTest::newRow("no untrusted comment") << m << WithLine(s, 0, "comment: x") << int(scMalformed);
    QTest::newRow("no trusted comment") << m << WithLine(s, 2, "comment: x") << int(scMalformed);
    QTest::newRow("signature not base64")
        << m << WithLine(s, 1, "!" + s.split('\n')[1].mid(1)) << int(scMalformed);
    // 73 bytes instead of 74 still encode to 100 characters, with one more "=", so the length of
    // the text does not show the cut.
    QTest::newRow("signature cut short")
        << m << WithLine(s, 1, QByteArray::fromBase64(s.split('\n')[1]).left(73).toBase64())
        << int(scMalformed);
    QTest::newRow("carriage returns")
        << m << QByteArray(s).replace("\n", "\r\n") << int(scMalformed);
}

void TestMinisign::signatures() {
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, signature);
    QFETCH(int, expected);
    const auto key = ParseMinisignPublicKey(FKey.PublicKeyFile);
    QVERIFY(key);
    QCOMPARE(int(VerifyMinisign(*key, message, signature)), expected);
}

void TestMinisign::handsBackTheTrustedComment() {
    const auto key = ParseMinisignPublicKey(FKey.PublicKeyFile);
    QVERIFY(key);
    QByteArray comment;
    QCOMPARE(VerifyMinisign(*key, FMessage, FSignature, &comment), scOk);
    // The comment comes back without its "trusted comment: " prefix, exactly as Sign passed it
    // with -t.
    QCOMPARE(comment, QByteArray("Vostrel update 1.3.0.1"));
}

QTEST_GUILESS_MAIN(TestMinisign)
#include "tst_minisign.moc"
