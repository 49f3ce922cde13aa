// Damaged embedded images: decoding stops cleanly, and whatever it yields survives a round trip.
#include "settings/rsLZRWCompression.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    bool intact = false;
    const std::string out = LZRWDecompress(in, &intact);
    if (LZRWDecompress(LZRWCompress(out)) != out) {
        std::abort();
    }
    // A single chunk straight from the input, as a backend might hand it over.
    std::string chunk;
    if (LZRWDecompressChunk(in, chunk) && chunk.size() > LZRWChunkSize && !in.empty() &&
        static_cast<unsigned char>(in[0]) != LZRWFlagStored) {
        std::abort();
    }
    return 0;
}
