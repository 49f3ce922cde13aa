/*
 * Checks in-memory streams and the helpers that read and write whole files. Stream tests follow a
 * single position shared by reads, writes and seeks, so each expected value depends on the calls
 * before it. File tests work in temporary directories that are removed with their QTemporaryDir
 * object. The atomic writer is also checked for its permissions, for leftover files and for what a
 * failed write leaves behind.
 */
#include "platform/core/Stream.h"

#include <QtTest>

#include <sys/stat.h>

class TestStream : public QObject {
    Q_OBJECT

private slots:
    void memoryStreamPositionAndSize() {
        TMemoryStream s;
        QCOMPARE(s.Size(), int64_t(0));
        s.WriteBuffer("hello", 5);
        QCOMPARE(s.Position(), int64_t(5));
        QCOMPARE(s.Size(), int64_t(5));
        s.SetPosition(1);
        char buf[8] = {};
        // Read returns what is left, 4 of the 8 bytes asked for, and 0 at the end; neither case is
        // an error.
        QCOMPARE(s.Read(buf, 8), int64_t(4));
        QCOMPARE(std::string(buf, 4), std::string("ello"));
        QCOMPARE(s.Read(buf, 1), int64_t(0));
        s.SetPosition(7); // past the end: a write fills the gap with zeros
        s.WriteBuffer("!", 1);
        // The length is given because the text contains zero bytes, at offsets 5 and 6, where a
        // plain C string would stop.
        QCOMPARE(s.ToString(), std::string("hello\0\0!", 8));
        QCOMPARE(s.Seek(-2, soEnd), int64_t(6));
        // From position 6 this would land at -94; the position is held at 0 instead.
        QCOMPARE(s.Seek(-100, soCurrent), int64_t(0));
        s.SetSize(2);
        QCOMPARE(s.ToString(), std::string("he"));
        s.Clear();
        QCOMPARE(s.Size(), int64_t(0));
        QCOMPARE(s.Position(), int64_t(0));
    }

    void readBufferFailsWhenShort() {
        TMemoryStream s("abc", 3);
        char buf[4];
        // Unlike Read, ReadBuffer must deliver the full count: 4 bytes from a stream of 3 throws.
        // The test then rewinds before reading again.
        QVERIFY_THROWS_EXCEPTION(EReadError, s.ReadBuffer(buf, 4));
        s.SetPosition(0);
        s.ReadBuffer(buf, 3);
        QCOMPARE(std::string(buf, 3), std::string("abc"));
    }

    void copyFrom() {
        TMemoryStream source("0123456789", 10);
        source.SetPosition(4);
        TMemoryStream dest;
        QCOMPARE(dest.CopyFrom(source, 3), int64_t(3));
        QCOMPARE(dest.ToString(), std::string("456"));
        // The source is rewound but the destination is not, so the ten bytes are appended to
        // "456". This leaves the source at its end, and asking for one more byte then throws.
        QCOMPARE(dest.CopyFrom(source, 0), int64_t(10)); // all, from the start
        QCOMPARE(dest.ToString(), std::string("4560123456789"));
        QVERIFY_THROWS_EXCEPTION(EReadError, dest.CopyFrom(source, 1));
        std::string big(200000, 'x');
        TMemoryStream large(big.data(), static_cast<int64_t>(big.size()));
        TMemoryStream copy;
        copy.CopyFrom(large, 0);
        QCOMPARE(copy.ToString(), big);
    }

    void wholeFiles() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        std::string path = dir.filePath("a.bin").toStdString();
        QVERIFY(!FileExists(path));
        QVERIFY(!FileExists(dir.path().toStdString())); // a directory is no file
        QVERIFY_THROWS_EXCEPTION(EFOpenError, ReadWholeFile(path));
        WriteWholeFile(path, "abc", 3);
        QVERIFY(FileExists(path));
        QCOMPARE(ReadWholeFile(path), std::string("abc"));
        TMemoryStream s;
        s.LoadFromFile(path);
        QCOMPARE(s.ToString(), std::string("abc"));
        // Loading leaves the position at 0, so "de" overwrites "ab" and gives "dec". Saving writes
        // the whole stream, not just the part from the current position.
        s.WriteBuffer("de", 2);
        s.SaveToFile(path);
        QCOMPARE(ReadWholeFile(path), std::string("dec"));
        std::string missingDir = dir.filePath("no/such/x").toStdString();
        QVERIFY_THROWS_EXCEPTION(EFCreateError, WriteWholeFile(missingDir, "x", 1));
    }

    void atomicWriteReplacesAndKeepsOwnerOnly() {
        QTemporaryDir dir;
        std::string path = dir.filePath("config.ini").toStdString();
        WriteWholeFileAtomic(path, "first", 5);
        QCOMPARE(ReadWholeFile(path), std::string("first"));
        struct stat st {};
        QCOMPARE(::stat(path.c_str(), &st), 0);
        // The mask drops the file type bits; what remains must be read and write for the owner
        // alone.
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
        WriteWholeFileAtomic(path, "second", 6);
        QCOMPARE(ReadWholeFile(path), std::string("second"));
        // No temporary file is left behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1);
    }

    void atomicWriteFailureKeepsOldFile() {
        QTemporaryDir dir;
        std::string path = dir.filePath("config.ini").toStdString();
        WriteWholeFileAtomic(path, "keep", 4);
        // A directory where the file should go: the rename fails.
        std::string blocked = dir.filePath("sub").toStdString();
        QVERIFY(QDir(dir.path()).mkdir("sub"));
        // Puts a file inside "sub", so the directory is not empty. The temporary QFile closes it
        // at the end of the statement.
        QVERIFY(QFile(dir.filePath("sub/x")).open(QIODevice::WriteOnly));
        QVERIFY_THROWS_EXCEPTION(EFCreateError, WriteWholeFileAtomic(blocked, "new", 3));
        QCOMPARE(ReadWholeFile(path), std::string("keep"));
        // The listing counts files and not the directory "sub", so 1 means config.ini alone; a
        // leftover temporary file here would make it 2.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1);
        // Here the parent directory does not exist, and the error type is the same as for the
        // blocked rename.
        std::string missingDir = dir.filePath("no/such/x").toStdString();
        QVERIFY_THROWS_EXCEPTION(EFCreateError, WriteWholeFileAtomic(missingDir, "x", 1));
    }
};

QTEST_GUILESS_MAIN(TestStream)
#include "tst_stream.moc"
