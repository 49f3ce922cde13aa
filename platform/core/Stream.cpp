#include "platform/core/Stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string SystemError(int Error) {
    return std::strerror(Error);
}

[[noreturn]] void RaiseOpenError(const std::string& FileName, int Error) {
    throw EFOpenError("Cannot open file \"" + FileName + "\". " + SystemError(Error));
}

[[noreturn]] void RaiseCreateError(const std::string& FileName, int Error) {
    throw EFCreateError("Cannot create file \"" + FileName + "\". " + SystemError(Error));
}

// Writes everything or reports errno.
bool WriteAll(int Fd, const void* Data, size_t Size) {
    const char* p = static_cast<const char*>(Data);
    // write may accept only part of the data: of 10 bytes it may take 4, and the next round offers
    // the other 6.
    while (Size > 0) {
        ssize_t n = ::write(Fd, p, Size);
        if (n < 0) {
            // A signal arrived before any byte moved, so the same range is tried again.
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        Size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

int64_t TStream::Size() {
    // The size is found by seeking to the end, so the old position is remembered and restored;
    // callers may rely on it not moving.
    int64_t pos = Seek(0, soCurrent);
    int64_t size = Seek(0, soEnd);
    Seek(pos, soBeginning);
    return size;
}

void TStream::ReadBuffer(void* Buffer, int64_t Count) {
    // A count of 0 skips the virtual call, so an empty buffer's null pointer is never passed on.
    // After a short read the position has still advanced by what was read.
    if (Count != 0 && Read(Buffer, Count) != Count)
        throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count) {
    if (Count != 0 && Write(Buffer, Count) != Count)
        throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& Source, int64_t Count) {
    if (Count == 0) {
        Source.SetPosition(0);
        Count = Source.Size();
    }
    const int64_t result = Count;
    char buffer[61440];
    while (Count > 0) {
        // Copying 100000 bytes takes one block of 61440 and one of 38560.
        int64_t n = std::min<int64_t>(Count, sizeof buffer);
        Source.ReadBuffer(buffer, n);
        WriteBuffer(buffer, n);
        Count -= n;
    }
    return result;
}

int64_t TMemoryStream::Read(void* Buffer, int64_t Count) {
    // The position can lie beyond the end, so this test also keeps the subtraction below from
    // going negative.
    if (Count <= 0 || FPosition >= Size())
        return 0;
    int64_t n = std::min(Count, Size() - FPosition);
    std::memcpy(Buffer, FData.data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
    if (Count <= 0)
        return 0;
    int64_t end = FPosition + Count;
    if (end > Size()) {
        // Amortised growth; the size itself follows the data.
        if (static_cast<size_t>(end) > FData.capacity())
            FData.reserve(std::max<size_t>(static_cast<size_t>(end), FData.capacity() * 3 / 2));
        // resize fills with zeros: with 4 bytes held and the position at 10, writing 2 bytes gives
        // size 12 and zeros at 4 to 9.
        FData.resize(static_cast<size_t>(end));
    }
    std::memcpy(FData.data() + FPosition, Buffer, static_cast<size_t>(Count));
    FPosition = end;
    return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
    int64_t base = Origin == soBeginning ? 0 : Origin == soCurrent ? FPosition : Size();
    int64_t pos = base + Offset;
    // The position may lie past the end (a later write fills the gap), never before the start.
    FPosition = std::max<int64_t>(pos, 0);
    return FPosition;
}

void TMemoryStream::SetSize(int64_t NewSize) {
    NewSize = std::max<int64_t>(NewSize, 0);
    FData.resize(static_cast<size_t>(NewSize));
    // Shrinking pulls a position beyond the new end back to it; growing leaves the position alone.
    FPosition = std::min(FPosition, NewSize);
}

void TMemoryStream::Clear() {
    // Swapping with an empty vector frees the storage, which clear() would keep as capacity.
    std::vector<uint8_t>().swap(FData);
    FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& Source) {
    Source.SetPosition(0);
    int64_t count = Source.Size();
    SetSize(count);
    if (count != 0)
        Source.ReadBuffer(FData.data(), count);
    FPosition = 0;
}

void TMemoryStream::SaveToStream(TStream& Dest) const {
    Dest.WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
}

void TMemoryStream::LoadFromFile(const std::string& FileName) {
    // The file is read completely before FData is touched, so a failed read leaves the stream as
    // it was.
    std::string bytes = ReadWholeFile(FileName);
    FData.assign(bytes.begin(), bytes.end());
    FPosition = 0;
}

void TMemoryStream::SaveToFile(const std::string& FileName) const {
    WriteWholeFile(FileName, FData.data(), FData.size());
}

bool FileExists(const std::string& FileName) {
    struct stat st {};
    return ::stat(FileName.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string ReadWholeFile(const std::string& FileName) {
    int fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        RaiseOpenError(FileName, errno);
    std::string result;
    char buffer[65536];
    // Reads until read returns 0 instead of asking for the size first, so a file that grows or
    // reports no size is still read to its end.
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int error = errno;
            ::close(fd);
            RaiseOpenError(FileName, error);
        }
        if (n == 0)
            break;
        result.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return result;
}

void WriteWholeFile(const std::string& FileName, const void* Data, size_t Size) {
    int fd = ::open(FileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        RaiseCreateError(FileName, errno);
    bool ok = WriteAll(fd, Data, Size);
    int error = errno;
    // close can report a delayed write error; it counts only if the writing succeeded, so the
    // first error is the one reported.
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok)
        RaiseCreateError(FileName, error);
}

void WriteWholeFileAtomic(const std::string& FileName, const void* Data, size_t Size,
                          unsigned Permissions) {
    // The directory is needed for the final flush: "a/b" gives "a", "/b" gives "/", and a bare "b"
    // gives ".".
    std::string dir = ".";
    if (auto slash = FileName.find_last_of('/'); slash != std::string::npos)
        dir = slash == 0 ? "/" : FileName.substr(0, slash);
    std::string temp = FileName + ".XXXXXX";
    // mkostemp replaces the X characters in place, so it needs a writable, null-terminated copy.
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        RaiseCreateError(FileName, errno);
    temp.assign(name.data());
    auto fail = [&](int Error) {
        ::close(fd);
        ::unlink(temp.c_str());
        RaiseCreateError(FileName, Error);
    };
    // Sets the mode explicitly, since mkostemp creates the file for its owner only; fchmod is not
    // subject to the umask.
    if (::fchmod(fd, static_cast<mode_t>(Permissions)) != 0)
        fail(errno);
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // incomplete content.
    if (!WriteAll(fd, Data, Size) || ::fsync(fd) != 0)
        fail(errno);
    // The fail helper is not used from here on because it would close the descriptor a second
    // time.
    if (::close(fd) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        RaiseCreateError(FileName, error);
    }
    if (::rename(temp.c_str(), FileName.c_str()) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        RaiseCreateError(FileName, error);
    }
    // Make the rename itself durable.
    int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}
