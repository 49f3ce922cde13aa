// Decoding the answers of the notice query: the usual one-row answer (plain and compressed) and
// a 10^4-row table, from the message bytes to an open table.
#include "platform/remoting/Bin2DataStreamer.h"
#include "platform/remoting/BinMessage.h"

#include <benchmark/benchmark.h>

namespace {

// The arguments are copied into a default-built definition, so members that are not set here keep
// their defaults.
TDAFieldDef Field(const char* name, TDADataType type, int32_t size) {
    TDAFieldDef f;
    f.Name = name;
    f.DataType = type;
    f.Size = size;
    return f;
}

// An answer as the server sends it: EventID, EventTitle, EventContent, EventUrl with schema.
std::string Answer(int rows, bool compress) {
    TDABin2Dataset ds;
    ds.Fields = {Field("EventID", TDADataType::datWideString, 50),
                 Field("EventTitle", TDADataType::datWideString, 200),
                 Field("EventContent", TDADataType::datWideString, 4000),
                 Field("EventUrl", TDADataType::datWideString, 500)};
    for (int i = 0; i < rows; ++i) {
        const std::string digits = std::to_string(i);
        // The digits are ASCII, so copying them char by char into UTF-16 is exact. "0000" is a
        // fixed prefix, not padding: row 12 gives "000012".
        const std::u16string n = u"0000" + std::u16string(digits.begin(), digits.end());
        // Odd rows carry a null EventUrl and even rows a text. Row 0 is even, so the one-row
        // answer has no null cell.
        ds.Rows.push_back(
            {u"evt-" + n, std::u16string(u"\u7cfb\u7edf\u901a\u77e5 ") + n,
             std::u16string(u"\u8003\u8bd5\u62a5\u540d\u5c06\u4e8e\u4e0b\u5468\u622a\u6b62\uff0c"
                            u"\u8bf7\u5c3d\u5feb\u5b8c\u6210\u62a5\u540d\u3002"),
             i % 2 ? TDAValue() : TDAValue(std::u16string(u"http://example.invalid/n/") + n)});
    }
    TROBinMessage message;
    message.UseCompression = compress;
    message.MinSizeForCompression = 0;
    return message.WriteResponse("DynSQLService", "SQLGetDataResponse",
                                 {TROValue::Binary(TDABin2DataStreamer::WriteStream({ds}))});
}

// The answer is built once, before the timed loop. The message, streamer and table are reused by
// every pass, so their construction is not measured.
void Decode(benchmark::State& state, int rows, bool compress) {
    const std::string answer = Answer(rows, compress);
    TROBinMessage message;
    TDABin2DataStreamer streamer;
    TDADataTable table;
    table.LogicalName = "DynamicDataset";
    for (auto _ : state) {
        auto reader = message.ReadResponse(answer);
        // The type asked for has to match what Answer wrote, which is a single binary value
        // holding the whole data stream.
        const TROValue result = reader->ReadValue(TROParamType::ptBinary);
        // From the second pass on, the table still holds the rows of the pass before, so it is
        // closed before the next read. The close is part of the measured time.
        table.Close();
        streamer.ReadDataset(result.Bytes, table);
        benchmark::DoNotOptimize(table.RecordCount());
    }
    // Checked once after the loop, so it costs the timing nothing; it sees the table left by the
    // last pass.
    if (table.RecordCount() != rows)
        state.SkipWithError("wrong row count");
    // These are message bytes as sent. For a compressed answer that is the compressed size, so
    // compare plain and compressed runs by rows per second instead.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer.size()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rows));
    state.counters["message_bytes"] = static_cast<double>(answer.size());
}

void BM_DecodeNoticeAnswer(benchmark::State& state) {
    Decode(state, 1, false);
}
void BM_DecodeNoticeAnswerCompressed(benchmark::State& state) {
    Decode(state, 1, true);
}
void BM_Decode10kRows(benchmark::State& state) {
    Decode(state, 10000, false);
}
void BM_Decode10kRowsCompressed(benchmark::State& state) {
    Decode(state, 10000, true);
}

} // namespace

BENCHMARK(BM_DecodeNoticeAnswer);
BENCHMARK(BM_DecodeNoticeAnswerCompressed);
BENCHMARK(BM_Decode10kRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode10kRowsCompressed)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
