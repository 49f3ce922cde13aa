#pragma once

#include "platform/core/Exception.h"

#include <cstdint>
#include <string>
#include <vector>

class EStreamError : public Exception {
public:
    using Exception::Exception;
};
// A read or write that could not move the whole count.
class EReadError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
// A file that exists but cannot be opened, or cannot be created or written.
class EFOpenError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

// A sequence of bytes with a position.
class TStream {
public:
    virtual ~TStream() = default;

    // Move up to Count bytes and return how many moved.
    virtual int64_t Read(void* Buffer, int64_t Count) = 0;
    virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
    // Returns the new position.
    virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;
    virtual void SetSize(int64_t NewSize) = 0;

    int64_t Position() { return Seek(0, soCurrent); }
    void SetPosition(int64_t Pos) { Seek(Pos, soBeginning); }
    virtual int64_t Size();

    // Whole-count forms: EReadError / EWriteError when fewer bytes move.
    void ReadBuffer(void* Buffer, int64_t Count);
    void WriteBuffer(const void* Buffer, int64_t Count);
    // Copies Count bytes from Source's position; Count 0 copies all of Source from its start.
    int64_t CopyFrom(TStream& Source, int64_t Count);
};

// A stream held in memory; writes past the end grow it.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    TMemoryStream(const void* Data, int64_t Count) {
        WriteBuffer(Data, Count);
        SetPosition(0);
    }

    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    void SetSize(int64_t NewSize) override;
    int64_t Size() override { return static_cast<int64_t>(FData.size()); }

    // Empties the stream and releases its memory.
    void Clear();
    uint8_t* Memory() { return FData.data(); }
    const uint8_t* Memory() const { return FData.data(); }
    std::string ToString() const { return std::string(FData.begin(), FData.end()); }

    // The whole of Source from its start / the whole of this stream into Dest at its position.
    void LoadFromStream(TStream& Source);
    void SaveToStream(TStream& Dest) const;
    void LoadFromFile(const std::string& FileName);
    void SaveToFile(const std::string& FileName) const;

private:
    std::vector<uint8_t> FData;
    int64_t FPosition = 0;
};

// Whole-file access. File names are the system's byte strings.
bool FileExists(const std::string& FileName);
// The whole content; EFOpenError when the file cannot be opened or read.
std::string ReadWholeFile(const std::string& FileName);
// Creates or overwrites the file in place; EFCreateError when it cannot be created or written.
void WriteWholeFile(const std::string& FileName, const void* Data, size_t Size);
// Writes a temporary file beside the target, flushes it to disk and renames it over the target,
// so a failure leaves the old file as it was. A file this creates gets the mode Permissions
// (owner read and write by default); an existing target keeps nothing of its old mode.
void WriteWholeFileAtomic(const std::string& FileName, const void* Data, size_t Size,
                          unsigned Permissions = 0600);
