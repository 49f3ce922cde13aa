#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// Bounded little-endian reading and writing of the remote formats. Every read checks the bytes
// that are left, so no length from the wire can make us read past the end.
class TByteReader {
public:
    explicit TByteReader(std::string_view data) : FData(data) {}

    size_t Position() const { return FPos; }
    size_t Size() const { return FData.size(); }
    size_t Remaining() const { return FData.size() - FPos; }
    bool AtEnd() const { return FPos == FData.size(); }
    std::string_view Data() const { return FData; }
    // Moves to an absolute position inside the buffer.
    void Seek(int64_t position);

    uint8_t ReadU8();
    int16_t ReadI16() { return static_cast<int16_t>(ReadU16()); }
    uint16_t ReadU16() { return static_cast<uint16_t>(ReadUnsigned(2)); }
    int32_t ReadI32() { return static_cast<int32_t>(ReadU32()); }
    uint32_t ReadU32() { return static_cast<uint32_t>(ReadUnsigned(4)); }
    int64_t ReadI64() { return static_cast<int64_t>(ReadUnsigned(8)); }
    uint64_t ReadU64() { return ReadUnsigned(8); }
    double ReadF64();
    float ReadF32();
    // Exactly count bytes, as a view into the buffer.
    std::string_view ReadBytes(size_t count);
    // An i32 length, then that many bytes. A negative length or one past the end fails.
    std::string_view ReadStr8();
    // Checks that a count of items, each at least minItemSize bytes, can still follow.
    size_t CheckCount(int64_t count, size_t minItemSize, const char* what) const;

private:
    uint64_t ReadUnsigned(size_t size);
    [[noreturn]] void Fail(const char* what) const;

    std::string_view FData;
    size_t FPos = 0;
};

class TByteWriter {
public:
    const std::string& Data() const { return FData; }
    std::string Take() { return std::move(FData); }
    size_t Size() const { return FData.size(); }

    void WriteU8(uint8_t v) { FData.push_back(static_cast<char>(v)); }
    void WriteU16(uint16_t v) { WriteUnsigned(v, 2); }
    void WriteI16(int16_t v) { WriteUnsigned(static_cast<uint16_t>(v), 2); }
    void WriteI32(int32_t v) { WriteUnsigned(static_cast<uint32_t>(v), 4); }
    void WriteU32(uint32_t v) { WriteUnsigned(v, 4); }
    void WriteI64(int64_t v) { WriteUnsigned(static_cast<uint64_t>(v), 8); }
    void WriteU64(uint64_t v) { WriteUnsigned(v, 8); }
    void WriteF64(double v);
    void WriteF32(float v);
    void WriteBytes(std::string_view bytes) { FData.append(bytes); }
    void WriteStr8(std::string_view bytes);
    // Overwrites an i32 written earlier (offsets that are known only later).
    void PatchI32(size_t position, int32_t v);

private:
    void WriteUnsigned(uint64_t v, size_t size);
    std::string FData;
};
