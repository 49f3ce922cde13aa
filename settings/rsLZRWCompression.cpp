/*
 * Packs data in independent chunks with an LZ77-style coder and unpacks it again. LZRWCompress
 * cuts the input into pieces of up to LZRWChunkSize bytes and writes each as a four-byte
 * little-endian length and the encoded chunk; LZRWDecompress follows those lengths back. An
 * encoded chunk is a flag byte and then either the plain bytes or groups of a 16-bit command word,
 * high byte first, with up to sixteen items. A command bit of 0 stands for a literal byte, 1 for a
 * two-byte copy or a four-byte run.
 */
#include "settings/rsLZRWCompression.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

// A copy item has twelve bits for the distance and four for the length less MinCopy, hence the
// limits 4095 and 3 + 15 = 18.
constexpr std::size_t MaxDistance = 4095;
constexpr std::size_t MaxRun = 4095;
constexpr std::size_t MinRun = 16;
constexpr std::size_t MinCopy = 3;
constexpr std::size_t MaxCopy = 18;
constexpr std::size_t NoPosition = static_cast<std::size_t>(-1);

inline unsigned Hash3(const unsigned char* p) {
    const std::uint32_t v = ((((std::uint32_t{p[0]} << 4) ^ p[1]) << 4) ^ p[2]) * 40543u;
    return (v >> 4) & 0xFFFu;
}

std::string StoredChunk(std::string_view chunk) {
    std::string out;
    out.reserve(chunk.size() + 1);
    out.push_back(static_cast<char>(LZRWFlagStored));
    out.append(chunk);
    return out;
}

void PutUInt32LE(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

} // namespace

std::string LZRWCompressChunk(std::string_view chunk) {
    const auto* src = reinterpret_cast<const unsigned char*>(chunk.data());
    const std::size_t n = chunk.size();

    std::string out;
    out.reserve(n + 3);
    out.push_back(static_cast<char>(LZRWFlagCompressed));
    // Kept as an index, not a pointer, because out may reallocate as it grows; flushCommand fills
    // in the two bytes reserved next.
    std::size_t commandPos = out.size();
    out.append(2, '\0');
    unsigned command = 0;
    int items = 0;

    std::array<std::size_t, 4096> table;
    table.fill(NoPosition);

    auto flushCommand = [&] {
        out[commandPos] = static_cast<char>((command >> 8) & 0xFF);
        out[commandPos + 1] = static_cast<char>(command & 0xFF);
    };

    std::size_t x = 0;
    while (x < n) {
        // The output only grows, so once it is larger than the input the stored form wins.
        if (out.size() > n) {
            return StoredChunk(chunk);
        }
        // A full group is closed when another item follows, so a chunk that ends on its sixteenth
        // item gets no empty command word.
        if (items == 16) {
            flushCommand();
            commandPos = out.size();
            out.append(2, '\0');
            command = 0;
            items = 0;
        }

        std::size_t run = 1;
        while (run < MaxRun && x + run < n && src[x + run] == src[x]) {
            ++run;
        }
        if (run >= MinRun) {
            // A run of 300 gives count 284, hex 011C, written as 00 01 1C and the repeated byte.
            // The count stays below 4096, so the decoder reads the first two bytes as distance 0,
            // which no copy has.
            const std::size_t count = run - MinRun;
            out.push_back('\0');
            out.push_back(static_cast<char>((count >> 8) & 0xFF));
            out.push_back(static_cast<char>(count & 0xFF));
            out.push_back(static_cast<char>(src[x]));
            x += run;
            command = (command << 1) | 1u;
            ++items;
            continue;
        }

        bool copied = false;
        if (n - x >= MinCopy) {
            const unsigned h = Hash3(src + x);
            const std::size_t candidate = table[h];
            // The slot is read before it is overwritten, so the candidate lies before x and the
            // distance is at least 1.
            table[h] = x;
            if (candidate != NoPosition && x - candidate <= MaxDistance) {
                // Equal hashes do not prove equal bytes, hence the comparison. The match may run
                // past x into the bytes being coded; the decoder rebuilds that overlap.
                const std::size_t limit = std::min(MaxCopy, n - x);
                std::size_t len = 0;
                while (len < limit && src[candidate + len] == src[x + len]) {
                    ++len;
                }
                if (len >= MinCopy) {
                    // Distance 100 and length 5 give 100 * 16 + 2 = 1602, hex 0642.
                    const unsigned value =
                        static_cast<unsigned>(((x - candidate) << 4) | (len - MinCopy));
                    out.push_back(static_cast<char>((value >> 8) & 0xFF));
                    out.push_back(static_cast<char>(value & 0xFF));
                    x += len;
                    copied = true;
                }
            }
        }
        if (copied) {
            command = (command << 1) | 1u;
        } else {
            out.push_back(static_cast<char>(src[x]));
            ++x;
            command <<= 1;
        }
        ++items;
    }
    // The decoder tests the top bit first, so a last group of three items is moved up by 13.
    command <<= (16 - items);
    flushCommand();

    // An empty chunk ends here too: flag and command word make three bytes, more than 0, so it is
    // stored as the flag alone.
    if (out.size() > n) {
        return StoredChunk(chunk);
    }
    return out;
}

bool LZRWDecompressChunk(std::string_view encoded, std::string& out) {
    if (encoded.empty()) {
        return false;
    }
    const auto* src = reinterpret_cast<const unsigned char*>(encoded.data());
    const std::size_t n = encoded.size();
    if (src[0] == LZRWFlagStored) {
        out.append(encoded.substr(1));
        return true;
    }
    if (src[0] != LZRWFlagCompressed) {
        return false;
    }

    // Decode straight into out; a damaged chunk is cut off again.
    const std::size_t base = out.size();
    // Making room for a full chunk up front keeps dst valid while decoding; the checks on y hold
    // the writes within that room.
    out.resize(base + LZRWChunkSize);
    auto* dst = reinterpret_cast<unsigned char*>(out.data() + base);
    std::size_t y = 0;
    auto fail = [&] {
        out.resize(base);
        return false;
    };

    std::size_t x = 1;
    while (x < n) {
        if (n - x < 2) {
            return fail();
        }
        unsigned command = (unsigned{src[x]} << 8) | src[x + 1];
        x += 2;
        // Input that runs out between items is the normal end; leftover command bits are ignored.
        for (int i = 0; i < 16 && x < n; ++i, command <<= 1) {
            if ((command & 0x8000u) == 0) {
                if (y == LZRWChunkSize) {
                    return fail();
                }
                dst[y++] = src[x++];
                continue;
            }
            if (n - x < 2) {
                return fail();
            }
            const unsigned value = (unsigned{src[x]} << 8) | src[x + 1];
            const std::size_t distance = value >> 4;
            if (distance == 0) {
                if (n - x < 4) {
                    return fail();
                }
                // value < 16 here, so the count field is below 4096.
                const std::size_t count = ((std::size_t{src[x + 1]} << 8) | src[x + 2]) + MinRun;
                if (count > LZRWChunkSize - y) {
                    return fail();
                }
                std::fill_n(dst + y, count, src[x + 3]);
                y += count;
                x += 4;
            } else {
                const std::size_t len = (value & 0xFu) + MinCopy;
                // A distance beyond y would reach in front of this chunk's own output.
                if (distance > y || len > LZRWChunkSize - y) {
                    return fail();
                }
                // Byte by byte: an overlapping copy repeats what it has just written.
                for (std::size_t k = 0; k < len; ++k, ++y) {
                    dst[y] = dst[y - distance];
                }
                x += 2;
            }
        }
    }
    out.resize(base + y);
    return true;
}

std::string LZRWCompress(std::string_view data) {
    std::string out;
    // An encoded chunk is at most one byte longer than its input, so with the length field five
    // extra bytes per chunk are enough.
    out.reserve(data.size() + data.size() / LZRWChunkSize * 5 + 5);
    for (std::size_t pos = 0; pos < data.size(); pos += LZRWChunkSize) {
        const std::string encoded = LZRWCompressChunk(data.substr(pos, LZRWChunkSize));
        PutUInt32LE(out, static_cast<std::uint32_t>(encoded.size()));
        out.append(encoded);
    }
    return out;
}

std::string LZRWDecompress(std::string_view data, bool* intact) {
    const auto* src = reinterpret_cast<const unsigned char*>(data.data());
    std::string out;
    std::size_t pos = 0;
    bool sound = false;
    for (;;) {
        // Stopping exactly behind a chunk counts as intact, and so does empty input. On the other
        // exits the chunks decoded so far are still returned.
        if (pos == data.size()) {
            sound = true;
            break;
        }
        if (data.size() - pos < 4) {
            break;
        }
        const std::uint32_t len = std::uint32_t{src[pos]} | (std::uint32_t{src[pos + 1]} << 8) |
                                  (std::uint32_t{src[pos + 2]} << 16) |
                                  (std::uint32_t{src[pos + 3]} << 24);
        pos += 4;
        // Even an empty chunk has its flag byte, so a length of 0 is damage. Comparing with the
        // bytes left avoids a sum pos + len that could overflow.
        if (len == 0 || len > data.size() - pos) {
            break;
        }
        if (!LZRWDecompressChunk(data.substr(pos, len), out)) {
            break;
        }
        pos += len;
    }
    if (intact != nullptr) {
        *intact = sound;
    }
    return out;
}
