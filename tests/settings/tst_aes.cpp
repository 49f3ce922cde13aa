/*
 * Checks TAESChipher, whose frames are a four-byte length followed by AES blocks, against known
 * vectors, hand-written result codes and OpenSSL as an independent reference. Free helpers wrap
 * the calls that take and return a size into plain string functions, and QtTest feeds rows from
 * each _data slot to the test slot of the same name. The choice between table code and AES
 * instructions is static, so tests that cover both set it before they use a cipher, and the
 * cleanup slot sets it back. Random input comes from fixed seeds, so a failing row sees the same
 * bytes when run again.
 */
#include "settings/dsrAES.h"

#include <QtTest>

#include <openssl/evp.h>

#include <memory>
#include <random>

namespace {

// Passes the size on explicitly because decoded data may hold zero bytes: "001122..." starts with
// one, and a constructor from a C string would stop there.
std::string FromHex(const char* hex) {
    const QByteArray b = QByteArray::fromHex(hex);
    return std::string(b.constData(), std::size_t(b.size()));
}

// Lets QCOMPARE compare binary data, zero bytes included, and print it on failure.
QByteArray Bytes(const std::string& s) {
    return QByteArray(s.data(), qsizetype(s.size()));
}

// The generator is taken by reference, so successive calls continue one sequence instead of
// repeating it.
std::string RandomBytes(std::size_t n, std::mt19937& rng) {
    std::string s(n, '\0');
    for (auto& c : s) {
        // Keeps the low eight bits of one draw per byte. The output of mt19937 is fixed by the
        // standard, so a seed gives the same bytes on each platform.
        c = static_cast<char>(rng());
    }
    return s;
}

// Encrypt through the size query, as callers do; empty on failure.
std::string EncryptAll(TAESChipher& aes, const std::string& plain, int* result = nullptr) {
    int size = 0;
    // With a capacity of 0 the expected answer is resOutputSmall, and size then holds the frame
    // size. Another code, such as resNoInput for an empty plaintext, means no size was obtained,
    // so it is passed on as the failure.
    int rc = aes.Encrypt(nullptr, int(plain.size()), size, nullptr);
    if (rc != TAESChipher::resOutputSmall) {
        if (result) {
            *result = rc;
        }
        return {};
    }
    std::string out(std::size_t(size), '\0');
    // Here size is the capacity going in and the frame length coming out. The return value is the
    // plaintext length: 17 bytes give rc 17 and size 36.
    rc = aes.Encrypt(plain.data(), int(plain.size()), size, out.data());
    if (result) {
        *result = rc;
    }
    if (rc < 1) {
        return {};
    }
    out.resize(std::size_t(size));
    return out;
}

// Returns the plaintext, or an empty string on failure. A frame that declares length zero also
// gives an empty string, so a caller that must tell the two apart needs result.
std::string DecryptAll(TAESChipher& aes, const std::string& frame, int* result = nullptr) {
    // The frame's own size is always enough room, since the plaintext cannot be longer than the
    // blocks and the header adds four bytes more. On success rc counts the frame bytes consumed,
    // while size becomes the plaintext length.
    int size = int(frame.size());
    std::string out(frame.size(), '\0');
    const int rc = aes.Decrypt(frame.data(), int(frame.size()), size, out.data());
    if (result) {
        *result = rc;
    }
    if (rc < 1) {
        return {};
    }
    out.resize(std::size_t(size));
    return out;
}

const EVP_CIPHER* OpenSslCipher(TAESChipherKeyBits bits, TAESChipherMode mode) {
    switch (bits) {
    case ck128:
        return mode == cmECB ? EVP_aes_128_ecb() : EVP_aes_128_cbc();
    case ck192:
        return mode == cmECB ? EVP_aes_192_ecb() : EVP_aes_192_cbc();
    case ck256:
        return mode == cmECB ? EVP_aes_256_ecb() : EVP_aes_256_cbc();
    }
    return nullptr;
}

// OpenSSL over whole blocks, no padding, zero IV.
std::string OpenSsl(bool encrypt, TAESChipherKeyBits bits, TAESChipherMode mode,
                    const std::string& key, const std::string& blocks) {
    // The deleter frees the context on the early returns as well.
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    const unsigned char iv[16] = {};
    if (EVP_CipherInit_ex(ctx.get(), OpenSslCipher(bits, mode), nullptr,
                          reinterpret_cast<const unsigned char*>(key.data()), iv,
                          encrypt ? 1 : 0) != 1) {
        return {};
    }
    // Must follow the init call and precede the data. With padding on, encryption would append a
    // full block to aligned input, and decryption of random blocks would mostly fail the padding
    // check. With it off, the final call fails unless the input is a multiple of 16 bytes.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    std::string out(blocks.size() + 16, '\0');
    int len = 0;
    int fin = 0;
    if (EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len,
                         reinterpret_cast<const unsigned char*>(blocks.data()),
                         int(blocks.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + len, &fin) !=
            1) {
        return {};
    }
    // The update and final calls each report what they wrote, and the sum replaces the 16 bytes of
    // slack.
    out.resize(std::size_t(len) + std::size_t(fin));
    return out;
}

// Builds the frame's length field with the lowest byte first, whatever the host byte order: 4097
// is 0x1001 and gives 01 10 00 00.
std::string Header(std::uint32_t n) {
    std::string h(4, '\0');
    for (int i = 0; i < 4; ++i) {
        h[std::size_t(i)] = static_cast<char>(n >> (8 * i));
    }
    return h;
}

} // namespace

// The metatypes let these enums be stored in QtTest data columns and fetched by type.
Q_DECLARE_METATYPE(TAESChipherKeyBits)
Q_DECLARE_METATYPE(TAESChipherMode)

class TestAES : public QObject {
    Q_OBJECT

    // Rows run on the table code and, where the CPU has them, on the AES instructions.
    static void AddPathColumn() { QTest::addColumn<bool>("instructions"); }
    // The test's data function must have called AddPathColumn, because QFETCH looks the column up
    // by name.
    static void SelectPath() {
        QFETCH(bool, instructions);
        if (instructions && !TAESChipher::AesInstructionsAvailable()) {
            QSKIP("this CPU has no AES instructions");
        }
        // Reading the setting back shows that the row really runs on the path in its name;
        // otherwise both rows could pass on the same code.
        TAESChipher::UseAesInstructions(instructions);
        QCOMPARE(TAESChipher::UsingAesInstructions(), instructions);
    }

private slots:
    // QtTest calls this after each data row, so a row that chose the tables does not leave that
    // static setting to later tests.
    void cleanup() { TAESChipher::UseAesInstructions(true); }

    void fipsAppendixC_data() {
        AddPathColumn();
        QTest::addColumn<TAESChipherKeyBits>("bits");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("cipher");
        for (bool instructions : {false, true}) {
            const char* path = instructions ? "instructions" : "tables";
            QTest::addRow("AES-128 %s", path)
                << instructions << ck128 << QByteArray("000102030405060708090a0b0c0d0e0f")
                << QByteArray("69c4e0d86a7b0430d8cdb78070b4c55a");
            QTest::addRow("AES-192 %s", path)
                << instructions << ck192
                << QByteArray("000102030405060708090a0b0c0d0e0f1011121314151617")
                << QByteArray("dda97ca4864cdfe06eaf70a0ec0d7191");
            QTest::addRow("AES-256 %s", path)
                << instructions << ck256
                << QByteArray("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f")
                << QByteArray("8ea2b7ca516745bfeafc49904b496089");
        }
    }
    void fipsAppendixC() {
        SelectPath();
        QFETCH(TAESChipherKeyBits, bits);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, cipher);
        const std::string plain = FromHex("00112233445566778899aabbccddeeff");
        TAESChipher aes;
        aes.SetKeyBits(bits);
        aes.SetKey(FromHex(key.constData()));
        int rc = 0;
        const std::string frame = EncryptAll(aes, plain, &rc);
        QCOMPARE(rc, 16);
        // Relies on the enum values 0, 1 and 2 for the three key sizes, which give 10, 12 and 14
        // rounds.
        QCOMPARE(aes.Rounds(), 10 + 2 * int(bits));
        // The length 16 is 0x10, so the header reads 10000000 in hex. One cipher block follows,
        // with no extra padding block for aligned input.
        QCOMPARE(Bytes(frame).toHex(), "10000000" + cipher);
        QCOMPARE(Bytes(DecryptAll(aes, frame, &rc)), Bytes(plain));
        // Decrypt returns the frame bytes it consumed, 4 of header plus 16 of cipher, and not the
        // plaintext length.
        QCOMPARE(rc, 20);
    }

    void keyTextBecomesKeyBytes_data() {
        QTest::addColumn<TAESChipherKeyBits>("bits");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("keyBytes");
        QTest::newRow("empty is all zero") << ck128 << QByteArray() << QByteArray(16, '\0');
        QTest::newRow("5 bytes then zeros")
            << ck128 << QByteArray("abcde") << QByteArray("abcde") + QByteArray(11, '\0');
        QTest::newRow("long text cut to 16")
            << ck128 << QByteArray("0123456789abcdefXYZ") << QByteArray("0123456789abcdef");
        QTest::newRow("long text cut to 24") << ck192 << QByteArray(40, 'k') << QByteArray(24, 'k');
        QTest::newRow("long text cut to 32") << ck256 << QByteArray(40, 'k') << QByteArray(32, 'k');
        // Bytes above 0x7F must reach the key unchanged, without any text conversion.
        QTest::newRow("short under 256")
            << ck256 << QByteArray("\xb5\xc7") << QByteArray("\xb5\xc7") + QByteArray(30, '\0');
    }
    void keyTextBecomesKeyBytes() {
        QFETCH(TAESChipherKeyBits, bits);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, keyBytes);
        std::mt19937 rng(5);
        // 48 bytes are three whole blocks, so OpenSSL can take the plaintext as it is and only the
        // key handling is under test.
        const std::string plain = RandomBytes(48, rng);
        TAESChipher aes;
        aes.SetKeyBits(bits);
        aes.SetKey(text.toStdString());
        const std::string frame = EncryptAll(aes, plain);
        // The expected frame uses the key bytes written out in full, so it matches only if SetKey
        // cuts or zero-fills the text in the same way. Mode is not set, which also ties the
        // default to ECB.
        QCOMPARE(Bytes(frame),
                 Bytes(Header(48) + OpenSsl(true, bits, cmECB, keyBytes.toStdString(), plain)));
    }

    void frameSizes_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("frame");
        QTest::newRow("1") << 1 << 20;
        QTest::newRow("15") << 15 << 20;
        QTest::newRow("16") << 16 << 20;
        // A frame is 4 bytes plus the length rounded up to 16: 17 becomes 32, giving 36. Likewise
        // 4097 needs 257 blocks, or 4112 bytes.
        QTest::newRow("17") << 17 << 36;
        QTest::newRow("4097") << 4097 << 4 + 4112;
    }
    void frameSizes() {
        QFETCH(int, length);
        QFETCH(int, frame);
        TAESChipher aes;
        int size = 0;
        QCOMPARE(aes.Encrypt(nullptr, length, size, nullptr), TAESChipher::resOutputSmall);
        QCOMPARE(size, frame);
        QCOMPARE(TAESChipher::EncryptedSize(length), frame);
        std::string plain(std::size_t(length), 'p');
        std::string out(std::size_t(frame), '\0');
        // The capacity passed in is the size left by the query above, so it is exact, with no
        // spare byte.
        QCOMPARE(aes.Encrypt(plain.data(), length, size, out.data()), length);
        QCOMPARE(size, frame);
        QCOMPARE(Bytes(out.substr(0, 4)), Bytes(Header(std::uint32_t(length))));
        QCOMPARE(Bytes(DecryptAll(aes, out)), Bytes(plain));
    }

    void oneByteRoundTrip() {
        TAESChipher aes;
        int size = 20;
        std::string frame(20, '\0');
        QCOMPARE(aes.Encrypt("Z", 1, size, frame.data()), 1);
        // Only the plaintext length is needed, and only that much is written.
        char out[2] = {'-', '-'};
        int outSize = 1;
        QCOMPARE(aes.Decrypt(frame.data(), 20, outSize, out), 20);
        QCOMPARE(outSize, 1);
        QCOMPARE(out[0], 'Z');
        QCOMPARE(out[1], '-');
    }

    void encryptResultCodes() {
        TAESChipher aes;
        // The first half serves as input and the second as output, so the 20-byte frame written at
        // offset 32 fits and does not overlap the input.
        char buf[64] = {};
        int size = 64;
        QCOMPARE(aes.Encrypt(buf, 0, size, buf + 32), TAESChipher::resNoInput);
        QCOMPARE(aes.Encrypt(buf, -3, size, buf + 32), TAESChipher::resNoInput);
        // One byte short of the smallest frame, 4 + 16. The failed call must replace the capacity
        // with the size needed.
        size = 19;
        QCOMPARE(aes.Encrypt(buf, 1, size, buf + 32), TAESChipher::resOutputSmall);
        QCOMPARE(size, 20);
        // The size test comes before the buffer tests.
        size = 0;
        QCOMPARE(aes.Encrypt(nullptr, 1, size, nullptr), TAESChipher::resOutputSmall);
        size = 20;
        QCOMPARE(aes.Encrypt(nullptr, 1, size, buf + 32), TAESChipher::resNoInput);
        QCOMPARE(aes.Encrypt(buf, 1, size, nullptr), TAESChipher::resNoOutput);
        QCOMPARE(size, 20);
        QCOMPARE(aes.Encrypt(buf, 1, size, buf + 32), 1);
    }

    // A positive result is the number of frame bytes consumed, and 0 marks a malformed frame. The
    // size changes only on success or when the output is too small; the other failures leave it at
    // the caller's 64.
    void decryptResultCodes_data() {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<int>("outputSize");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("sizeAfter");
        const QByteArray block(16, 'b');
        QTest::newRow("empty") << QByteArray() << 64 << -1 << 64;
        // After the header 17 bytes remain, which is not a whole number of blocks.
        QTest::newRow("21 bytes") << QByteArray(21, 'x') << 64 << 0 << 64;
        QTest::newRow("3 bytes") << QByteArray(3, 'x') << 64 << 0 << 64;
        QTest::newRow("header only") << QByteArray::fromHex("01000000") << 64 << 0 << 64;
        // The four bytes read as the signed value -1, which has its own result code, distinct from
        // the one for a length that is too large.
        QTest::newRow("negative length")
            << QByteArray::fromHex("FFFFFFFF") + block << 64 << -5 << 64;
        // 0x11 is 17, one more than the single block can hold.
        QTest::newRow("length beyond blocks")
            << QByteArray::fromHex("11000000") + block << 64 << 0 << 64;
        // This is 2147483647, the largest 32-bit signed value. Rounding it up to a block by adding
        // 15 would overflow, so the row guards the way the length is compared.
        QTest::newRow("huge length") << QByteArray::fromHex("FFFFFF7F") + block << 64 << 0 << 64;
        // The header asks for 10 bytes and 9 are offered, so the call fails and reports 10. The
        // next row offers exactly 10 and succeeds.
        QTest::newRow("output too small")
            << QByteArray::fromHex("0A000000") + block << 9 << -3 << 10;
        QTest::newRow("exact output") << QByteArray::fromHex("0A000000") + block << 10 << 20 << 10;
        QTest::newRow("zero length") << QByteArray::fromHex("00000000") + block << 64 << 20 << 0;
        // Two bytes need only one block, yet the whole frame of 4 + 32 bytes counts as consumed.
        QTest::newRow("extra blocks")
            << QByteArray::fromHex("02000000") + block + block << 64 << 36 << 2;
    }
    void decryptResultCodes() {
        QFETCH(QByteArray, frame);
        QFETCH(int, outputSize);
        QFETCH(int, result);
        QFETCH(int, sizeAfter);
        TAESChipher aes;
        // Sized exactly, so the sanitizers see any write beyond outputSize.
        std::vector<char> out(static_cast<std::size_t>(outputSize));
        int size = outputSize;
        // constData() is not null even for an empty array, so the null pointer is passed
        // explicitly.
        QCOMPARE(aes.Decrypt(frame.isEmpty() ? nullptr : frame.constData(), int(frame.size()), size,
                             out.data()),
                 result);
        QCOMPARE(size, sizeAfter);
    }

    void decryptNeedsBuffers() {
        TAESChipher aes;
        const std::string frame = EncryptAll(aes, "abc");
        int size = 3;
        // Both pointers are null here, which fixes the order: input is checked before output. The
        // size of 3 is exactly enough for "abc", so the size test cannot answer first.
        QCOMPARE(aes.Decrypt(nullptr, 20, size, nullptr), TAESChipher::resNoInput);
        QCOMPARE(aes.Decrypt(frame.data(), 20, size, nullptr), TAESChipher::resNoOutput);
        size = 0;
        // The size test precedes the output pointer test, so a null output with capacity 0 works
        // as a size query. The input is still needed, because the length comes from its header.
        QCOMPARE(aes.Decrypt(frame.data(), 20, size, nullptr), TAESChipher::resOutputSmall);
        QCOMPARE(size, 3);
    }

    void chainingModes() {
        // Two equal blocks make chaining visible: they encrypt alike in ECB and differently in
        // CBC. They start at offsets 4 and 20 of the frame.
        const std::string plain = std::string(16, 'A') + std::string(16, 'A');
        TAESChipher aes;
        aes.SetKey("chaining");
        const std::string ecb = EncryptAll(aes, plain);
        QCOMPARE(ecb.size(), std::size_t(36));
        QCOMPARE(Bytes(ecb.substr(4, 16)), Bytes(ecb.substr(20, 16)));
        aes.Mode = cmCBC;
        const std::string cbc = EncryptAll(aes, plain);
        QVERIFY(cbc.substr(4, 16) != cbc.substr(20, 16));
        // The first CBC block meets the zero vector, so it equals the ECB block.
        QCOMPARE(Bytes(cbc.substr(4, 16)), Bytes(ecb.substr(4, 16)));
        // Each buffer starts again from the zero vector.
        QCOMPARE(Bytes(EncryptAll(aes, plain)), Bytes(cbc));
        QCOMPARE(Bytes(DecryptAll(aes, cbc)), Bytes(plain));
    }

    void scheduleRebuiltOnlyWhenKeyChanges() {
        TAESChipher aes;
        // The schedule is built on demand, so a new object has none until the first Encrypt,
        // Decrypt or PrepareKey.
        QVERIFY(aes.ScheduleOutOfDate());
        const std::string frame = EncryptAll(aes, "x");
        QVERIFY(!aes.ScheduleOutOfDate());
        aes.Mode = cmCBC;
        QVERIFY(!aes.ScheduleOutOfDate());
        // Setters that change nothing must keep the schedule valid. The check after them would
        // fail if they marked it stale unconditionally.
        aes.SetKey("");
        aes.SetKeyBits(ck128);
        QVERIFY(!aes.ScheduleOutOfDate());
        aes.SetKey("other");
        QVERIFY(aes.ScheduleOutOfDate());
        aes.PrepareKey();
        QVERIFY(!aes.ScheduleOutOfDate());
        aes.SetKeyBits(ck256);
        QVERIFY(aes.ScheduleOutOfDate());
        // KeySize is in bits and follows the setter at once, before the schedule is rebuilt.
        QCOMPARE(aes.KeySize(), 256);
        // Only the rebuild matters here. The frame was made under another key and size, so the
        // output is ignored.
        DecryptAll(aes, frame);
        QVERIFY(!aes.ScheduleOutOfDate());
        QCOMPARE(aes.Rounds(), 14);
    }

    // A frame holds only a length and cipher blocks, so Decrypt has nothing to check the key
    // against. It returns 20 and gives 11 bytes, the length in the header, with other content.
    // Callers must not take a positive result as proof of the right key.
    void wrongKeyIsNotDetected() {
        TAESChipher a;
        a.SetKey("right");
        const std::string frame = EncryptAll(a, "secret text");
        TAESChipher b;
        b.SetKey("wrong");
        int rc = 0;
        const std::string other = DecryptAll(b, frame, &rc);
        QCOMPARE(rc, 20);
        QCOMPARE(other.size(), std::size_t(11));
        QVERIFY(other != "secret text");
    }

    void agreesWithOpenSsl_data() {
        AddPathColumn();
        QTest::addColumn<TAESChipherKeyBits>("bits");
        QTest::addColumn<TAESChipherMode>("mode");
        for (bool instructions : {false, true}) {
            for (auto bits : {ck128, ck192, ck256}) {
                for (auto mode : {cmECB, cmCBC}) {
                    // Turns the enum value into the key size for the row name: ck192 is 1, so 128
                    // + 64 gives 192.
                    QTest::addRow("%d-%s %s", 128 + 64 * int(bits), mode == cmECB ? "ECB" : "CBC",
                                  instructions ? "instructions" : "tables")
                        << instructions << bits << mode;
                }
            }
        }
    }
    void agreesWithOpenSsl() {
        SelectPath();
        QFETCH(TAESChipherKeyBits, bits);
        QFETCH(TAESChipherMode, mode);
        // The seed depends on key size and mode but not on the path, so the table and instruction
        // rows get identical data and a failure in just one of them points to that path.
        std::mt19937 rng(1000 + 10 * unsigned(bits) + unsigned(mode));
        TAESChipher aes;
        aes.SetKeyBits(bits);
        aes.Mode = mode;
        const std::size_t keyLen = std::size_t(aes.KeySize() / 8);
        std::vector<int> lengths;
        // Lengths 1 to 80 cover each possible fill of the last block for one to five blocks. The
        // random ones then range from 81 to 4080.
        for (int n = 1; n <= 80; ++n) {
            lengths.push_back(n);
        }
        for (int i = 0; i < 60; ++i) {
            lengths.push_back(81 + int(rng() % 4000));
        }
        lengths.push_back(4096);
        for (int n : lengths) {
            // A fresh random key for each length, as key text of exactly the key length.
            const std::string key = RandomBytes(keyLen, rng);
            // One object serves all lengths, so a schedule left over from the previous key would
            // show up as a mismatch.
            aes.SetKey(key);
            const std::string plain = RandomBytes(std::size_t(n), rng);
            std::string padded = plain;
            // OpenSSL runs without padding here, so the last block is filled with zeros first, as
            // Encrypt is expected to do: 17 bytes become (17 + 15) / 16 * 16 = 32.
            padded.resize((plain.size() + 15) / 16 * 16, '\0');

            const std::string frame = EncryptAll(aes, plain);
            const std::string expected =
                Header(std::uint32_t(n)) + OpenSsl(true, bits, mode, key, padded);
            if (frame != expected) {
                QFAIL(qPrintable(QString("encryption differs at length %1").arg(n)));
            }
            if (DecryptAll(aes, frame) != plain) {
                QFAIL(qPrintable(QString("round trip differs at length %1").arg(n)));
            }

            // Decrypting arbitrary blocks: OpenSSL's plaintext, cut to the header's length.
            const std::string blocks = RandomBytes(padded.size(), rng);
            const std::string opened =
                OpenSsl(false, bits, mode, key, blocks).substr(0, plain.size());
            if (DecryptAll(aes, Header(std::uint32_t(n)) + blocks) != opened) {
                QFAIL(qPrintable(QString("decryption differs at length %1").arg(n)));
            }
        }
    }
};

// These tests need no event loop, so no application object is created. The moc output is included
// below because a class with Q_OBJECT is defined in this source file.
QTEST_APPLESS_MAIN(TestAES)
#include "tst_aes.moc"
