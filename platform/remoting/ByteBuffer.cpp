/*
 * Reads and writes little-endian numbers and length-prefixed byte strings over a flat buffer. The
 * reader keeps FPos at or below the data size, so Remaining() cannot wrap, and reads check it
 * before they touch a byte. A read that fails throws EROFormatError and leaves FPos where that
 * check found it. Numbers are built and split by shifts, so the host's byte order does not matter.
 */
#include "platform/remoting/ByteBuffer.h"

#include "platform/remoting/RemotingError.h"

#include <limits>

void TByteReader::Fail(const char* what) const {
    throw EROFormatError(std::string(what) + " at offset " + std::to_string(FPos));
}

void TByteReader::Seek(int64_t position) {
    // A position equal to the size is accepted and leaves the reader at the end.
    if (position < 0 || static_cast<uint64_t>(position) > FData.size())
        Fail("offset outside the buffer");
    FPos = static_cast<size_t>(position);
}

uint8_t TByteReader::ReadU8() {
    if (Remaining() < 1)
        Fail("truncated data");
    return static_cast<uint8_t>(FData[FPos++]);
}

uint64_t TByteReader::ReadUnsigned(size_t size) {
    if (Remaining() < size)
        Fail("truncated data");
    uint64_t v = 0;
    // The lowest byte comes first: 34 12 gives 0x34 | 0x12 << 8 = 0x1234. size must not exceed 8.
    for (size_t i = 0; i < size; ++i)
        v |= static_cast<uint64_t>(static_cast<uint8_t>(FData[FPos + i])) << (8 * i);
    FPos += size;
    return v;
}

double TByteReader::ReadF64() {
    const uint64_t bits = ReadUnsigned(8);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

float TByteReader::ReadF32() {
    const auto bits = static_cast<uint32_t>(ReadUnsigned(4));
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// The view borrows the reader's data, so it must not outlive that buffer.
std::string_view TByteReader::ReadBytes(size_t count) {
    if (Remaining() < count)
        Fail("length past the end of the data");
    std::string_view v = FData.substr(FPos, count);
    FPos += count;
    return v;
}

std::string_view TByteReader::ReadStr8() {
    const int32_t length = ReadI32();
    // Tested before the cast, which would turn -1 into a huge size_t.
    if (length < 0)
        Fail("negative length");
    return ReadBytes(static_cast<size_t>(length));
}

size_t TByteReader::CheckCount(int64_t count, size_t minItemSize, const char* what) const {
    if (count < 0)
        throw EROFormatError(std::string("negative ") + what);
    // Dividing avoids the overflow of count * minItemSize. With 10 bytes left and 4-byte items, 10
    // / 4 = 2, so a count of 3 is refused. A minItemSize of 0 skips this bound.
    if (minItemSize > 0 && static_cast<uint64_t>(count) > Remaining() / minItemSize)
        throw EROFormatError(std::string(what) + " larger than the data that follows");
    return static_cast<size_t>(count);
}

void TByteWriter::WriteUnsigned(uint64_t v, size_t size) {
    for (size_t i = 0; i < size; ++i)
        FData.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void TByteWriter::WriteF64(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof v);
    WriteUnsigned(bits, 8);
}

void TByteWriter::WriteF32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof v);
    WriteUnsigned(bits, 4);
}

void TByteWriter::WriteStr8(std::string_view bytes) {
    // A larger size would not fit the i32 prefix that ReadStr8 reads back.
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        throw EROFormatError("string too long for the format");
    WriteI32(static_cast<int32_t>(bytes.size()));
    FData.append(bytes);
}

// The four bytes at position must already be written: this replaces them and does not grow the
// buffer.
void TByteWriter::PatchI32(size_t position, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (size_t i = 0; i < 4; ++i)
        FData[position + i] = static_cast<char>((u >> (8 * i)) & 0xFF);
}
