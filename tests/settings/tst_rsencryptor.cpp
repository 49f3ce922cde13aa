/*
 * Covers the encryptor that sits between a TrsStorage and its medium, and the unpadded Base64 text
 * it uses for single keys. On Save the encryptor replaces the plain tree by ciphertext, the
 * storage data object writes it, and the plain tree is put back; Load reads the medium and then
 * decrypts. With EncryptAll the whole store becomes one binary key, otherwise the paths in
 * EncryptKeys are handled one by one as keys or sections. Most tests build a fresh fixture whose
 * in-memory medium records what the store held while it was being written. Input that can't be
 * decrypted has to stay as it was loaded.
 */
#include "platform/core/TextCodec.h"
#include "settings/rsAesEncryptor.h"
#include "settings/rsStorage.h"

#include <QtTest>

#include <cstring>
#include <memory>
#include <random>

namespace {

// A medium in memory: the store's root block, as a file backend would keep its text.
class TMemoryData : public TrsStorageData {
public:
    using TrsStorageData::TrsStorageData;
    // Keeps the written block between saves and loads, and is copied to another fixture to play
    // the part of a shared file.
    TMemoryStream Medium;
    // What the store held when it was written: each key's path and kind.
    std::vector<std::pair<std::string, int>> SeenAtSave;
    // Size of the data when the store held exactly one key at the last save, otherwise -1.
    int SeenBytes = -1;
    // Makes the next save throw after the store has been recorded.
    bool FailSave = false;

protected:
    void DoLoad() override {
        // A save leaves the position at the end of the stream, so loading has to rewind first. An
        // empty medium is skipped and leaves the store as it is.
        Medium.SetPosition(0);
        if (Medium.Size() > 0)
            CurrentStore()->LoadSectionFromStream("", Medium);
    }
    void DoSave() override {
        TrsStorage* store = CurrentStore();
        SeenAtSave.clear();
        for (int i = 0; i < store->KeyCount(); ++i) {
            // The store's key wrapper is a single object that is pointed at one key after another;
            // KeyPath then answers for the key set last.
            store->KeyWrapper().SetItem(&store->KeyItems(i));
            SeenAtSave.push_back({store->KeyWrapper().KeyPath(), store->KeyItems(i).Kind});
        }
        SeenBytes = store->KeyCount() == 1 ? int(store->KeyItems(0).Data.size()) : -1;
        // Thrown before the medium is cleared, so a failed save leaves the earlier content in
        // place.
        if (FailSave)
            throw EFCreateError("cannot write");
        Medium.Clear();
        store->SaveSectionToStream("", Medium);
    }
};

// Owner is declared first because members are initialised in order and the three objects receive
// it in their constructors. They are held as plain pointers and not deleted here.
struct TFixture {
    std::unique_ptr<TComponent> Owner = std::make_unique<TComponent>();
    TrsStorage* Store = new TrsStorage(Owner.get());
    TrsAesEncryptor* Encryptor = new TrsAesEncryptor(Owner.get());
    TMemoryData* Data = new TMemoryData(Owner.get());
    TFixture() {
        Store->SetEncryptor(Encryptor);
        Store->SetStorageData(Data);
    }
};

// The serialized block of a section, the root by default. Equal snapshots serve as the test for
// equal trees.
std::string Snapshot(TrsStorage& store, const std::string& path = "") {
    TMemoryStream s;
    store.SaveSectionToStream(path, s);
    return s.ToString();
}

void FillLogin(TrsStorage& store) {
    store.WriteString("\\login\\editusername.Text", "\xd5\xc5\xc8\xfd"); // a GBK name
    store.WriteString("\\login\\editpassword.Text", "p@ss word");
    store.WriteBoolean("\\login\\chkautologin.Checked", true);
    store.WriteBoolean("\\login\\chksavepassword.Checked", false);
}

void CheckLogin(TrsStorage& store) {
    QCOMPARE(store.KeyCount(), 4);
    QCOMPARE(store.SectionCount(), 1);
    QCOMPARE(store.ReadString("\\login\\editusername.Text", ""), std::string("\xd5\xc5\xc8\xfd"));
    QCOMPARE(store.ReadString("\\login\\editpassword.Text", ""), std::string("p@ss word"));
    // The defaults passed to ReadBoolean are the opposite of the expected values, so a missing key
    // can't pass for a stored one.
    QCOMPARE(store.ReadBoolean("\\login\\chkautologin.Checked", false), true);
    QCOMPARE(store.ReadBoolean("\\login\\chksavepassword.Checked", true), false);
    // The kind numbers are written as text because the table holds strings; atoi turns them back.
    const char* kinds[][2] = {{"\\login\\editusername.Text", "1"},
                              {"\\login\\editpassword.Text", "1"},
                              {"\\login\\chkautologin.Checked", "7"},
                              {"\\login\\chksavepassword.Checked", "7"}};
    for (auto& k : kinds) {
        const int index = store.FindKey(k[0], false);
        QVERIFY(index >= 0);
        QCOMPARE(int(store.KeyItems(index).Kind), std::atoi(k[1]));
    }
    // WriteBoolean's true is all one bits and must come back so.
    QCOMPARE(store.KeyItems(store.FindKey("\\login\\chkautologin.Checked", false)).ValueInt32(),
             -1);
}

QByteArray Bytes(const std::string& s) {
    return QByteArray(s.data(), qsizetype(s.size()));
}

// Size of the ciphertext: a four-byte length, then the plaintext rounded up to 16-byte blocks. A
// length that is already a multiple of 16 gets no extra block: 16 gives 20 and 17 gives 36. Empty
// input stays empty.
int FrameSize(int plain) {
    return plain == 0 ? 0 : 4 + 16 * ((plain + 15) / 16);
}

} // namespace

class TestRsEncryptor : public QObject {
    Q_OBJECT

private slots:
    void base64_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("f") << QByteArray("f") << QByteArray("Zg");
        QTest::newRow("fo") << QByteArray("fo") << QByteArray("Zm8");
        QTest::newRow("foo") << QByteArray("foo") << QByteArray("Zm9v");
        QTest::newRow("foob") << QByteArray("foob") << QByteArray("Zm9vYg");
        QTest::newRow("fooba") << QByteArray("fooba") << QByteArray("Zm9vYmE");
        QTest::newRow("foobar") << QByteArray("foobar") << QByteArray("Zm9vYmFy");
        // The bits 11111011 11111111 split into 62, 63 and 60 (the last four bits filled up with
        // zeros), which gives "+/8" and so shows the standard alphabet.
        QTest::newRow("high bits") << QByteArray::fromHex("FBFF") << QByteArray("+/8");
        QTest::newRow("zeros") << QByteArray(4, '\0') << QByteArray("AAAAAA");
    }
    void base64() {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, text);
        QCOMPARE(Bytes(Base64Encode(bytes.toStdString())), text);
        QCOMPARE(Bytes(Base64Decode(text.toStdString())), bytes);
    }

    void base64RejectsOtherText_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("padding") << QByteArray("Zg==");
        QTest::newRow("one padding") << QByteArray("Zm8=");
        // A fifth character carries only 6 bits, too few for a byte, so a length of 4k + 1 can't
        // come from the encoder.
        QTest::newRow("single last character") << QByteArray("Zm9vY");
        QTest::newRow("one character") << QByteArray("Z");
        QTest::newRow("blank") << QByteArray("Zm 9v");
        QTest::newRow("line break") << QByteArray("Zm9v\r\n");
        QTest::newRow("url alphabet") << QByteArray("Zm-_");
        QTest::newRow("high byte") << QByteArray("Zm9\xb5");
    }
    void base64RejectsOtherText() {
        QFETCH(QByteArray, text);
        // One bad character voids the whole text, including the good groups before it. The result
        // is the same empty string as for empty input, so a caller can't tell the two apart by it.
        QCOMPARE(Base64Decode(text.toStdString()), std::string());
    }

    void base64RoundTrip() {
        std::mt19937 rng(3);
        for (int n = 0; n < 300; ++n) {
            std::string s(std::size_t(n), '\0');
            for (auto& c : s)
                c = char(rng());
            const std::string text = Base64Encode(s);
            // This is 4n / 3 rounded up: 1 byte gives 2 characters, 2 give 3, and 20 give 27. The
            // loop meets each remainder of n by 3.
            QCOMPARE(text.size(), std::size_t((4 * n + 2) / 3));
            QVERIFY(text.find('=') == std::string::npos);
            QVERIFY(Base64Decode(text) == s);
        }
    }

    void programConfiguration() {
        TrsAesEncryptor e;
        QVERIFY(e.Active());
        QVERIFY(!e.EncryptAll());
        QCOMPARE(e.Mode(), cmECB);
        QCOMPARE(e.KeyBits(), ck128);
        QCOMPARE(e.Key(), std::string());
        // Turns on EncryptAll and sets the program's key; mode and key size keep the defaults
        // checked above.
        SetupProgramEncryptor(e);
        QVERIFY(e.EncryptAll());
        QCOMPARE(e.Mode(), cmECB);
        QCOMPARE(e.KeyBits(), ck128);
        QCOMPARE(e.Key(), ProgramSettingsKey());
    }

    void sizes() {
        TrsAesEncryptor e;
        QCOMPARE(e.EncryptedSize(0), 0);
        QCOMPARE(e.EncryptedSize(1), 20);
        QCOMPARE(e.EncryptedSize(16), 20);
        QCOMPARE(e.EncryptedSize(17), 36);
        // The size to reserve for decrypting, not the size of the result: it still includes the
        // length bytes and the padding, since the real length becomes known during decryption.
        QCOMPARE(e.DecryptedSize(36), 36);
        // The base class has no cipher and answers -1, the sign for failure that callers have to
        // test.
        TrsEncryptor base;
        QCOMPARE(base.EncryptedSize(16), -1);
        char buf[20] = {};
        QCOMPARE(base.EncryptBuffer(buf, 16), -1);
        QCOMPARE(base.DecryptBuffer(buf, 20), -1);
    }

    // The whole store as one block, with the four login keys.
    void wholeStoreRoundTrip() {
        TFixture f;
        SetupProgramEncryptor(*f.Encryptor);
        FillLogin(*f.Store);
        // Has to be taken before the save, as the reference for the size and for the decrypted
        // text.
        const std::string plain = Snapshot(*f.Store);
        f.Store->Save();

        // While the medium was written the store held only the ciphertext key "\".
        QCOMPARE(f.Data->SeenAtSave.size(), std::size_t(1));
        // KeyPath gives two backslashes for the root key with the empty name, while the read
        // further down addresses it with one.
        QCOMPARE(f.Data->SeenAtSave[0].first, std::string("\\\\"));
        QCOMPARE(f.Data->SeenAtSave[0].second, int(ktBinary));
        QCOMPARE(f.Data->SeenBytes, FrameSize(int(plain.size())));
        // After the save the plain tree is back.
        CheckLogin(*f.Store);

        // The ciphertext is the cipher's framing of the snapshot.
        TrsStorage medium;
        f.Data->Medium.SetPosition(0);
        medium.LoadSectionFromStream("", f.Data->Medium);
        std::string cipher;
        {
            TMemoryStream s;
            QCOMPARE(medium.ReadBinary("\\", s), int64_t(FrameSize(int(plain.size()))));
            cipher = s.ToString();
        }
        TAESChipher aes;
        aes.SetKey(ProgramSettingsKey());
        std::string opened(cipher.size(), '\0');
        int size = int(opened.size());
        // Returns the number of ciphertext bytes used. size goes in as the room in the buffer and
        // comes out as the length of the plaintext.
        QCOMPARE(aes.Decrypt(cipher.data(), int(cipher.size()), size, opened.data()),
                 int(cipher.size()));
        opened.resize(std::size_t(size));
        QVERIFY(opened == plain);
        // The names are inside the ciphertext only.
        QVERIFY(cipher.find("login") == std::string::npos);

        // A new store reading the same medium gets the same keys, kinds and values.
        TFixture g;
        SetupProgramEncryptor(*g.Encryptor);
        // The second fixture shares nothing with the first but these bytes, so its keys can only
        // come from decrypting them.
        g.Data->Medium.LoadFromStream(f.Data->Medium);
        g.Store->Load();
        CheckLogin(*g.Store);
    }

    void wholeStoreOfEmptyStore() {
        TFixture f;
        f.Encryptor->SetEncryptAll(true);
        // Even a store without keys has a block of 8 bytes. There is thus something to encrypt,
        // and the medium receives one key of 4 + 16 = 20 bytes.
        QCOMPARE(Snapshot(*f.Store), std::string(8, '\0'));
        f.Store->Save();
        QCOMPARE(f.Data->SeenBytes, 20);
        QCOMPARE(f.Store->KeyCount(), 0);
        QCOMPARE(f.Store->SectionCount(), 0);
    }

    void plainMediumLoadsUnchangedAndIsEncryptedAtNextSave() {
        TFixture plainWriter;
        // Inactive, so this fixture writes the four keys in plain form, as a store without
        // encryption would.
        plainWriter.Encryptor->SetActive(false);
        FillLogin(*plainWriter.Store);
        plainWriter.Store->Save();
        QCOMPARE(plainWriter.Data->SeenAtSave.size(), std::size_t(4));

        TFixture f;
        f.Encryptor->SetEncryptAll(true);
        f.Data->Medium.LoadFromStream(plainWriter.Data->Medium);
        f.Store->Load();
        CheckLogin(*f.Store);
        // Plain content is accepted as it is and not counted as a failed decryption. That lets an
        // existing plain medium be taken over without a separate conversion; the next save
        // encrypts it.
        QCOMPARE(f.Encryptor->DecryptErrors(), 0);
        f.Store->Save();
        QCOMPARE(f.Data->SeenAtSave.size(), std::size_t(1));
        QCOMPARE(f.Data->SeenAtSave[0].second, int(ktBinary));
        CheckLogin(*f.Store);
    }

    void inactiveEncryptorIsNotCalled() {
        TFixture f;
        f.Encryptor->SetEncryptAll(true);
        // Active overrides EncryptAll: the medium still sees the four plain keys.
        f.Encryptor->SetActive(false);
        FillLogin(*f.Store);
        f.Store->Save();
        QCOMPARE(f.Data->SeenAtSave.size(), std::size_t(4));
    }

    void failedSaveLeavesThePlainTree() {
        TFixture f;
        f.Encryptor->SetEncryptAll(true);
        FillLogin(*f.Store);
        f.Data->FailSave = true;
        // The exception is thrown while the store holds the ciphertext key, so the plain tree has
        // to be put back on the way out as well as after a successful save.
        QVERIFY_THROWS_EXCEPTION(EFCreateError, f.Store->Save());
        CheckLogin(*f.Store);
    }

    // Each kind through EncryptKeys: the key's plaintext is its kind and payload.
    void keyRoundTrip_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("cipherChars");
        // Kinds 0 to 10 are the ones decryption accepts; a later test shows 11 being refused.
        for (int kind = 0; kind <= 10; ++kind) {
            // 2 + 8 bytes -> 20 bytes of ciphertext -> 27 characters, except for the texts.
            const int chars = (kind == ktString || kind == ktBinary) ? (4 * 36 + 2) / 3 : 27;
            QTest::addRow("kind %d", kind) << kind << chars;
        }
    }
    void keyRoundTrip() {
        QFETCH(int, kind);
        QFETCH(int, cipherChars);
        TFixture f;
        f.Encryptor->EncryptKeys() = {"\\prefs\\value"};
        // With true a missing key is created, so the index is valid and the kind and value can be
        // set by hand.
        const int index = f.Store->FindKey("\\prefs\\value", true);
        TrsKeyItem& item = f.Store->KeyItems(index);
        item.Kind = static_cast<TrsKeyType>(kind);
        if (item.HasData()) {
            item.Data = "twenty bytes of text"; // 2 + 20 -> 36 bytes of ciphertext
        } else {
            // Eight different bytes that are not zero, so a lost, swapped or cut value byte shows
            // in the snapshot.
            const uint8_t v[8] = {1, 2, 3, 4, 0xF5, 0xF6, 0xF7, 0x88};
            std::memcpy(item.Value, v, 8);
        }
        const std::string before = Snapshot(*f.Store);

        f.Encryptor->EncryptStore();
        const TrsKeyItem& enc = f.Store->KeyItems(f.Store->FindKey("\\prefs\\value", false));
        // The encrypted key has to hold Base64 text, so its kind changes to string; a binary key
        // keeps its kind. The original kind travels inside the ciphertext.
        QCOMPARE(int(enc.Kind), kind == ktBinary ? int(ktBinary) : int(ktString));
        QCOMPARE(int(enc.Data.size()), cipherChars);
        QVERIFY(!Base64Decode(enc.Data).empty());
        QCOMPARE(f.Store->KeyCount(), 1);

        f.Encryptor->DecryptStore();
        QCOMPARE(Bytes(Snapshot(*f.Store)), Bytes(before));
    }

    void integerKeyBecomesBase64Text() {
        TFixture f;
        f.Store->WriteInteger("\\SysSet\\count", -123456);
        f.Encryptor->EncryptKeys() = {"\\SysSet\\count"};
        f.Encryptor->EncryptStore();
        const std::string text = f.Store->ReadString("\\SysSet\\count", "");
        QCOMPARE(text.size(), std::size_t(27));
        // CurrentKind tells the kind of the value handled last, here the one before encryption and
        // not the string that now holds it.
        QCOMPARE(f.Encryptor->CurrentKind(), uint16_t(ktInteger));
        f.Encryptor->DecryptStore();
        const int index = f.Store->FindKey("\\SysSet\\count", false);
        QCOMPARE(int(f.Store->KeyItems(index).Kind), int(ktInteger));
        QCOMPARE(f.Store->KeyItems(index).ValueInt32(), -123456);
    }

    void keyValueOperations() {
        TFixture f;
        f.Store->WriteString("\\a\\s", "secret");
        const std::string text = f.Encryptor->EncryptKeyValue("\\a\\s");
        QCOMPARE(f.Encryptor->CurrentKind(), uint16_t(ktString));
        QCOMPARE(text.size(), std::size_t(27));
        // The value operation does not change the key.
        QCOMPARE(f.Store->ReadString("\\a\\s", ""), std::string("secret"));
        // A missing key gives an empty result and sets CurrentKind back to 0, so the kind of the
        // previous call does not linger.
        QCOMPARE(f.Encryptor->EncryptKeyValue("\\a\\missing"), std::string());
        QCOMPARE(f.Encryptor->CurrentKind(), uint16_t(0));

        f.Encryptor->EncryptKey("\\a\\s");
        // EncryptKey stores the same text that EncryptKeyValue returned, as equal input gives
        // equal ciphertext.
        QCOMPARE(f.Store->ReadString("\\a\\s", ""), text);
        // The two kind bytes in front of the payload are removed from the returned value.
        QCOMPARE(f.Encryptor->DecryptKeyValue("\\a\\s"), std::string("secret"));
        QCOMPARE(f.Encryptor->CurrentKind(), uint16_t(ktString));
    }

    void undecryptableKeysStayAsTheyAre_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("not Base64") << QByteArray("plain text!");
        QTest::newRow("padding") << QByteArray("Zm9v====");
        // Sound Base64, but its 6 bytes can't be a length and whole blocks.
        QTest::newRow("not a frame") << QByteArray("Zm9vYmFy");
        // A frame whose kind, decrypted under the empty key, is above 10.
        TrsAesEncryptor e;
        // The kind is stored low byte first, so 0B 00 is 11.
        std::string plain("\x0B\x00zz", 4);
        // EncryptBuffer works in place and its result is longer than its input, so the buffer must
        // first grow to EncryptedSize: 4 bytes need 20.
        plain.resize(std::size_t(e.EncryptedSize(4)), '\0');
        e.EncryptBuffer(plain.data(), 4);
        QTest::newRow("kind 11") << Bytes(Base64Encode(plain));
        // Decrypted to a single byte: no room for a kind.
        std::string one("\x01", 1);
        one.resize(20, '\0');
        e.EncryptBuffer(one.data(), 1);
        QTest::newRow("one byte") << Bytes(Base64Encode(one));
    }
    void undecryptableKeysStayAsTheyAre() {
        QFETCH(QByteArray, stored);
        TFixture f;
        f.Store->WriteString("\\login\\editpassword.Text", stored.toStdString());
        f.Encryptor->EncryptKeys() = {"\\login\\editpassword.Text"};
        f.Encryptor->DecryptStore();
        QCOMPARE(Bytes(f.Store->ReadString("\\login\\editpassword.Text", "")), stored);
        // The refused value leaves no kind behind, not even that of the string that holds it.
        QCOMPARE(f.Encryptor->CurrentKind(), uint16_t(0));
    }

    // The kind has 16 bits and only 0 to 10 pass, so a random result slips through in about 1 of
    // 6000 cases. Both keys are fixed here, which makes the outcome repeatable.
    void wrongKeyIsUsuallyCaughtByTheKindTest() {
        TFixture f;
        f.Store->WriteString("\\k", "value");
        f.Encryptor->SetKey("right");
        f.Encryptor->EncryptKeys() = {"\\k"};
        f.Encryptor->EncryptStore();
        const std::string cipher = f.Store->ReadString("\\k", "");
        f.Encryptor->SetKey("wrong");
        f.Encryptor->DecryptStore();
        QCOMPARE(f.Store->ReadString("\\k", ""), cipher);
    }

    void binaryKeyStaysBinary() {
        TFixture f;
        const char raw[] = {0, 1, 2, char(0xFF)};
        f.Store->WriteBinary("\\bin", raw, 4);
        // A path without a leading separator is looked up from the root.
        f.Encryptor->EncryptKeys() = {"bin"};
        f.Encryptor->EncryptStore();
        const TrsKeyItem& enc = f.Store->KeyItems(f.Store->FindKey("\\bin", false));
        QCOMPARE(int(enc.Kind), int(ktBinary));
        // Base64 here too, although the kind is binary: 2 + 4 bytes give 20 bytes of ciphertext
        // and 27 characters.
        QCOMPARE(enc.Data.size(), std::size_t(27));
        QVERIFY(Base64Decode(enc.Data).size() == 20);
        f.Encryptor->DecryptStore();
        const TrsKeyItem& dec = f.Store->KeyItems(f.Store->FindKey("\\bin", false));
        QCOMPARE(int(dec.Kind), int(ktBinary));
        QVERIFY(dec.Data == std::string(raw, 4));
    }

    void sectionRoundTrip_data() {
        QTest::addColumn<QString>("listed");
        QTest::newRow("absolute") << "\\login";
        QTest::newRow("relative") << "login";
        // Shows that a slash works as a separator and that one at the end is ignored.
        QTest::newRow("trailing separator") << "/login/";
    }
    void sectionRoundTrip() {
        QFETCH(QString, listed);
        TFixture f;
        FillLogin(*f.Store);
        // The nested section has to go into the ciphertext of login, while the key in other has to
        // stay out of it.
        f.Store->WriteInteger("\\login\\inner\\deep", 7);
        f.Store->WriteString("\\other\\x", "stays plain");
        const std::string before = Snapshot(*f.Store);
        const std::string section = Snapshot(*f.Store, "\\login");
        f.Encryptor->EncryptKeys() = {listed.toStdString()};
        f.Encryptor->EncryptStore();

        // login keeps its name and holds only the key with the empty name.
        QVERIFY(f.Store->SectionExists("\\login"));
        QVERIFY(!f.Store->SectionExists("\\login\\inner"));
        // The separator at the end addresses the key with the empty name inside login.
        const int index = f.Store->FindKey("\\login\\", false);
        QVERIFY(index >= 0);
        QCOMPARE(int(f.Store->KeyItems(index).Kind), int(ktBinary));
        // A section's ciphertext is stored as raw bytes, without the Base64 used for single keys,
        // so its size is the plain frame size.
        QCOMPARE(int(f.Store->KeyItems(index).Data.size()), FrameSize(int(section.size())));
        QCOMPARE(f.Store->KeyCount(), 2);
        QCOMPARE(f.Store->ReadString("\\other\\x", ""), std::string("stays plain"));

        f.Encryptor->DecryptStore();
        // Hex keeps a mismatch readable, since the block holds bytes that do not print.
        QCOMPARE(Bytes(Snapshot(*f.Store)).toHex(), Bytes(before).toHex());
    }

    // A listed GBK name whose last byte is 0x5C (U+7004) is the section's name, not a path that
    // ends in a separator.
    void sectionNameEndingInTrailByte() {
        // The code page decides which bytes count as separators. The setting is static, so it also
        // holds for tests that run after this one.
        TTextCodec::SetAnsiCodePage("GBK");
        TFixture f;
        // A separator followed by the two bytes of one character. A bytewise search for a trailing
        // backslash would take the second byte off and miss the section.
        const std::string name = "\\\x9e\x5c";
        f.Store->WriteInteger(name + "\\k", 1);
        f.Store->WriteString(name + "\\inner\\j", "deep");
        const std::string before = Snapshot(*f.Store);
        f.Encryptor->EncryptKeys() = {name};
        f.Encryptor->EncryptStore();
        QCOMPARE(f.Store->KeyCount(), 1);
        QCOMPARE(f.Store->SectionCount(), 1);
        // The separator added here is a real one, so this is the empty-name key inside the
        // section.
        const int index = f.Store->FindKey(name + "\\", false);
        QVERIFY(index >= 0);
        QCOMPARE(int(f.Store->KeyItems(index).Kind), int(ktBinary));
        f.Encryptor->DecryptStore();
        QCOMPARE(f.Encryptor->DecryptErrors(), 0);
        QCOMPARE(Bytes(Snapshot(*f.Store)).toHex(), Bytes(before).toHex());
    }

    void plainSectionIsLeftAlone() {
        TFixture f;
        FillLogin(*f.Store);
        const std::string before = Snapshot(*f.Store);
        f.Encryptor->EncryptKeys() = {"\\login"};
        // The section is listed but has no key with the empty name, so there is no ciphertext to
        // open and no error to count.
        f.Encryptor->DecryptStore();
        QVERIFY(Snapshot(*f.Store) == before);
        QCOMPARE(f.Encryptor->DecryptErrors(), 0);
    }

    void unknownPathsDoNothing() {
        TFixture f;
        FillLogin(*f.Store);
        const std::string before = Snapshot(*f.Store);
        // An unknown root name, an unknown name in an existing section, a doubled separator and an
        // empty entry, which must not be taken for the root. The equal snapshots also show that
        // the lookups create nothing.
        f.Encryptor->EncryptKeys() = {"\\nothing", "\\login\\none", "\\x\\\\y", ""};
        f.Encryptor->EncryptStore();
        QVERIFY(Snapshot(*f.Store) == before);
        f.Encryptor->DecryptStore();
        QVERIFY(Snapshot(*f.Store) == before);
    }

    void noStoreNoWork() {
        // Without a store the calls return quietly, with an empty string or false where there is a
        // result.
        TrsAesEncryptor e;
        e.SetEncryptAll(true);
        e.EncryptStore();
        e.DecryptStore();
        QCOMPARE(e.EncryptKeyValue("\\a"), std::string());
        QVERIFY(!e.IsEncryptedValue("\\a", "x"));
    }

    void withoutCipherTheStoreStaysPlain() {
        std::unique_ptr<TComponent> owner = std::make_unique<TComponent>();
        auto* store = new TrsStorage(owner.get());
        // The base class can't encrypt. Its failure must not replace the tree, a section or a key
        // by an empty result, so the login keys are checked after both ways of encrypting.
        auto* e = new TrsEncryptor(owner.get());
        store->SetEncryptor(e);
        FillLogin(*store);
        e->BindStorage(store);
        e->SetEncryptAll(true);
        e->EncryptStore();
        CheckLogin(*store);
        e->SetEncryptAll(false);
        e->EncryptKeys() = {"\\login", "\\login\\editpassword.Text"};
        e->EncryptStore();
        CheckLogin(*store);
        QCOMPARE(e->EncryptText("x"), std::string());
    }

    void freeText() {
        TrsAesEncryptor e;
        QCOMPARE(e.EncryptText(""), std::string());
        QCOMPARE(e.DecryptText(""), std::string());
        const std::string text = e.EncryptText("\xb5\xc7\xc2\xbc password");
        QCOMPARE(text.size(), std::size_t(27));
        QCOMPARE(e.DecryptText(text), std::string("\xb5\xc7\xc2\xbc password"));
        // The text is sound apart from the "=", which the Base64 decoder refuses on either end.
        QCOMPARE(e.DecryptText(text + "="), std::string());
        QCOMPARE(e.DecryptText("=" + text), std::string());
        // Decodes to 6 bytes, which is no valid frame, so the result is empty again.
        QCOMPARE(e.DecryptText("Zm9vYmFy"), std::string());
        // Deterministic under one key, in both modes.
        QCOMPARE(e.EncryptText("abc"), e.EncryptText("abc"));
        e.SetMode(cmCBC);
        // Equal results in CBC mode mean that no random start value goes into the ciphertext;
        // IsEncryptedValue and stored texts can thus be compared directly.
        QCOMPARE(e.EncryptText("abc"), e.EncryptText("abc"));
        // Forty bytes fill three blocks, so the chaining between blocks is used as well.
        QCOMPARE(e.DecryptText(e.EncryptText(std::string(40, 'q'))), std::string(40, 'q'));
    }

    void isEncryptedValue() {
        TFixture f;
        f.Store->WriteString("\\login\\editpassword.Text", "s3cret");
        f.Store->WriteInteger("\\login\\n", 5);
        f.Encryptor->EncryptKey("\\login\\editpassword.Text");
        QVERIFY(f.Encryptor->IsEncryptedValue("\\login\\editpassword.Text", "s3cret"));
        // The comparison is exact, so a blank at the end already makes a different value.
        QVERIFY(!f.Encryptor->IsEncryptedValue("\\login\\editpassword.Text", "s3cret "));
        QVERIFY(!f.Encryptor->IsEncryptedValue("\\login\\editpassword.Text", ""));
        QVERIFY(!f.Encryptor->IsEncryptedValue("\\login\\missing", "s3cret"));
        // A plain integer does not match its own text form, because the stored value is not
        // ciphertext.
        QVERIFY(!f.Encryptor->IsEncryptedValue("\\login\\n", "5"));
        // A kind without a text form is simply not encrypted text.
        const int index = f.Store->FindKey("\\login\\odd", true);
        f.Store->KeyItems(index).Kind = static_cast<TrsKeyType>(42);
        QVERIFY(!f.Encryptor->IsEncryptedValue("\\login\\odd", "x"));
    }

    // Ciphertext that is there but does not decrypt into a section block is never loaded.
    void undecryptableWholeStore_data() {
        QTest::addColumn<QByteArray>("cipher");
        QTest::addColumn<QByteArray>("key");
        // 21 bytes are the length field and 17 more, one too many for a block.
        QTest::newRow("not whole blocks") << QByteArray(21, 'x') << QByteArray();
        QTest::newRow("negative length")
            << QByteArray::fromHex("FFFFFFFF") + QByteArray(16, 'b') << QByteArray();
        // 30000000 is 48 in little-endian order and matches the 48 bytes after it, so the framing
        // holds and only the decrypted content gives the damage away.
        QTest::newRow("random blocks")
            << QByteArray::fromHex("30000000") + QByteArray(48, 'r') << QByteArray();
        // A good frame of the login store, read under another key.
        QTest::newRow("other key") << QByteArray() << QByteArray("another key");
    }
    void undecryptableWholeStore() {
        QFETCH(QByteArray, cipher);
        QFETCH(QByteArray, key);
        TFixture f;
        f.Encryptor->SetEncryptAll(true);
        // An empty cipher column marks the row that makes its own: the store is saved under one
        // key, cleared, and loaded under another.
        if (cipher.isEmpty()) {
            FillLogin(*f.Store);
            f.Store->Save();
            f.Store->Clear();
            f.Encryptor->SetKey(key.toStdString());
        } else {
            // Built with a store that has no encryptor, so the bytes reach the medium unchanged
            // under the root's empty-name key.
            TrsStorage medium;
            medium.WriteBinary("\\", cipher.constData(), std::size_t(cipher.size()));
            f.Data->Medium.Clear();
            medium.SaveSectionToStream("", f.Data->Medium);
        }
        // What the medium holds when nothing tries to decrypt it, as the reference for the state
        // after the failed load.
        const std::string loaded = [&] {
            TrsStorage medium;
            f.Data->Medium.SetPosition(0);
            medium.LoadSectionFromStream("", f.Data->Medium);
            return Snapshot(medium);
        }();
        std::vector<std::string> reported;
        // The handler receives the path of the failed item and whether a copy of the medium was
        // kept; there is none here. A failed check inside leaves the lambda only.
        f.Encryptor->OnDecryptError = [&](TrsEncryptor* sender, const std::string& path,
                                          bool kept) {
            QCOMPARE(sender, static_cast<TrsEncryptor*>(f.Encryptor));
            QVERIFY(!kept);
            reported.push_back(path);
        };
        f.Store->Load();
        QCOMPARE(reported, std::vector<std::string>{"\\"});
        QCOMPARE(f.Encryptor->DecryptErrors(), 1);
        // Without a copy of the medium the ciphertext stays as it was loaded.
        QVERIFY(Snapshot(*f.Store) == loaded);
        QCOMPARE(f.Store->KeyCount(), 1);
        QCOMPARE(f.Store->SectionCount(), 0);
    }

    // The file parser turns a hex value it cannot read into an empty binary value.
    void unusableCiphertextKeyIsReported_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("empty binary") << int(ktBinary);
        QTest::newRow("empty text") << int(ktString);
        QTest::newRow("integer") << int(ktInteger);
    }
    void unusableCiphertextKeyIsReported() {
        QFETCH(int, kind);
        TFixture f;
        f.Encryptor->SetEncryptAll(true);
        // Creates the root key with the empty name, the place where the whole-store ciphertext is
        // expected, and leaves it without data.
        const int index = f.Store->FindKey("\\", true);
        f.Store->KeyItems(index).Kind = static_cast<TrsKeyType>(kind);
        f.Encryptor->BindStorage(f.Store);
        f.Encryptor->DecryptStore();
        // A key in this place that can't hold ciphertext counts as an error and not as a plain
        // store, and it is not removed.
        QCOMPARE(f.Encryptor->DecryptErrors(), 1);
        QCOMPARE(f.Store->KeyCount(), 1);
    }

    void undecryptableSectionStaysAsLoaded() {
        TFixture f;
        // 24 bytes are the length field and 20 more, so they can't be whole blocks.
        f.Store->WriteBinary("\\login\\", "garbage garbage garbage!", 24);
        f.Encryptor->EncryptKeys() = {"\\login"};
        const std::string before = Snapshot(*f.Store);
        f.Encryptor->DecryptStore();
        QVERIFY(Snapshot(*f.Store) == before);
        QCOMPARE(f.Encryptor->DecryptErrors(), 1);
    }

    void publishedProperties() {
        TrsAesEncryptor e;
        QVERIFY(e.SetPublishedProperty("EncryptAll", TVariant(true)));
        QVERIFY(e.SetPublishedProperty("Mode", TVariant("cmCBC")));
        QVERIFY(e.SetPublishedProperty("KeyBits", TVariant("ck256")));
        // The list is given as text with one path on each line. CR LF and LF both end a line, and
        // the last line end adds no empty entry.
        QVERIFY(e.SetPublishedProperty("EncryptKeys", TVariant("\\a\r\n\\b\\c\n")));
        // An unknown name is refused and the value set before stays, as the check for ck256 below
        // shows.
        QVERIFY(!e.SetPublishedProperty("KeyBits", TVariant("ck100")));
        // The key is not a published property: it can't be set this way, and the list below does
        // not contain it.
        QVERIFY(!e.SetPublishedProperty("Key", TVariant("secret")));
        QVERIFY(e.EncryptAll());
        QCOMPARE(e.Mode(), cmCBC);
        QCOMPARE(e.KeyBits(), ck256);
        QCOMPARE(e.EncryptKeys(), (std::vector<std::string>{"\\a", "\\b\\c"}));
        std::vector<TPublishedValue> list;
        e.GetPublishedProperties(list);
        QStringList names;
        for (const auto& p : list)
            names << QString::fromStdString(p.Name);
        // The order matters too, as the two checks below pick Mode and KeyBits by their index.
        QCOMPARE(names, (QStringList{"Active", "EncryptAll", "EncryptKeys", "Mode", "KeyBits"}));
        QCOMPARE(list[3].Value.ToString(), std::string("cmCBC"));
        QCOMPARE(list[4].Value.ToString(), std::string("ck256"));
    }
};

QTEST_APPLESS_MAIN(TestRsEncryptor)
#include "tst_rsencryptor.moc"
