/*
 * Exercises the LZRW compressor and decompressor on whole streams and on single chunks. A stream
 * is a row of chunks, one for each LZRWChunkSize bytes of input, and each chunk is preceded by a
 * four-byte little-endian length that counts its flag byte and body. Seeded generators supply
 * input that is packed, walked through chunk by chunk and unpacked again, while hand-written hex
 * fixes the item layout in both directions. Further tests feed damaged chunks and streams and
 * check that decoding stops with complete chunks in the output. The tests share no data, so they
 * can run in any order.
 */
#include "settings/rsLZRWCompression.h"

#include <QtTest>

#include <random>

namespace {

// The upper bound of the distribution is inclusive, hence alphabet - 1: an alphabet of 3 gives the
// bytes 0, 1 and 2. The fixed seed makes a failing input repeatable.
std::string RandomBytes(std::size_t n, unsigned seed, int alphabet = 256) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> byte(0, alphabet - 1);
    std::string s(n, '\0');
    for (auto& c : s) {
        c = static_cast<char>(byte(rng));
    }
    return s;
}

// Text-like data with repeats near and far, runs, and noise.
std::string MixedBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    const std::string words[] = {"[login]\r\n",    "editusername.Text=", "0x", "chkautologin", "=1",
                                 "\\section\\sub", "\xb5\xc7\xc2\xbc"};
    std::string s;
    // Pieces are appended until at least n bytes are there, so the last one may run past n; the
    // resize after the loop cuts the excess and makes the length exact.
    while (s.size() < n) {
        switch (rng() % 4) {
        case 0:
            s += words[rng() % std::size(words)];
            break;
        case 1:
            s.append(1 + rng() % 40, static_cast<char>(rng()));
            break;
        case 2:
            // With more than 20 bytes present, from is at most size - 11, so at least 11 bytes
            // follow it, and substr clips a longer request at the end. On a shorter string this
            // case adds nothing and the loop draws again.
            if (s.size() > 20) {
                const std::size_t from = rng() % (s.size() - 10);
                s += s.substr(from, 3 + rng() % 20);
            }
            break;
        default:
            s.push_back(static_cast<char>(rng()));
        }
    }
    s.resize(n);
    return s;
}

QByteArray Bytes(const std::string& s) {
    return QByteArray(s.data(), qsizetype(s.size()));
}

// Little-endian: 05 00 00 00 is 5. The caller must make sure that four bytes are there. They are
// read as unsigned so that values above 7F do not turn negative, and the top one is widened first
// because shifting it by 24 as an int could reach the sign bit.
std::uint32_t LengthAt(const std::string& s, std::size_t pos) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data() + pos);
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24);
}

// Lengths of the encoded chunks and the flag byte of each.
QList<QPair<std::uint32_t, int>> Chunks(const std::string& stream) {
    QList<QPair<std::uint32_t, int>> chunks;
    std::size_t pos = 0;
    while (pos + 4 <= stream.size()) {
        const std::uint32_t len = LengthAt(stream, pos);
        chunks.append({len, static_cast<unsigned char>(stream[pos + 4])});
        // The length leaves out its own four bytes, so the next chunk begins 4 + len further on.
        // It is not checked against the stream, so this walk suits the compressor's output and not
        // damaged data.
        pos += 4 + len;
    }
    return chunks;
}

} // namespace

// Qt Test runs each private slot as a test; a slot whose name ends in _data fills the table of
// rows for the test it is named after.
class TestLZRWCompression : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("one byte") << QByteArray("x");
        QTest::newRow("two bytes") << QByteArray("xy");
        QTest::newRow("three equal") << QByteArray("aaa");
        QTest::newRow("short text") << QByteArray("abcabcabcabcabcabc");
        // A run item covers at least 16 bytes and, as the compressor writes it, at most 4095, so
        // these four rows sit on both sides of each limit.
        QTest::newRow("15 equal") << QByteArray(15, 'q');
        QTest::newRow("16 equal") << QByteArray(16, 'q');
        QTest::newRow("4095 equal") << QByteArray(4095, '\0');
        QTest::newRow("4096 equal") << QByteArray(4096, '\0');
        QTest::newRow("whole chunk equal") << QByteArray(int(LZRWChunkSize), '\xff');
        QTest::newRow("random 1000") << Bytes(RandomBytes(1000, 1));
        QTest::newRow("small alphabet 50000") << Bytes(RandomBytes(50000, 2, 3));
        QTest::newRow("mixed 10000") << Bytes(MixedBytes(10000, 3));
        QTest::newRow("mixed chunk") << Bytes(MixedBytes(LZRWChunkSize, 4));
        // One byte more than a chunk leaves a second chunk that holds a single byte.
        QTest::newRow("mixed chunk+1") << Bytes(MixedBytes(LZRWChunkSize + 1, 5));
        QTest::newRow("mixed 200000") << Bytes(MixedBytes(200000, 6));
        QTest::newRow("random 100000") << Bytes(RandomBytes(100000, 7));
    }
    void roundTrip() {
        QFETCH(QByteArray, data);
        const std::string_view in(data.constData(), std::size_t(data.size()));
        const std::string packed = LZRWCompress(in);
        // Starts false so that a decoder that leaves the flag alone fails the test.
        bool intact = false;
        const std::string back = LZRWDecompress(packed, &intact);
        QVERIFY(intact);
        QCOMPARE(Bytes(back), data);

        // Every chunk is the smaller of its coded and stored forms, never more than input + 1.
        const auto chunks = Chunks(packed);
        // Rounds up, and gives 0 for empty input, whose packed form has no chunks. With chunks of
        // 32782 bytes, 200000 bytes make 7.
        const std::size_t expectedChunks = (in.size() + LZRWChunkSize - 1) / LZRWChunkSize;
        QCOMPARE(std::size_t(chunks.size()), expectedChunks);
        for (qsizetype i = 0; i < chunks.size(); ++i) {
            const std::size_t inLen =
                std::min(LZRWChunkSize, in.size() - std::size_t(i) * LZRWChunkSize);
            QVERIFY(chunks[i].first <= inLen + 1);
            // A stored chunk is the flag plus the unchanged input, so exactly inLen + 1. A coded
            // chunk has to be shorter than that, which means a tie goes to the stored form.
            if (chunks[i].second == LZRWFlagStored) {
                QCOMPARE(std::size_t(chunks[i].first), inLen + 1);
            } else {
                QCOMPARE(chunks[i].second, int(LZRWFlagCompressed));
                QVERIFY(chunks[i].first <= inLen);
            }
        }
    }

    void imageOf70000BytesIsThreeChunks() {
        const std::string data = MixedBytes(70000, 11);
        const std::string packed = LZRWCompress(data);
        const auto chunks = Chunks(packed);
        QCOMPARE(chunks.size(), 3);
        // Decoding chunk by chunk gives the input lengths 32782, 32782 and 4436.
        std::size_t pos = 0;
        const std::size_t sizes[] = {32782, 32782, 4436};
        for (int i = 0; i < 3; ++i) {
            std::string piece;
            // The four length bytes are skipped because the chunk decoder expects its input to
            // begin with the flag.
            QVERIFY(LZRWDecompressChunk(std::string_view(packed).substr(pos + 4, chunks[i].first),
                                        piece));
            QCOMPARE(piece.size(), sizes[i]);
            QVERIFY(piece == data.substr(std::size_t(i) * 32782, sizes[i]));
            pos += 4 + chunks[i].first;
        }
        QCOMPARE(pos, packed.size());
    }

    void incompressibleChunkIsStored() {
        const std::string data = RandomBytes(1000, 12);
        const std::string packed = LZRWCompress(data);
        // Coding 1000 literals would take the flag, 63 control words of two bytes and the data,
        // 1127 bytes together, so the stored form with 1001 wins.
        QCOMPARE(packed.size(), std::size_t(4 + 1 + 1000));
        QCOMPARE(LengthAt(packed, 0), 1001u);
        QCOMPARE(static_cast<unsigned char>(packed[4]), LZRWFlagStored);
        QVERIFY(packed.substr(5) == data);
    }

    // The exact coded forms, worked out by hand from the item layout.
    void exactEncoding_data() {
        QTest::addColumn<QByteArray>("input");
        // A copy item is two bytes: 12 bits of distance, then 4 bits of length minus 3, so 0033
        // means 3 back and 3 + 3 = 6 bytes. A distance of 0 marks a run, whose length is N + 16.
        // Control bits are used from the top bit down, 1 for an item and 0 for a literal. fromHex
        // skips the blanks.
        QTest::addColumn<QByteArray>("chunk");
        // Three literals, then a copy of 6 bytes from 3 back: control bits 0001.
        QTest::newRow("copy") << QByteArray("abcabcabc")
                              << QByteArray::fromHex("40 1000 616263 0033");
        // 20 equal bytes: one run item 00, N = 4, byte.
        QTest::newRow("run") << QByteArray(20, 'x') << QByteArray::fromHex("40 8000 00000478");
        // The longest run is 4095 bytes (N = 4079); of the 5 left over the first is a literal
        // (runs do not enter the table) and the other 4 copy it from 1 back.
        QTest::newRow("long run") << QByteArray(4100, 'z')
                                  << QByteArray::fromHex("40 A000 000FEF7A 7A 0011");
        // 17 literals, then the second half as one copy of 17 from 17 back: the 17th item opens
        // a second control word, whose unused low bits stay zero.
        QTest::newRow("second control word")
            << QByteArray("ABCDEFGHIJKLMNOPQABCDEFGHIJKLMNOPQ")
            << QByteArray::fromHex("40 0000 4142434445464748494A4B4C4D4E4F50"
                                   "4000 51 011E");
    }
    void exactEncoding() {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, chunk);
        // The chunk function returns the flag and the body without the length that a stream puts
        // in front.
        const std::string coded =
            LZRWCompressChunk(std::string_view(input.constData(), std::size_t(input.size())));
        QCOMPARE(Bytes(coded), chunk);
        std::string back;
        QVERIFY(LZRWDecompressChunk(coded, back));
        QCOMPARE(Bytes(back), input);
    }

    void decodesHandMadeChunks_data() {
        QTest::addColumn<QByteArray>("chunk");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("stored") << QByteArray::fromHex("80 010203")
                                << QByteArray::fromHex("010203");
        QTest::newRow("stored empty") << QByteArray::fromHex("80") << QByteArray();
        // The source, 1 back, overlaps the 18 bytes written, so each copied byte has to be in
        // place before the next one is read.
        QTest::newRow("overlapping copy")
            << QByteArray::fromHex("40 4000 61 001F") << QByteArray(1 + 18, 'a');
        // N = 0 stands for 16 bytes, the shortest run.
        QTest::newRow("run of 16")
            << QByteArray::fromHex("40 8000 00000041") << QByteArray(16, 'A');
        // Sixteen literals use up the first control word; a second one with no items after it is
        // still accepted.
        QTest::newRow("trailing control word")
            << QByteArray::fromHex("40 0000 6162636465666768696A6B6C6D6E6F70 0000")
            << QByteArray("abcdefghijklmnop");
        // The control bits alone decide what an item is, so 00 00 under zero bits is two literals
        // and not the start of a run.
        QTest::newRow("zero bytes are literals too")
            << QByteArray::fromHex("40 0000 61 0000") << QByteArray("a\0\0", 3);
        QTest::newRow("only a flag") << QByteArray::fromHex("40") << QByteArray();
    }
    void decodesHandMadeChunks() {
        QFETCH(QByteArray, chunk);
        QFETCH(QByteArray, expected);
        // The decoder appends, so what the string already holds must survive in front of the new
        // bytes.
        std::string out = "pre";
        QVERIFY(LZRWDecompressChunk(std::string_view(chunk.constData(), std::size_t(chunk.size())),
                                    out));
        QCOMPARE(Bytes(out), QByteArray("pre") + expected);
    }

    void damagedChunkIsRejected_data() {
        QTest::addColumn<QByteArray>("chunk");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("unknown flag") << QByteArray::fromHex("41 0000 61");
        QTest::newRow("half a control word") << QByteArray::fromHex("40 00");
        // The distance is 2 but the chunk has produced one byte. The output string already holds
        // four others, so the limit has to be the chunk's own start and not the start of the
        // string.
        QTest::newRow("copy before the start") << QByteArray::fromHex("40 4000 61 0020");
        QTest::newRow("copy at the very start") << QByteArray::fromHex("40 8000 0010");
        QTest::newRow("copy cut off") << QByteArray::fromHex("40 4000 61 00");
        QTest::newRow("run cut off") << QByteArray::fromHex("40 8000 000004");
        // Nine runs of 4111 bytes decode to more than a chunk can hold.
        QTest::newRow("too long") << QByteArray::fromHex("40 FF80" +
                                                         QByteArray("000FFF00").repeated(9));
    }
    void damagedChunkIsRejected() {
        QFETCH(QByteArray, chunk);
        std::string out = "kept";
        QVERIFY(!LZRWDecompressChunk(std::string_view(chunk.constData(), std::size_t(chunk.size())),
                                     out));
        // A chunk that fails part of the way must leave none of its bytes behind, as the copy and
        // run rows decode some input before they break off.
        QCOMPARE(out, std::string("kept"));
    }

    void streamStopsWhereTheSpecSays_data() {
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<bool>("intact");
        QTest::newRow("clean end") << QByteArray() << true;
        QTest::newRow("incomplete length") << QByteArray::fromHex("0500") << false;
        // A valid length is at least 1, since it counts the flag.
        QTest::newRow("zero length") << QByteArray::fromHex("00000000 80 41") << false;
        QTest::newRow("short chunk") << QByteArray::fromHex("05000000 80 41") << false;
        // Added to a position in 32 bits, this length would wrap round and appear to fit.
        QTest::newRow("huge length") << QByteArray::fromHex("FFFFFFFF 80 41") << false;
        QTest::newRow("damaged chunk") << QByteArray::fromHex("02000000 7F 41") << false;
    }
    void streamStopsWhereTheSpecSays() {
        QFETCH(QByteArray, tail);
        QFETCH(bool, intact);
        // Two sound chunks, then the tail.
        QByteArray stream =
            QByteArray::fromHex("04000000 80 616263 07000000 40 8000 00000478") + tail;
        // Starts as the opposite of the expected value, so the decoder has to set it in either
        // case.
        bool sound = !intact;
        const std::string out = LZRWDecompress(
            std::string_view(stream.constData(), std::size_t(stream.size())), &sound);
        QCOMPARE(sound, intact);
        QCOMPARE(Bytes(out), QByteArray("abc") + QByteArray(20, 'x'));
    }

    // Truncations and flipped bytes must never crash or overrun (the sanitizers watch), and
    // what comes out is whole chunks of the original.
    void damagedStreamsGivePrefixes() {
        // Three full chunks and a fourth of 500 bytes.
        const std::string data = MixedBytes(3 * LZRWChunkSize + 500, 21);
        const std::string packed = LZRWCompress(data);
        std::mt19937 rng(22);
        for (int round = 0; round < 400; ++round) {
            std::string bad = packed;
            if (round % 2 == 0) {
                // The remainder is below packed.size(), so at least one byte is lost and the
                // fourth chunk can't be complete.
                bad.resize(rng() % packed.size());
            } else {
                for (int k = 0; k < 1 + round % 7; ++k) {
                    bad[rng() % bad.size()] = static_cast<char>(rng());
                }
            }
            bool intact = true;
            const std::string out = LZRWDecompress(bad, &intact);
            // Only truncation has a predictable result: 0 to 3 full chunks. A changed literal
            // still decodes, to other bytes, so the odd rounds check no content. The intact flag
            // is not compared either, because a cut between two chunks looks like a clean end.
            if (round % 2 == 0) {
                QCOMPARE(out.size() % LZRWChunkSize, std::size_t(0));
                QVERIFY(data.compare(0, out.size(), out) == 0);
            }
        }
    }
};

QTEST_APPLESS_MAIN(TestLZRWCompression)
#include "tst_lzrwcompression.moc"
