// config.ini as the program writes it: the store encrypted as one block by the program's
// encryptor, stored as the binary value with the empty name in the root.
#include "settings/dsrAES.h"
#include "settings/rsAesEncryptor.h"
#include "settings/rsIniData.h"
#include "settings/rsStorage.h"
#include "tests/support/ProgramStore.h"

#include <QtTest>

#include <algorithm>
#include <csignal>
#include <sys/resource.h>

namespace {

QByteArray B(const std::string& s) {
    return QByteArray::fromStdString(s);
}

std::string ReadFile(const QString& path) {
    QFile f(path);
    // The marker for an unreadable file does not have the form that ParseOwnForm accepts, so a
    // missing file shows up as a failure there.
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<missing>");
}

// The login dialog's four fields as its property saver stores them.
void WriteLoginKeys(TrsStorage& s) {
    s.WriteString("\\login\\chkautologin.Checked", "True");
    s.WriteString("\\login\\chksavepassword.Checked", "True");
    s.WriteString("\\login\\editpassword.Text", "pa$$ w\xc3\xb6rd");
    s.WriteString("\\login\\editusername.Text", "\xb5\xc7\xc2\xbc learner");
}

// On a mismatch the QCOMPARE macros return from this helper only; the test is marked as failed but
// its caller runs on.
void CheckLoginKeys(TrsStorage& s) {
    QCOMPARE(s.KeyCount(), 4);
    QCOMPARE(s.SectionCount(), 1);
    const char* names[] = {"chkautologin.Checked", "chksavepassword.Checked", "editpassword.Text",
                           "editusername.Text"};
    const char* values[] = {"True", "True", "pa$$ w\xc3\xb6rd", "\xb5\xc7\xc2\xbc learner"};
    for (int i = 0; i < 4; ++i) {
        int k = s.FindKey(std::string("\\login\\") + names[i], false);
        QVERIFY2(k >= 0, names[i]);
        QCOMPARE(s.KeyItems(k).Kind, ktString);
        QCOMPARE(B(s.KeyItems(k).Data), QByteArray(values[i]));
    }
}

// Reads the program's file form; returns the ciphertext, or fails the test.
std::string ParseOwnForm(const std::string& text) {
    QByteArray t = B(text);
    if (!t.startsWith("[]\r\n=hex:") || !t.endsWith("\r\n\r\n"))
        return {};
    // Drops the four characters of the header line and the two line ends at the close. Splitting
    // at LF leaves the CR on each line but the last, which is why the continuation mark checked
    // below ends in CR.
    QList<QByteArray> lines = t.mid(4, t.size() - 8).split('\n');
    std::string cipher;
    for (int i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        bool last = i == lines.size() - 1;
        if (!last) {
            if (!line.endsWith(",\\\r"))
                return {};
            line.chop(3);
        }
        QByteArray lead = i == 0 ? QByteArray("=hex:") : QByteArray("  ");
        if (!line.startsWith(lead))
            return {};
        QList<QByteArray> pairs = line.mid(lead.size()).split(',');
        qsizetype expected = i == 0 ? 24 : 25;
        // The last line may hold one pair more than a full line, and a continued last line at
        // least two, so a single left-over pair joins the line before it: 50 bytes are split 24 +
        // 26, and 51 are split 24 + 25 + 2.
        if (last ? (pairs.size() > expected + 1 || (i > 0 && pairs.size() < 2))
                 : pairs.size() != expected)
            return {};
        for (const QByteArray& p : pairs) {
            if (p.size() != 2 || p.toUpper() != p)
                return {};
            cipher += QByteArray::fromHex(p).toStdString();
        }
    }
    return cipher;
}

} // namespace

// Each test writes to its own temporary directory, and a second TProgramStore on the same path
// stands for the next start of the program.
class TestProgramSettingsFile : public QObject {
    Q_OBJECT

private slots:
    void ownFileForm() {
        QTemporaryDir dir;
        QString file = dir.filePath("config.ini");
        TProgramStore p(file);
        WriteLoginKeys(p.Store);
        TMemoryStream block;
        // Taken before the save, as the reference for the plaintext recovered from the file.
        p.Store.SaveSectionToStream("", block);
        p.Store.Save();

        std::string text = ReadFile(file);
        std::string cipher = ParseOwnForm(text);
        QVERIFY2(!cipher.empty(), text.c_str());
        // The ciphertext is a four-byte length followed by whole 16-byte blocks.
        QCOMPARE((cipher.size() - 4) % 16, size_t(0));
        // The plaintext is the store's block, framed with its length.
        QCOMPARE(cipher.size(), size_t(TAESChipher::EncryptedSize(int(block.Size()))));
        // A separate cipher object with its settings spelled out, so the check does not depend on
        // the encryptor that wrote the file.
        TAESChipher aes;
        aes.SetKeyBits(ck128);
        aes.SetKey(ProgramSettingsKey());
        aes.Mode = cmECB;
        std::string plain(cipher.size(), '\0');
        // Holds the room in the buffer on the way in and the length of the plaintext on the way
        // out; the resize below then cuts off the padding.
        int plainSize = int(plain.size());
        QVERIFY(aes.Decrypt(cipher.data(), int(cipher.size()), plainSize, plain.data()) > 0);
        plain.resize(size_t(plainSize));
        QCOMPARE(B(plain), B(block.ToString()));
        // The file's size follows from the ciphertext's: 24 pairs on the first line, 25 on the
        // others, up to 26 on the last; each break is a backslash, CR, LF and two blanks.
        size_t n = cipher.size(), lines = 1;
        if (n > 25)
            for (size_t left = n - 24; left > 0;
                 left -= std::min<size_t>(left, left > 26 ? 25 : 26))
                ++lines;
        // The terms are the header, "=hex:", two digits and a comma for each byte but no last
        // comma, the line breaks, and the two line ends. For n = 100 the lines hold 24, 25, 25 and
        // 26 pairs, which gives 4 + 5 + 299 + 15 + 4 = 327.
        QCOMPARE(text.size(), 4 + 5 + (3 * n - 1) + 5 * (lines - 1) + 4);
        // After the save the store holds the plain tree again.
        CheckLoginKeys(p.Store);
    }

    void loadsBack() {
        QTemporaryDir dir;
        QString file = dir.filePath("config.ini");
        {
            TProgramStore p(file);
            WriteLoginKeys(p.Store);
            p.Store.Save();
        }
        TProgramStore q(file);
        q.Store.Reload();
        CheckLoginKeys(q.Store);
        // Matching keys alone would not show that the ciphertext was accepted without a reported
        // error.
        QCOMPARE(q.Encryptor.DecryptErrors(), 0);
    }

    void plainFileLoadsAndIsEncryptedAtNextSave() {
        QTemporaryDir dir;
        QString file = dir.filePath("config.ini");
        {
            TrsStorage plain;
            TrsIniData data;
            plain.SetOptions({});
            data.SetFileDir(fdCustom);
            data.SetOptions({});
            data.SetFileName(file.toStdString());
            plain.SetStorageData(&data);
            WriteLoginKeys(plain);
            plain.Save();
            // data is declared after plain and so is destroyed first; detaching it here keeps the
            // store from ending its life with a pointer to a dead object.
            plain.SetStorageData(nullptr);
        }
        const std::string written = ReadFile(file);
        QVERIFY(B(written).startsWith("[login]\r\nchkautologin.Checked=\"True\"\r\n"));
        TProgramStore p(file);
        p.Store.Reload();
        CheckLoginKeys(p.Store);
        QCOMPARE(ReadFile(file), written); // loading changes nothing on disk
        p.Store.Save();
        std::string cipher = ParseOwnForm(ReadFile(file));
        QVERIFY(!cipher.empty());
        TProgramStore q(file);
        q.Store.Reload();
        CheckLoginKeys(q.Store);
    }

    void everyKindThroughTheCipher() {
        QTemporaryDir dir;
        QString file = dir.filePath("config.ini");
        TProgramStore p(file);
        WriteLoginKeys(p.Store);
        p.Store.WriteBoolean("\\SysSet\\chkautostart.Checked", true);
        p.Store.WriteInteger("\\n\\i", -7);
        p.Store.WriteFloat("\\n\\f", 0.25);
        // Needs more than 32 bits, so a value cut to an int would show.
        p.Store.WriteInt64("\\n\\l", int64_t(1) << 40);
        p.Store.WritePoint("\\n\\p", TrsPoint{1, -1});
        // The length is passed because the value begins with a zero byte.
        p.Store.WriteBinary("\\n\\b", "\x00\xff", 2);
        TMemoryStream before;
        p.Store.SaveSectionToStream("", before);
        p.Store.Save();
        TProgramStore q(file);
        q.Store.Reload();
        TMemoryStream after;
        q.Store.SaveSectionToStream("", after);
        // Comparing the serialized blocks covers names, kinds and values in one step.
        QCOMPARE(B(after.ToString()), B(before.ToString()));
    }

    void failedSaveKeepsFileAndPlainTree() {
        QTemporaryDir dir;
        QString file = dir.filePath("config.ini");
        TProgramStore p(file);
        WriteLoginKeys(p.Store);
        p.Store.Save();
        const std::string old = ReadFile(file);
        p.Store.WriteString("\\login\\editpassword.Text", std::string(400, 'x'));
        // A file size limit below the new file's size makes the write fail, for root too.
        rlimit saved{};
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &saved) == 0);
        // Exceeding the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
        // the write return an error that Save can turn into an exception.
        auto handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        // Only the soft limit is lowered; with the hard limit unchanged, the process may raise it
        // again without special rights.
        small.rlim_cur = 256;
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
        bool raised = false;
        try {
            p.Store.Save();
        } catch (const EFCreateError&) {
            raised = true;
        }
        ::setrlimit(RLIMIT_FSIZE, &saved);
        // The limit and the handler are put back before the checks, because a failing QVERIFY
        // returns at once and would leave both in force for what runs next.
        std::signal(SIGXFSZ, handler);
        QVERIFY(raised);
        QCOMPARE(ReadFile(file), old);
        // Hidden files are counted too, so a left-over temporary file would be noticed.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
        // The tree in memory is the plain one, not the single ciphertext key.
        QCOMPARE(p.Store.KeyCount(), 4);
        QCOMPARE(p.Store.ReadString("\\login\\editpassword.Text", ""), std::string(400, 'x'));
    }
};

QTEST_GUILESS_MAIN(TestProgramSettingsFile)
#include "tst_programsettingsfile.moc"
