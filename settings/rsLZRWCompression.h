#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The block compressor of the backends' embedded file image: the input is cut into chunks of
// LZRWChunkSize bytes, and each chunk is written as its encoded length (32-bit little-endian)
// followed by the encoded chunk. An encoded chunk starts with a flag byte: LZRWFlagStored (the
// chunk follows unchanged) or LZRWFlagCompressed (groups of a 16-bit control word and up to 16
// literal, copy or run items). Byte strings live in std::string.

inline constexpr std::size_t LZRWChunkSize = 32782;
inline constexpr unsigned char LZRWFlagCompressed = 0x40;
inline constexpr unsigned char LZRWFlagStored = 0x80;

// Encodes one chunk (at most LZRWChunkSize bytes; a longer input is the caller's fault and is
// encoded whole). Falls back to the stored form when coding would make it larger than its input.
std::string LZRWCompressChunk(std::string_view chunk);

// Decodes one encoded chunk and appends the result to out. Returns false, and leaves out as it
// was, when the chunk is damaged: an unknown flag byte, an item cut off by the chunk's end, a copy
// reaching before the chunk's start, or more than LZRWChunkSize decoded bytes.
bool LZRWDecompressChunk(std::string_view encoded, std::string& out);

// The whole stream: length and chunk pairs for every LZRWChunkSize bytes of data. Empty data
// gives an empty stream.
std::string LZRWCompress(std::string_view data);

// Reads length and chunk pairs until the data ends, a length field is incomplete, a length is 0,
// a chunk is shorter than its length or a chunk is damaged, and returns the chunks decoded up to
// there. *intact (when given) tells whether the data ended exactly after a sound chunk.
std::string LZRWDecompress(std::string_view data, bool* intact = nullptr);
