// Damaged embedded images: decoding stops cleanly, says truly whether the data was whole, and
// whatever it yields survives a round trip.
#include "FuzzCheck.h"
#include "settings/rsLZRWCompression.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// The stream's framing walked on its own: whether it ends exactly after a sound chunk, and the
// chunks decoded up to the first fault.
bool WalkChunks(std::string_view in, std::string& out) {
    std::size_t pos = 0;
    while (pos < in.size()) {
        if (in.size() - pos < 4)
            return false;
        std::uint32_t len = 0;
        for (int i = 3; i >= 0; --i)
            len = (len << 8) | static_cast<unsigned char>(in[pos + static_cast<std::size_t>(i)]);
        pos += 4;
        if (len == 0 || len > in.size() - pos)
            return false;
        std::string chunk;
        if (!LZRWDecompressChunk(in.substr(pos, len), chunk))
            return false;
        out += chunk;
        pos += len;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    std::string walked;
    const bool whole = WalkChunks(in, walked);
    bool intact = !whole; // the decoder must set it either way
    const std::string out = LZRWDecompress(in, &intact);
    Check(intact == whole);
    Check(out == walked);
    Check(LZRWDecompress(LZRWCompress(out)) == out);

    // A single chunk straight from the input, appended to what is already there: a damaged
    // chunk leaves the output exactly as it was.
    const std::string before = "output so far";
    std::string chunk = before;
    if (LZRWDecompressChunk(in, chunk)) {
        Check(chunk.compare(0, before.size(), before) == 0);
        Check(chunk.size() - before.size() <= LZRWChunkSize || in[0] == char(LZRWFlagStored));
    } else {
        Check(chunk == before);
    }
    return 0;
}
