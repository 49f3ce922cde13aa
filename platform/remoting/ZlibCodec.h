#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// zlib (RFC 1950) streams for compressed message bodies.
namespace ZlibCodec {

// Inflates one zlib stream. Fails (EROFormatError) on corrupt data, on a stream that ends early,
// and as soon as the output would exceed maxSize, so a small body cannot expand without bound.
// A missing or wrong Adler-32 trailer is tolerated, as the peers' own readers do.
std::string Inflate(std::string_view data, size_t maxSize);

std::string Deflate(std::string_view data, int level = 6);

} // namespace ZlibCodec
