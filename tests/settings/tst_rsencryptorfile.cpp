// A settings file whose ciphertext does not decrypt: it is never read as a block, and a copy is
// kept beside it before the next save can overwrite it.
#include "settings/rsAesEncryptor.h"
#include "settings/rsIniData.h"
#include "settings/rsStorage.h"
#include "tests/support/ProgramStore.h"

#include <QtTest>

#include <sys/stat.h>

namespace {

std::string ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<missing>");
}

void WriteFile(const QString& path, const std::string& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
}

void WriteLogin(TrsStorage& s) {
    s.WriteString("\\login\\editusername.Text", "learner");
    s.WriteString("\\login\\editpassword.Text", "secret");
    s.WriteBoolean("\\login\\chkautologin.Checked", true);
    s.WriteBoolean("\\login\\chksavepassword.Checked", true);
}

// A good file of the program, written under key.
std::string GoodFile(const QString& path, const std::string& key) {
    TProgramStore p(path, key);
    WriteLogin(p.Store);
    p.Store.Save();
    return ReadFile(path);
}

// The damaged bytes are beside the file, owner-only; the next save writes a fresh file that
// loads, and the copy stays as it was.
void CheckKeptAsideThenSavedAfresh(TProgramStore& p, const QString& file,
                                   const std::string& bytes) {
    QCOMPARE(ReadFile(file + ".bad"), bytes);
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(file + ".bad").constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0600u);
    p.Store.WriteString("\\login\\editusername.Text", "again");
    p.Store.Save();
    QCOMPARE(ReadFile(file + ".bad"), bytes);
    TProgramStore q(file);
    q.Store.Load();
    QVERIFY(q.Errors.empty());
    QCOMPARE(q.Store.ReadString("\\login\\editusername.Text", ""), std::string("again"));
}

} // namespace

class TestRsEncryptorFile : public QObject {
    Q_OBJECT

private slots:
    void goodFileLeavesNoCopy() {
        QTemporaryDir dir;
        const QString file = dir.filePath("config.ini");
        GoodFile(file, ProgramSettingsKey());
        TProgramStore p(file);
        p.Store.Load();
        QCOMPARE(p.Store.KeyCount(), 4);
        QVERIFY(p.Errors.empty());
        QVERIFY(!QFile::exists(file + ".bad"));
    }

    void damagedFileIsKeptAside_data() {
        QTest::addColumn<int>("damage");
        QTest::newRow("hex digit replaced") << 0;
        QTest::newRow("cut short") << 1;
        QTest::newRow("other key") << 2;
        QTest::newRow("block bytes flipped") << 3;
    }
    void damagedFileIsKeptAside() {
        QFETCH(int, damage);
        QTemporaryDir dir;
        const QString file = dir.filePath("config.ini");
        std::string bytes = GoodFile(file, damage == 2 ? "an older key" : ProgramSettingsKey());
        switch (damage) {
        case 0:
            bytes[12] = 'x';
            break; // the parser rejects the whole value
        case 1:
            bytes.resize(bytes.size() - 20);
            break; // not whole blocks any more
        case 3: {
            // Change one ciphertext byte of the second line: its block decrypts to noise.
            const std::size_t at = bytes.find("\r\n  ") + 4;
            bytes[at] = bytes[at] == '0' ? '1' : '0';
            break;
        }
        default:
            break;
        }
        WriteFile(file, bytes);

        TProgramStore p(file);
        p.Store.Load();
        QCOMPARE(p.Errors.size(), std::size_t(1));
        QCOMPARE(p.Errors[0].first, std::string("\\"));
        QVERIFY(p.Errors[0].second);
        // Nothing undecrypted was read as a block, and the store starts as without a file.
        QCOMPARE(p.Store.KeyCount(), 0);
        QCOMPARE(p.Store.SectionCount(), 0);
        CheckKeptAsideThenSavedAfresh(p, file, bytes);
    }

    // A non-empty file from which the store takes nothing is damaged as well; files that give
    // something, and an empty one, are left alone.
    void fileThatGivesNothingIsKeptAside_data() {
        QTest::addColumn<int>("damage");
        QTest::addColumn<bool>("kept");
        QTest::newRow("random bytes") << 0 << true;
        QTest::newRow("first header line overwritten") << 1 << true;
        QTest::newRow("first header line lost") << 2 << true;
        QTest::newRow("hex line overwritten") << 3 << true;
        QTest::newRow("blank lines only") << 4 << true;
        QTest::newRow("empty file") << 5 << false;
        QTest::newRow("plain keys") << 6 << false;
        QTest::newRow("a section without keys") << 7 << false;
    }
    void fileThatGivesNothingIsKeptAside() {
        QFETCH(int, damage);
        QFETCH(bool, kept);
        QTemporaryDir dir;
        const QString file = dir.filePath("config.ini");
        std::string bytes = GoodFile(file, ProgramSettingsKey());
        const std::size_t firstBreak = bytes.find("\r\n");
        switch (damage) {
        case 0: {
            // Fixed noise without any bracket that could open a section.
            uint32_t x = 2463534242u;
            bytes.assign(700, '\0');
            for (char& c : bytes) {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                c = static_cast<char>(x & 0xFF);
                if (c == '[')
                    c = ']';
            }
            break;
        }
        case 1:
            bytes.replace(0, 2, "##");
            break;
        case 2:
            bytes.erase(0, firstBreak + 2);
            break;
        case 3: {
            const std::size_t end = bytes.find("\r\n", firstBreak + 2);
            bytes.replace(firstBreak + 2, end - firstBreak - 2, end - firstBreak - 2, 'x');
            break;
        }
        case 4:
            bytes = "\r\n   \r\n\t\r\n";
            break;
        case 5:
            bytes.clear();
            break;
        case 6:
            bytes = "[login]\r\neditusername.Text=\"learner\"\r\n";
            break;
        case 7:
            bytes = "[login]\r\n";
            break;
        default:
            break;
        }
        WriteFile(file, bytes);

        TProgramStore p(file);
        p.Store.Load();
        QVERIFY(p.Errors.empty());
        QCOMPARE(QFile::exists(file + ".bad"), kept);
        if (!kept)
            return;
        QCOMPARE(p.Store.KeyCount(), 0);
        CheckKeptAsideThenSavedAfresh(p, file, bytes);
    }

    void fileThatGivesNothingIsNotOverwrittenWithoutCopy() {
        QTemporaryDir dir;
        const QString file = dir.filePath("config.ini");
        const std::string bytes = "not a settings file\r\n";
        WriteFile(file, bytes);
        // The copy cannot be written: its name is taken by a directory.
        QVERIFY(QDir(dir.path()).mkdir("config.ini.bad"));
        TProgramStore p(file);
        p.Store.Load();
        p.Store.WriteString("\\login\\editusername.Text", "new");
        QVERIFY_THROWS_EXCEPTION(EStreamError, p.Store.Save());
        QCOMPARE(ReadFile(file), bytes);
        // Once the copy can be made, the save goes through.
        QVERIFY(QDir(dir.path()).rmdir("config.ini.bad"));
        p.Store.Save();
        QCOMPARE(ReadFile(file + ".bad"), bytes);
        TProgramStore q(file);
        q.Store.Load();
        QCOMPARE(q.Store.ReadString("\\login\\editusername.Text", ""), std::string("new"));
    }

    void withoutCopyTheCiphertextIsCarriedOn() {
        QTemporaryDir dir;
        const QString file = dir.filePath("config.ini");
        GoodFile(file, "an older key");
        // The copy cannot be written: its name is taken by a directory.
        QVERIFY(QDir(dir.path()).mkdir("config.ini.bad"));
        TProgramStore p(file);
        p.Store.Load();
        QCOMPARE(p.Errors.size(), std::size_t(1));
        QVERIFY(!p.Errors[0].second);
        // The ciphertext stays as loaded, so the next save keeps it inside the new file.
        QCOMPARE(p.Store.KeyCount(), 1);
        const std::string old = p.Store.KeyItems(0).Data;
        p.Store.WriteString("\\login\\editusername.Text", "new");
        p.Store.Save();
        TProgramStore q(file);
        q.Store.Load();
        QVERIFY(q.Errors.empty());
        QCOMPARE(q.Store.ReadString("\\login\\editusername.Text", ""), std::string("new"));
        const int k = q.Store.FindKey("\\", false);
        QVERIFY(k >= 0);
        QVERIFY(q.Store.KeyItems(k).Data == old);
    }

    void damagedEmbeddedImageWithoutFile() {
        QTemporaryDir dir;
        const QString file = dir.filePath("config.ini");
        TProgramStore p(file);
        const std::string image = "[]\r\n=hex:00,01,02\r\n";
        p.Data.InternalFile().WriteBuffer(image.data(), int64_t(image.size()));
        p.Data.SetInternalFileLoad(iflNoRealFile);
        p.Store.Load();
        // No file on disk could be lost: the store starts empty and no copy is made.
        QCOMPARE(p.Errors.size(), std::size_t(1));
        QVERIFY(p.Errors[0].second);
        QCOMPARE(p.Store.KeyCount(), 0);
        QVERIFY(!QFile::exists(file + ".bad"));
    }
};

QTEST_APPLESS_MAIN(TestRsEncryptorFile)
#include "tst_rsencryptorfile.moc"
