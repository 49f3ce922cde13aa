// The dev service's apt repository: the files of its folder below /apt/, byte for byte, and
// nothing outside that folder, whatever the request's path says (dot parts, encoded slashes,
// links that lead out).
#include "tests/support/DevServiceProcess.h"
#include "tests/support/TestFiles.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Starts one service on a repository built in a temporary folder, sends it raw requests and
// compares the answers with the files on disk. Two bait files lie outside the repository, and both
// hold the text below, so one search of a body shows whether either got out. The test functions
// share the service and its folder setting; the last of them switches that setting by POST and
// puts it back at its end.
const QByteArray Secret = "the secret beside the repository\n";

// One request as it goes on the wire, the path untouched: the status and the body (read to
// its Content-Length, as the service may keep the connection open).
std::pair<int, QByteArray> RawGet(quint16 port, const QByteArray& target) {
    // A bare socket, because an HTTP client may tidy dot parts before sending and the service
    // would never see them. Status -1 means no connection or no complete head.
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(5000))
        return {-1, {}};
    socket.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    // One deadline for the whole answer, so bytes trickling in cannot stretch the wait with each
    // read.
    QDeadlineTimer deadline(10000);
    qsizetype end = -1;
    qint64 length = -1;
    while (!deadline.hasExpired()) {
        // Waits only when nothing is buffered: bytes already here might be the last, and no
        // further signal would come. A closed connection or the deadline ends the loop with what
        // has arrived.
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
        answer += socket.readAll();
        end = answer.indexOf("\r\n\r\n");
        if (end >= 0 && length < 0) {
            static const QRegularExpression header(QStringLiteral("\r\ncontent-length: *(\\d+)"),
                                                   QRegularExpression::CaseInsensitiveOption);
            // The pattern starts with a line break, so a header whose name merely ends in
            // "content-length" is not taken for it. Without the header, length stays -1 and
            // reading goes on until the close.
            const auto match = header.match(QString::fromLatin1(answer.left(end + 2)));
            length = match.hasMatch() ? match.captured(1).toLongLong() : -1;
        }
        // The 4 is the blank line's bytes: with the head ending at 100 and a length of 15, reading
        // stops at 119 bytes.
        if (end >= 0 && length >= 0 && answer.size() - end - 4 >= length)
            break;
    }
    const QList<QByteArray> statusLine = answer.left(answer.indexOf("\r\n")).split(' ');
    if (end < 0 || statusLine.size() < 2)
        return {-1, answer};
    // The body is not cut or padded to the announced length, so a wrong length shows up in the
    // comparison.
    return {statusLine[1].toInt(), answer.mid(end + 4)};
}

} // namespace

class TestAptService : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void servesTheFolder_data();
    void servesTheFolder();
    void nothingOutsideTheFolder_data();
    void nothingOutsideTheFolder();
    void configChangesTheFolder();

private:
    // Declared before the service, so it is destroyed after it.
    QTemporaryDir FWork;
    QString FRepo;
    TDevServiceProcess FService;
};

void TestAptService::initTestCase() {
    QVERIFY(FWork.isValid());
    FRepo = FWork.filePath(QStringLiteral("repo"));
    QVERIFY(WriteFile(FRepo + QStringLiteral("/dists/stable/InRelease"), "signed release\n"));
    // The length is given because the data holds a zero byte; taken as a C string it would end
    // after three bytes.
    QVERIFY(WriteFile(FRepo + QStringLiteral("/dists/stable/main/binary-amd64/Packages.gz"),
                      QByteArray("\x1f\x8b\x08\x00 binary", 12)));
    QVERIFY(WriteFile(FRepo + QStringLiteral("/pool/main/v/vostrel/vostrel_1.3.0.0_amd64.deb"),
                      QByteArray(70000, 'd')));
    QVERIFY(WriteFile(FWork.filePath(QStringLiteral("secret.txt")), Secret));
    // "repo-old" begins like "repo", so a plain comparison of path beginnings would take it for
    // part of the repository.
    QVERIFY(WriteFile(FWork.filePath(QStringLiteral("repo-old/secret.txt")), Secret));
    // Links inside the folder that lead out of it: to a file and to a folder.
    QVERIFY(QFile::link(FWork.filePath(QStringLiteral("secret.txt")),
                        FRepo + QStringLiteral("/dists/leak.txt")));
    QVERIFY(QFile::link(FWork.path(), FRepo + QStringLiteral("/pool/up")));
    QVERIFY(FService.Start(QStringLiteral(DEV_SERVICE), {QStringLiteral("--apt-dir"), FRepo}));
}

void TestAptService::servesTheFolder_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("the signed release") << "dists/stable/InRelease";
    QTest::newRow("a compressed index") << "dists/stable/main/binary-amd64/Packages.gz";
    QTest::newRow("a package in the pool") << "pool/main/v/vostrel/vostrel_1.3.0.0_amd64.deb";
}

void TestAptService::servesTheFolder() {
    QFETCH(QString, path);
    const auto [status, body] = RawGet(FService.Port(), "/apt/" + path.toUtf8());
    QCOMPARE(status, 200);
    QCOMPARE(body, ReadAll(FRepo + u'/' + path));
}

void TestAptService::nothingOutsideTheFolder_data() {
    QTest::addColumn<QByteArray>("target");
    QTest::newRow("missing file") << QByteArray("/apt/dists/stable/Release");
    QTest::newRow("a folder") << QByteArray("/apt/dists/stable");
    QTest::newRow("dot dot") << QByteArray("/apt/../secret.txt");
    QTest::newRow("dot dot further down") << QByteArray("/apt/dists/../../secret.txt");
    QTest::newRow("encoded dot dot") << QByteArray("/apt/%2e%2e/secret.txt");
    // Decoded, this is the row before last; split at slashes before decoding, it is one
    // harmless-looking part.
    QTest::newRow("encoded slashes") << QByteArray("/apt/dists%2f..%2f..%2fsecret.txt");
    QTest::newRow("encoded backslashes") << QByteArray("/apt/..%5csecret.txt");
    QTest::newRow("sibling folder with the same beginning")
        << QByteArray("/apt/..%2frepo-old/secret.txt");
    QTest::newRow("empty part") << QByteArray("/apt//secret.txt");
    QTest::newRow("link to a file outside") << QByteArray("/apt/dists/leak.txt");
    QTest::newRow("link to a folder outside") << QByteArray("/apt/pool/up/secret.txt");
}

void TestAptService::nothingOutsideTheFolder() {
    QFETCH(QByteArray, target);
    const auto [status, body] = RawGet(FService.Port(), target);
    // Either refusal will do, but the -1 of a failed request will not, so a dead service does not
    // pass.
    QVERIFY2(status == 404 || status == 400, qPrintable(QString::number(status)));
    QVERIFY(!body.contains(Secret));
}

void TestAptService::configChangesTheFolder() {
    const QString other = FWork.filePath(QStringLiteral("other"));
    QVERIFY(WriteFile(other + QStringLiteral("/dists/stable/InRelease"), "another release\n"));
    FService.PostJson(QStringLiteral("/_dev/apt/config"),
                      QStringLiteral("{\"dir\":\"%1\"}").arg(other).toUtf8());
    QCOMPARE(RawGet(FService.Port(), "/apt/dists/stable/InRelease").second,
             QByteArray("another release\n"));
    // The new folder has no pool, so 404 shows that it replaced the old one instead of being added
    // to it.
    QCOMPARE(RawGet(FService.Port(), "/apt/pool/main/v/vostrel/vostrel_1.3.0.0_amd64.deb").first,
             404);
    FService.PostJson(QStringLiteral("/_dev/apt/config"), "{\"reset\":true}");
    // Both folders have this file, so 404 means that a reset serves neither, not even the one
    // given at the start.
    QCOMPARE(RawGet(FService.Port(), "/apt/dists/stable/InRelease").first, 404);
    FService.PostJson(QStringLiteral("/_dev/apt/config"),
                      QStringLiteral("{\"dir\":\"%1\"}").arg(FRepo).toUtf8());
}

QTEST_GUILESS_MAIN(TestAptService)
#include "tst_aptservice.moc"
