/*
 * Tests the RO107 message format: messages are compared with golden hex fixtures, written and read
 * back, or damaged. Header, Str8 and I32 assemble messages by hand, so that the reader is also
 * checked without the writer. Reading goes in a fixed order: ReadResponse checks the header,
 * inflates the body if needed and gets past the two names, or raises the server's exception; the
 * reader it returns then hands out the values one by one, with the caller naming the type. Format
 * faults must surface as EROFormatError, whichever step meets them.
 */
#include "HexFixture.h"

#include "platform/remoting/BinMessage.h"
#include "platform/remoting/RemotingError.h"
#include "platform/remoting/ZlibCodec.h"

#include <QtTest>

namespace {

// The ID carried by the fixtures. Its first three groups are stored little-endian, so 78 56 34 12
// prints as 12345678, while the last eight bytes print in stored order.
const TROClientID SampleClientID = {0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xF0, 0xDE,
                                    0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

std::string I32(int32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[static_cast<size_t>(i)] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
    return s;
}

std::string Str8(const std::string& s) {
    return I32(static_cast<int32_t>(s.size())) + s;
}

// 28 bytes: 5 of signature, flags at offset 5 (1 for a compressed body), kind at offset 6 (1 for
// an exception), 5 zero bytes and the 16-byte client ID.
std::string Header(uint8_t flags, uint8_t kind) {
    std::string h = "RO107";
    h.push_back(static_cast<char>(flags));
    h.push_back(static_cast<char>(kind));
    h.append(5, '\0');
    h.append(reinterpret_cast<const char*>(SampleClientID.data()), 16);
    return h;
}

// A new TROBinMessage gets a random ID; the fixed one makes the written bytes comparable with the
// fixtures.
TROBinMessage SampleMessage() {
    TROBinMessage m;
    m.ClientID = SampleClientID;
    return m;
}

} // namespace

Q_DECLARE_METATYPE(std::string)

class TestBinMessage : public QObject {
    Q_OBJECT

private slots:
    void requestMatchesGoldenBytes_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("Utf8String") << int(TROParamType::ptUtf8String);
        QTest::newRow("AnsiString") << int(TROParamType::ptAnsiString);
    }
    void requestMatchesGoldenBytes() {
        QFETCH(int, kind);
        const std::string sql = "SELECT * FROM T1";
        // Both kinds must give the same request: the text is ASCII, and the message carries its
        // length and bytes but no mark of the type.
        TROValue text = kind == int(TROParamType::ptUtf8String) ? TROValue::Utf8String(sql)
                                                                : TROValue::AnsiString(sql);
        const std::string request = SampleMessage().WriteRequest(
            "DynSQLService", "SQLGetData", {text, TROValue::Bool(true), TROValue::Int(-1)});
        QCOMPARE(Hex(request), Hex(LoadHexFixture("request-sqlgetdata.hex")));
    }

    void wideStringCountsUnits() {
        const std::string request = SampleMessage().WriteRequest(
            "DynSQLService", "SQLGetData",
            {TROValue::WideString(u"SELECT * FROM T1"), TROValue::Bool(true), TROValue::Int(-1)});
        std::string expected = LoadHexFixture("request-sqlgetdata.hex");
        // The SQL text starts at 0x3B = 59, after 28 header bytes and the names with their
        // lengths, 17 + 14. The count stays 16 because it counts UTF-16 units, although 32 bytes
        // follow, so 20 old bytes give way to 36.
        std::string wide = I32(16);
        for (char c : std::string("SELECT * FROM T1")) {
            wide.push_back(c);
            wide.push_back('\0');
        }
        expected.replace(0x3B, 20, wide);
        QCOMPARE(Hex(request), Hex(expected));
    }

    void readsGoldenResponse_data() {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<bool>("compressed");
        QTest::newRow("plain") << "response-one-row.hex" << false;
        QTest::newRow("compressed") << "response-one-row-compressed.hex" << true;
    }
    void readsGoldenResponse() {
        QFETCH(QString, fixture);
        QFETCH(bool, compressed);
        const std::string message = LoadHexFixture(fixture.toLatin1().constData());
        TROBinMessage m;
        const TROReceived received = m.Decode(message);
        QCOMPARE(received.WasCompressed, compressed);
        QCOMPARE(received.Kind, TROMessageKind::mkMessage);
        QCOMPARE(received.ClientID, SampleClientID);
        // Decode returns the inflated body in both cases: 39 bytes of names, the assigned flag, a
        // 4-byte length and the 650-byte table stream make 694.
        QCOMPARE(received.Body.size(), size_t(694));

        auto reader = m.ReadResponse(message);
        const TROValue result = reader->ReadValue(TROParamType::ptBinary);
        QVERIFY(result.Assigned);
        QCOMPARE(result.Bytes.size(), size_t(650));
        QCOMPARE(result.Bytes.substr(0, 8), std::string("DABIN200"));
        QVERIFY(reader->AtEnd());
        // Both forms carry the same body.
        const std::string plain = LoadHexFixture("response-one-row.hex");
        QCOMPARE(Hex(received.Body), Hex(plain.substr(TROBinMessage::HeaderSize)));
    }

    void nilResult() {
        // Cuts the response in front of the assigned flag at 0x43 and puts a 0 there. A nil binary
        // has no length after the flag, so the message can end here.
        std::string message = LoadHexFixture("response-one-row.hex").substr(0, 0x43) + '\0';
        auto reader = TROBinMessage().ReadResponse(message);
        QVERIFY(!reader->ReadValue(TROParamType::ptBinary).Assigned);
    }

    void exceptionReplyRaises() {
        try {
            TROBinMessage().ReadResponse(LoadHexFixture("response-exception.hex"));
            QFAIL("no exception raised");
        } catch (const EROServerException& e) {
            QCOMPARE(e.ClassName(), std::string("EROSessionNotFound"));
            QCOMPARE(e.Message(), std::string("Session not found"));
            QCOMPARE(std::string(e.what()), std::string("Session not found"));
        }
    }

    // 0xB4 cannot start a UTF-8 sequence, so the text has to be taken as ANSI; the caller still
    // gets UTF-8.
    void exceptionTextInAnsiIsConverted() {
        // "\xb4\xed\xce\xf3" is the GBK form of the two characters of "error"; not valid UTF-8.
        const std::string message = Header(0, 1) + Str8("EDAException") + Str8("\xb4\xed\xce\xf3");
        try {
            TROBinMessage().ReadResponse(message);
            QFAIL("no exception raised");
        } catch (const EROServerException& e) {
            QCOMPARE(QString::fromStdString(e.Message()),
                     QString::fromUtf8("\xe9\x94\x99\xe8\xaf\xaf"));
        }
    }

    void valuesRoundTrip() {
        // The list includes values that are easily confused, such as an empty binary and a nil
        // one. -2147483647 - 1 is written that way because 2147483648 does not fit an int before
        // the minus is applied.
        const std::vector<TROValue> values = {
            TROValue::Utf8String(""),
            TROValue::Utf8String("\xe4\xb8\xad\xe6\x96\x87"),
            TROValue::AnsiString("\xd6\xd0"),
            TROValue::WideString(u""),
            TROValue::WideString(u"Zo\u00eb \U0001F600"),
            TROValue::Bool(false),
            TROValue::Bool(true),
            TROValue::Int(0),
            TROValue::Int(-2147483647 - 1),
            TROValue::Int(2147483647),
            TROValue::Binary(""),
            TROValue::Binary(std::string("\0\x01\xff", 3)),
            TROValue::NilBinary(),
        };
        for (bool compress : {false, true}) {
            TROBinMessage m;
            m.UseCompression = compress;
            // With the default limit a short body can stay plain, and the second pass would then
            // not test compression.
            m.MinSizeForCompression = 0;
            const std::string message = m.WriteResponse("Svc", "MResponse", values);
            QCOMPARE(message[5], compress ? '\x01' : '\x00');
            auto reader = m.ReadResponse(message);
            // The message has no type marks, so the values must be read in the order and with the
            // types they were written.
            for (const auto& v : values)
                QVERIFY(reader->ReadValue(v.Type) == v);
            QVERIFY(reader->AtEnd());
        }
    }

    void booleanIsFourBytesAndAnyNonZeroIsTrue() {
        // Writing 2 for true catches a reader that compares with 1.
        const std::string message = Header(0, 0) + Str8("S") + Str8("M") + I32(2) + I32(0);
        auto reader = TROBinMessage().ReadResponse(message);
        QCOMPARE(reader->ReadValue(TROParamType::ptBoolean).Boolean, true);
        QCOMPARE(reader->ReadValue(TROParamType::ptBoolean).Boolean, false);
        QVERIFY(reader->AtEnd());
    }

    void smallBodiesStayPlain() {
        TROBinMessage m;
        m.UseCompression = true; // below MinSizeForCompression nothing is compressed
        const std::string message = m.WriteRequest("S", "M", {TROValue::Int(1)});
        QCOMPARE(message[5], '\x00');
    }

    void inflateToleratesBadOrMissingChecksum_data() {
        QTest::addColumn<int>("cut");
        QTest::addColumn<bool>("corrupt");
        QTest::newRow("wrong checksum") << 0 << true;
        // A zlib stream ends with a 4-byte Adler-32 checksum, so a cut of 4 removes just that and
        // leaves the data whole.
        QTest::newRow("no checksum") << 4 << false;
    }
    void inflateToleratesBadOrMissingChecksum() {
        QFETCH(int, cut);
        QFETCH(bool, corrupt);
        std::string message = LoadHexFixture("response-one-row-compressed.hex");
        if (corrupt)
            message.back() = static_cast<char>(message.back() ^ 0x55);
        message.resize(message.size() - static_cast<size_t>(cut));
        QCOMPARE(TROBinMessage().Decode(message).Body.size(), size_t(694));
    }

    void malformedMessagesFailCleanly_data() {
        QTest::addColumn<std::string>("message");
        const std::string ok = Header(0, 0) + Str8("S") + Str8("M");
        const std::string compressed = LoadHexFixture("response-one-row-compressed.hex");
        QTest::newRow("empty") << std::string();
        QTest::newRow("short header") << Header(0, 0).substr(0, 27);
        QTest::newRow("wrong signature") << "RO106" + Header(0, 0).substr(5);
        QTest::newRow("encrypted") << "roroc" + Header(0, 0).substr(5);
        QTest::newRow("unknown flags") << Header(2, 0) + Str8("S") + Str8("M");
        QTest::newRow("poll kind") << Header(0, 0x80) + Str8("S") + Str8("M");
        QTest::newRow("no names") << Header(0, 0);
        QTest::newRow("truncated name length") << Header(0, 0) + std::string("\x05\x00", 2);
        QTest::newRow("negative name length") << Header(0, 0) + I32(-1);
        QTest::newRow("name past end") << Header(0, 0) + I32(100) + "abc";
        QTest::newRow("huge name length") << Header(0, 0) + I32(0x7fffffff);
        // From this row to "binary negative" the header and names are complete, so the fault lies
        // in the result that ReadValue takes.
        QTest::newRow("no result") << ok;
        QTest::newRow("binary flag 2") << ok + std::string("\x02", 1) + I32(0);
        QTest::newRow("binary past end") << ok + std::string("\x01", 1) + I32(10) + "abc";
        QTest::newRow("binary negative") << ok + std::string("\x01", 1) + I32(-5);
        QTest::newRow("compressed garbage") << Header(1, 0) + "not zlib at all";
        QTest::newRow("compressed truncated") << compressed.substr(0, compressed.size() / 2);
        QTest::newRow("compressed empty") << Header(1, 0);
        QTest::newRow("exception without text") << Header(0, 1) + Str8("E");
    }
    void malformedMessagesFailCleanly() {
        QFETCH(std::string, message);
        try {
            auto reader = TROBinMessage().ReadResponse(message);
            reader->ReadValue(TROParamType::ptBinary);
            QFAIL("accepted a malformed message");
        } catch (const EROFormatError&) {
        }
    }

    void malformedWideStringsFailCleanly_data() {
        QTest::addColumn<std::string>("tail");
        QTest::newRow("negative count") << I32(-1);
        QTest::newRow("count past end") << I32(3) + "ab";
        // 0x7fffffff units times 2 is 0xfffffffe, which is -2 in a signed 32-bit integer and would
        // slip past a check against the bytes left.
        QTest::newRow("count overflows bytes") << I32(0x7fffffff) + "abcd";
    }
    void malformedWideStringsFailCleanly() {
        QFETCH(std::string, tail);
        auto reader = TROBinMessage().ReadResponse(Header(0, 0) + Str8("S") + Str8("M") + tail);
        QVERIFY_THROWS_EXCEPTION(EROFormatError, reader->ReadValue(TROParamType::ptWideString));
    }

    void inflatedSizeIsCapped() {
        const std::string body(100000, 'a');
        // 100000 equal bytes deflate to under 1000, so the message length gives no hint of the
        // inflated size. MaxBodySize limits the result itself, and a body of exactly that size is
        // accepted.
        const std::string message = Header(1, 0) + ZlibCodec::Deflate(body);
        QVERIFY(message.size() < 1000);
        TROBinMessage m;
        m.MaxBodySize = 99999;
        QVERIFY_THROWS_EXCEPTION(EROFormatError, m.Decode(message));
        m.MaxBodySize = 100000;
        QCOMPARE(m.Decode(message).Body.size(), body.size());
    }

    void clientIDsAreRandomAndPrinted() {
        QVERIFY(TROBinMessage().ClientID != TROBinMessage().ClientID);
        QCOMPARE(TROBinMessage::ClientIDText(SampleClientID),
                 std::string("{12345678-9ABC-DEF0-1122-334455667788}"));
    }
};

// The .moc include that follows brings in the meta-object code of TestBinMessage, which is
// declared in this source file.
QTEST_GUILESS_MAIN(TestBinMessage)
#include "tst_binmessage.moc"
