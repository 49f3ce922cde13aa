/*
 * Converts message bodies to and from zlib streams held wholly in memory. Inflating checks the two
 * header bytes by hand and then gives zlib only the raw deflate data, collecting the output in
 * pieces under a size limit. Deflating is a single call into a buffer sized for the worst case.
 */
#include "platform/remoting/ZlibCodec.h"

#include "platform/remoting/RemotingError.h"

#include <limits>
#include <zlib.h>

namespace ZlibCodec {

std::string Inflate(std::string_view data, size_t maxSize) {
    // The zlib header is checked here and the deflate data inflated raw, so that the end of the
    // deflate data ends the body whatever the Adler-32 trailer says (or whether it is there).
    if (data.size() < 2)
        throw EROFormatError("compressed body too short");
    const auto cmf = static_cast<uint8_t>(data[0]);
    const auto flg = static_cast<uint8_t>(data[1]);
    // The low four bits name the method (8 is deflate), the high four the window size (7 is 32
    // KB), and both bytes as one big-endian number must divide by 31: 0x78 0x9C gives 30876 = 31 *
    // 996.
    if ((cmf & 0x0F) != 8 || (cmf >> 4) > 7 || ((cmf << 8) | flg) % 31 != 0)
        throw EROFormatError("compressed body has no zlib header");
    if (flg & 0x20)
        throw EROFormatError("compressed body needs a preset dictionary");
    data.remove_prefix(2);
    if (data.size() > std::numeric_limits<uInt>::max())
        throw EROFormatError("compressed body too large");

    z_stream zs{};
    // Negative window bits mean raw deflate with no header or trailer; 15 is the largest window,
    // so it fits every size accepted above.
    if (inflateInit2(&zs, -15) != Z_OK)
        throw EROFormatError("cannot start inflating");
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());

    std::string out;
    char buffer[16384];
    for (;;) {
        zs.next_out = reinterpret_cast<Bytef*>(buffer);
        zs.avail_out = sizeof buffer;
        const int rc = inflate(&zs, Z_NO_FLUSH);
        const size_t produced = sizeof buffer - zs.avail_out;
        // Tested before appending, so the result never grows past maxSize; output of exactly
        // maxSize bytes still passes.
        if (out.size() + produced > maxSize) {
            inflateEnd(&zs);
            throw EROFormatError("inflated body larger than " + std::to_string(maxSize) + " bytes");
        }
        out.append(buffer, produced);
        if (rc == Z_STREAM_END)
            break;
        if (rc == Z_OK)
            continue;
        // The output buffer is empty again on each pass, so Z_BUF_ERROR can only mean that the
        // input ran out.
        std::string why = rc == Z_BUF_ERROR ? std::string("compressed body ends early")
                                            : std::string("corrupt compressed body: ") +
                                                  (zs.msg ? zs.msg : "zlib error");
        inflateEnd(&zs);
        throw EROFormatError(why);
    }
    inflateEnd(&zs);
    return out;
}

std::string Deflate(std::string_view data, int level) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                  level) != Z_OK)
        throw EROFormatError("cannot compress body");
    // compress2 has replaced the bound in size with the real length, so the unused tail is cut
    // off.
    out.resize(size);
    return out;
}

} // namespace ZlibCodec
