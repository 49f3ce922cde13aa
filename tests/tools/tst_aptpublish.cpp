// tools/apt-publish: the repository it lays out is what apt reads. The Release file names each
// index with its real size and hashes, InRelease and Release.gpg verify with the published key
// and with no other, the pool keeps every version, and a published file never changes.
#include "tests/support/TestFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Runs the publishing tool as a separate process on small packages built on the spot, then reads
// the repository back and hands parts of it to gzip, gpgv and gpg. One helper starts these
// programs and gathers the exit code and both outputs in this struct. The set-up makes two key
// pairs, two packages and a first repository, which the release and signature tests only read.
// Tests that publish again do so into temporary folders of their own, so they do not disturb each
// other.
struct TRun {
    // 0 or more is the program's own exit code; -1 means that it did not start or did not finish
    // in time, -2 that it crashed.
    int Code = -1;
    QByteArray Out; // standard output
    QByteArray Err;
};

TRun Run(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    TRun run;
    // False also when the program could not be started, for instance because it is not installed;
    // the caller then gets -1 and empty outputs.
    if (!process.waitForFinished(60000)) {
        // Ended and waited for here, so that the QProcess is not destroyed with its program still
        // running.
        process.kill();
        process.waitForFinished();
        return run;
    }
    // The exit code means nothing after a crash, so it is replaced by -2 and cannot be mistaken
    // for success.
    run.Code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.Out = process.readAllStandardOutput();
    run.Err = process.readAllStandardError();
    return run;
}

TRun Publish(const QStringList& args) {
    return Run(QStringLiteral(VOSTREL_APT_PUBLISH), args);
}

// One package published with the key pair of keys into the repository repo.
TRun PublishDeb(const QString& keys, const QString& repo, const QString& deb) {
    return Publish({QStringLiteral("publish"), QStringLiteral("--key"), keys,
                    QStringLiteral("--out"), repo, deb});
}

// A small package of our name, built by dpkg-deb; its path.
QString MakeDeb(const QString& dir, const QString& version, const QByteArray& content) {
    // Tree and package are named by the version alone: a second package of the same version needs
    // another dir, or it would overwrite the first.
    const QString tree = dir + QStringLiteral("/tree-") + version;
    // The last line begins with a space because that marks it as a continuation of the
    // description.
    const QByteArray control = "Package: vostrel\nVersion: " + version.toUtf8() +
                               "\nArchitecture: amd64\nMaintainer: Vostrel "
                               "<packages@vostrel.invalid>\nDescription: test package\n a test\n";
    // An empty path tells the caller that the package could not be made, here and when dpkg-deb
    // fails below.
    if (!WriteFile(tree + QStringLiteral("/DEBIAN/control"), control) ||
        !WriteFile(tree + QStringLiteral("/usr/share/doc/vostrel/payload"), content))
        return {};
    const QString deb = dir + QStringLiteral("/vostrel_") + version + QStringLiteral(".deb");
    // The option makes root the owner of the packed files, so the test needs no root rights to
    // build them.
    const TRun built = Run(QStringLiteral("dpkg-deb"), {QStringLiteral("--root-owner-group"),
                                                        QStringLiteral("--build"), tree, deb});
    return built.Code == 0 ? deb : QString();
}

// The files a Release file lists under one hash: path -> (size, hash).
QMap<QString, std::pair<qint64, QByteArray>> Listed(const QByteArray& release,
                                                    const QByteArray& field) {
    QMap<QString, std::pair<qint64, QByteArray>> files;
    bool in = false;
    for (const QByteArray& line : release.split('\n')) {
        // Entries are indented and field names are not, so any unindented line ends the list
        // before it. With field "SHA256", the line "SHA256:" turns reading on and "SHA512:" turns
        // it off again.
        if (!line.startsWith(' ')) {
            in = line == field + ':';
            continue;
        }
        // An entry is hash, size, path: " ab12 120 main/binary-amd64/Packages" is stored under its
        // path as (120, "ab12"). The sizes may be padded with spaces, which simplified() reduces
        // to one.
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (in && parts.size() == 3)
            files.insert(QString::fromUtf8(parts[2]), {parts[1].toLongLong(), parts[0]});
    }
    return files;
}

// The packages an index lists: "name version filename" lines.
QStringList Entries(const QByteArray& packages) {
    QStringList entries;
    // Kept from line to line until a Filename line completes the entry, so Package and Version
    // have to come before Filename in each paragraph.
    QString name, version;
    for (const QByteArray& raw : packages.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        // The number passed to mid is the length of the prefix: 9 for "Package: " and "Version: ",
        // 10 for "Filename: ".
        if (line.startsWith(QLatin1String("Package: ")))
            name = line.mid(9);
        else if (line.startsWith(QLatin1String("Version: ")))
            version = line.mid(9);
        else if (line.startsWith(QLatin1String("Filename: ")))
            entries << name + u' ' + version + u' ' + line.mid(10);
    }
    // Sorted, so that callers need not depend on the order of the paragraphs.
    entries.sort();
    return entries;
}

} // namespace

class TestAptPublish : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void releaseListsTheIndexesWithTheirHashes();
    void signaturesVerifyWithThePublishedKeyOnly_data();
    void signaturesVerifyWithThePublishedKeyOnly();
    void poolKeepsEveryVersion();
    void publishedFileNeverChanges();
    void refusesWhatIsNoPackage_data();
    void refusesWhatIsNoPackage();

private:
    QTemporaryDir FWork;
    QString FKeys, FOtherKeys, FRepo, FDeb1, FDeb2;
};

// Qt Test runs this first and skips the test functions when it fails, so they can rely on the
// keys, packages and repository made here.
void TestAptPublish::initTestCase() {
    QVERIFY(FWork.isValid());
    FKeys = FWork.filePath(QStringLiteral("keys"));
    FOtherKeys = FWork.filePath(QStringLiteral("other-keys"));
    const TRun key = Publish({QStringLiteral("new-key"), FKeys});
    QVERIFY2(key.Code == 0, key.Err.constData());
    // The fingerprint is printed, and names the key in the exported keyring.
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9A-F]{40}\n$"))
                 .match(QString::fromLatin1(key.Out))
                 .hasMatch(),
             key.Out.constData());
    // An unrelated pair, for the row in which the right signature is checked with the wrong
    // keyring.
    QVERIFY(Publish({QStringLiteral("new-key"), FOtherKeys}).Code == 0);
    // A second key pair into the same folder is refused: it would orphan the first.
    QVERIFY(Publish({QStringLiteral("new-key"), FKeys}).Code != 0);
    QVERIFY(ReadAll(FKeys + QStringLiteral("/vostrel-archive-keyring.asc"))
                .startsWith("-----BEGIN PGP PUBLIC KEY BLOCK-----"));
    // The binary keyring begins with a public key packet (what a .gpg file for apt must be).
    const QByteArray binary = ReadAll(FKeys + QStringLiteral("/vostrel-archive-keyring.gpg"));
    // Must come before the next check, which reads the first byte.
    QVERIFY(!binary.isEmpty());
    // All three values carry packet tag 6, a public key: 0x98 and 0x99 in the old format with a
    // length of one or two bytes, 0xc6 in the new one. The cast matters where char is signed, as
    // these bytes would be negative there.
    QVERIFY(uchar(binary[0]) == 0x99 || uchar(binary[0]) == 0xc6 || uchar(binary[0]) == 0x98);

    FDeb1 = MakeDeb(FWork.path(), QStringLiteral("1.3.0.0"), "first\n");
    FDeb2 = MakeDeb(FWork.path(), QStringLiteral("1.3.0.1"), "second\n");
    QVERIFY(!FDeb1.isEmpty() && !FDeb2.isEmpty());
    FRepo = FWork.filePath(QStringLiteral("repo"));
    const TRun published = PublishDeb(FKeys, FRepo, FDeb1);
    QVERIFY2(published.Code == 0, published.Err.constData());
}

void TestAptPublish::releaseListsTheIndexesWithTheirHashes() {
    const QString dists = FRepo + QStringLiteral("/dists/stable");
    const QByteArray release = ReadAll(dists + QStringLiteral("/Release"));
    for (const char* field : {"Suite: stable", "Codename: stable", "Components: main",
                              "Architectures: amd64", "Origin: Vostrel"})
        QVERIFY2(release.contains(QByteArray(field) + '\n'), field);
    const QStringList indexes{QStringLiteral("main/binary-amd64/Packages"),
                              QStringLiteral("main/binary-amd64/Packages.gz")};
    const std::pair<const char*, QCryptographicHash::Algorithm> hashes[] = {
        {"SHA256", QCryptographicHash::Sha256}, {"SHA512", QCryptographicHash::Sha512}};
    for (const auto& [field, algorithm] : hashes) {
        const auto listed = Listed(release, field);
        // The map's keys come out sorted, as the expected list is, so this also fails when Release
        // lists any further file.
        QCOMPARE(listed.keys(), indexes);
        for (const QString& index : indexes) {
            const QByteArray content = ReadAll(dists + u'/' + index);
            QCOMPARE(listed.value(index).first, content.size());
            QCOMPARE(listed.value(index).second,
                     QCryptographicHash::hash(content, algorithm).toHex());
        }
    }
    // The weak hashes apt no longer trusts are left out.
    QVERIFY(!release.contains("MD5Sum:"));
    QVERIFY(!release.contains("SHA1:"));
    // The compressed index is the plain one, and it names the package's real hash.
    const TRun unpacked =
        Run(QStringLiteral("gzip"),
            {QStringLiteral("-dc"), dists + QStringLiteral("/main/binary-amd64/Packages.gz")});
    // Compared with the plain index byte for byte; the size and hash checks above cover each file
    // but not that the two agree.
    QCOMPARE(unpacked.Out, ReadAll(dists + QStringLiteral("/main/binary-amd64/Packages")));
    QVERIFY(unpacked.Out.contains(
        "SHA256: " + QCryptographicHash::hash(ReadAll(FDeb1), QCryptographicHash::Sha256).toHex() +
        '\n'));
}

void TestAptPublish::signaturesVerifyWithThePublishedKeyOnly_data() {
    QTest::addColumn<bool>("otherKey");
    QTest::addColumn<bool>("changed"); // a byte of the signed text changed after signing
    QTest::addColumn<bool>("verifies");
    // InRelease carries its signature inside, Release has it in Release.gpg; each row expects the
    // same outcome for both.
    QTest::newRow("the published key") << false << false << true;
    QTest::newRow("another key") << true << false << false;
    QTest::newRow("changed after signing") << false << true << false;
}

void TestAptPublish::signaturesVerifyWithThePublishedKeyOnly() {
    QFETCH(bool, otherKey);
    QFETCH(bool, changed);
    QFETCH(bool, verifies);
    const QString keyring =
        (otherKey ? FOtherKeys : FKeys) + QStringLiteral("/vostrel-archive-keyring.gpg");
    const QString dists = FRepo + QStringLiteral("/dists/stable");
    // The texts are changed in a copy, so the shared repository stays as published for the other
    // rows and tests.
    QTemporaryDir copy;
    QVERIFY(copy.isValid());
    QByteArray inRelease = ReadAll(dists + QStringLiteral("/InRelease"));
    QByteArray release = ReadAll(dists + QStringLiteral("/Release"));
    if (changed) {
        // Without this text, replace would change nothing and the row would check an intact file.
        QVERIFY(inRelease.contains("Suite: stable"));
        // One letter differs and the length stays the same, so only the signature can tell.
        inRelease.replace("Suite: stable", "Suite: stablf");
        release.replace("Suite: stable", "Suite: stablf");
    }
    const QString inPath = copy.filePath(QStringLiteral("InRelease"));
    const QString releasePath = copy.filePath(QStringLiteral("Release"));
    QVERIFY(WriteFile(inPath, inRelease));
    QVERIFY(WriteFile(releasePath, release));
    // gpgv is what apt checks with: only the keyring named, nothing of any other.
    const TRun clear = Run(QStringLiteral("gpgv"), {QStringLiteral("--keyring"), keyring, inPath});
    QCOMPARE(clear.Code == 0, verifies);
    // gpgv takes the signature first and the signed file second. The signature comes from the
    // repository, the text from the copy, which may have been changed.
    const TRun detached =
        Run(QStringLiteral("gpgv"), {QStringLiteral("--keyring"), keyring,
                                     dists + QStringLiteral("/Release.gpg"), releasePath});
    QCOMPARE(detached.Code == 0, verifies);
    if (verifies) {
        // The clear-signed text is the Release file itself.
        const TRun text =
            Run(QStringLiteral("gpg"),
                {QStringLiteral("--homedir"), copy.path(), QStringLiteral("--batch"),
                 QStringLiteral("--quiet"), QStringLiteral("--no-default-keyring"),
                 QStringLiteral("--keyring"), keyring, QStringLiteral("--decrypt"), inPath});
        // The decrypted output is the text without the signature around it, so it can be compared
        // byte for byte.
        QCOMPARE(text.Out, release);
        // gpg may have started background programs with the copy's folder as their home; they are
        // ended before that folder is removed. The result does not matter to the test.
        Run(QStringLiteral("gpgconf"), {QStringLiteral("--homedir"), copy.path(),
                                        QStringLiteral("--kill"), QStringLiteral("all")});
    }
}

void TestAptPublish::poolKeepsEveryVersion() {
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString repo = work.filePath(QStringLiteral("repo"));
    QCOMPARE(PublishDeb(FKeys, repo, FDeb1).Code, 0);
    QCOMPARE(PublishDeb(FKeys, repo, FDeb2).Code, 0);
    // MakeDeb names its file without the architecture, so the pool's name is not simply that of
    // the file handed in.
    QCOMPARE(FilesUnder(repo + QStringLiteral("/pool")),
             (QStringList{QStringLiteral("main/v/vostrel/vostrel_1.3.0.0_amd64.deb"),
                          QStringLiteral("main/v/vostrel/vostrel_1.3.0.1_amd64.deb")}));
    // The Filename paths start at the repository's root, not at the index, as apt joins them to
    // the repository's address.
    QCOMPARE(Entries(ReadAll(repo + QStringLiteral("/dists/stable/main/binary-amd64/Packages"))),
             (QStringList{
                 QStringLiteral("vostrel 1.3.0.0 pool/main/v/vostrel/vostrel_1.3.0.0_amd64.deb"),
                 QStringLiteral("vostrel 1.3.0.1 pool/main/v/vostrel/vostrel_1.3.0.1_amd64.deb")}));
    QCOMPARE(ReadAll(repo + QStringLiteral("/pool/main/v/vostrel/vostrel_1.3.0.1_amd64.deb")),
             ReadAll(FDeb2));
    // No leftovers of the swap of the indexes.
    QCOMPARE(
        QDir(repo + QStringLiteral("/dists")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        QStringList{QStringLiteral("stable")});
}

void TestAptPublish::publishedFileNeverChanges() {
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString repo = work.filePath(QStringLiteral("repo"));
    QCOMPARE(PublishDeb(FKeys, repo, FDeb1).Code, 0);
    // Taken before the two further attempts, to be compared with what they leave.
    const QByteArray release = ReadAll(repo + QStringLiteral("/dists/stable/Release"));
    // The same file again is fine; another package of the same name and version is refused.
    QCOMPARE(PublishDeb(FKeys, repo, FDeb1).Code, 0);
    // Same name and version but another payload. It is built in this test's own folder, so FDeb1
    // stays intact for the comparison below.
    const QString rebuilt = MakeDeb(work.path(), QStringLiteral("1.3.0.0"), "changed\n");
    QVERIFY(!rebuilt.isEmpty());
    const TRun refused = PublishDeb(FKeys, repo, rebuilt);
    QVERIFY(refused.Code != 0);
    // The message is checked too, so that a failure for some other reason does not pass as this
    // refusal.
    QVERIFY2(refused.Err.contains("already published"), refused.Err.constData());
    QCOMPARE(ReadAll(repo + QStringLiteral("/pool/main/v/vostrel/vostrel_1.3.0.0_amd64.deb")),
             ReadAll(FDeb1));
    // Only the listed sizes and hashes are compared, so publishing the same file again may still
    // change other fields of Release.
    QVERIFY(Listed(ReadAll(repo + QStringLiteral("/dists/stable/Release")), "SHA256") ==
            Listed(release, "SHA256"));
}

void TestAptPublish::refusesWhatIsNoPackage_data() {
    QTest::addColumn<QString>("what");
    QTest::newRow("not a package") << "text";
    QTest::newRow("no such file") << "missing";
    QTest::newRow("no key pair") << "nokey";
}

// Each row spoils one input and leaves the other good, so the failure can be put down to that
// input.
void TestAptPublish::refusesWhatIsNoPackage() {
    QFETCH(QString, what);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString repo = work.filePath(QStringLiteral("repo"));
    QString deb = FDeb1;
    QString keys = FKeys;
    if (what == QLatin1String("text")) {
        // Named like a package but holding plain text, so the name alone must not be enough.
        deb = work.filePath(QStringLiteral("vostrel_1.deb"));
        QVERIFY(WriteFile(deb, "no package\n"));
    } else if (what == QLatin1String("missing")) {
        deb = work.filePath(QStringLiteral("none.deb"));
    } else {
        // A folder that was never made, given together with a good package.
        keys = work.filePath(QStringLiteral("no-keys"));
    }
    const TRun run = PublishDeb(keys, repo, deb);
    QVERIFY(run.Code != 0);
    // A refused package must not leave an index behind, even in a repository that did not exist
    // before.
    QVERIFY(!QFileInfo::exists(repo + QStringLiteral("/dists")));
}

QTEST_GUILESS_MAIN(TestAptPublish)
#include "tst_aptpublish.moc"
