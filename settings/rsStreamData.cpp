/*
 * Works out where a settings file lives, reads its bytes into memory for a parser to take over,
 * and writes back the bytes that a derived class produces. Loading picks one source, which is an
 * event handler, the embedded image or the file on disk, and passes it to LoadFromStream. Saving
 * runs the other way: SaveToStream fills a memory stream, a handler may take it, and otherwise the
 * file is replaced. Both directions share FWorkStream and the damage flag, which a load sets and a
 * later save must settle before overwriting. The text buffer at the end serves derived writers,
 * which have to flush it themselves.
 */
#include "settings/rsStreamData.h"

#include "platform/core/XdgFolders.h"
#include "settings/rsLZRWCompression.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// File names may use either separator, as settings paths do; the result uses '/'.
bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

std::string Normalized(std::string s) {
    for (char& c : s)
        if (c == '\\')
            c = '/';
    return s;
}

// The directory part with its trailing separator, or "".
std::string DirPart(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NamePart(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The extension of the last component, with its dot, or "".
std::string ExtPart(const std::string& path) {
    // A name that is nothing but a leading dot and text counts wholly as an extension: ".conf"
    // gives ".conf".
    std::string name = NamePart(path);
    size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string ChangeExt(const std::string& path, const std::string& ext) {
    // A dot counts only after the last slash, so a dotted directory is left alone:
    // "/u/.config/tool" with ".ini" becomes "/u/.config/tool.ini".
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        return path.substr(0, dot) + ext;
    return path + ext;
}

// An absolute name plays the part of a name with a drive.
bool HasDrive(const std::string& path) {
    return !path.empty() && path.front() == '/';
}

void AddTrailingSeparator(std::string& dir) {
    // An empty directory stays empty; adding a slash to it would turn a relative path into one at
    // the root.
    if (!dir.empty() && dir.back() != '/')
        dir.push_back('/');
}

// Creates each missing directory along the directory part of path; failures are left to the
// file creation that follows.
void ForceDirectories(const std::string& path) {
    // Starts at 1 to pass over the root slash. "/a/b/c.ini" tries "/a" and then "/a/b"; the last
    // component has no slash after it and is never made a directory.
    for (size_t i = 1; i < path.size(); ++i) {
        if (path[i] != '/')
            continue;
        std::string prefix = path.substr(0, i);
        // A doubled slash leaves a prefix ending in '/', whose directory was already tried one
        // step earlier.
        if (prefix.back() == '/')
            continue;
        ::mkdir(prefix.c_str(), 0777);
    }
}

// These three tables are indexed by enum value and searched to get the value back, so their order
// must match the enums in the header. The counts 4, 2 and 3 passed in SetPublishedProperty, and
// the 2 in GetPublishedProperties, must grow with them.
const char* const FileDirNames[] = {"fdCustom", "fdApplication", "fdWindows", "fdUserProfile"};
const char* const OptionNames[] = {"doAutoName", "doAutoCreateDir"};
const char* const InternalFileLoadNames[] = {"iflNone", "iflAlways", "iflNoRealFile"};

uint32_t ReadLe32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

TrsStreamPathContext TrsStreamPathContext::FromSystem() {
    // This pair of arguments makes the other overload look up all three fields.
    return FromSystem(fdUserProfile, true);
}

TrsStreamPathContext TrsStreamPathContext::FromSystem(TrsStreamFileDir FileDir, bool AutoName) {
    TrsStreamPathContext c;
    std::error_code ec;
    // The executable's path serves two purposes, as base directory and as source of the automatic
    // name. If the link cannot be read, the field stays empty.
    if (AutoName || FileDir == fdApplication) {
        auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (!ec)
            c.ApplicationFileName = exe.string();
    }
    c.WindowsDir = "/etc";
    if (FileDir != fdUserProfile)
        return c;
    c.UserProfileDir = XdgConfigHome();
    return c;
}

TrsStreamData::TrsStreamData(TComponent* AOwner) : TrsStorageData(AOwner) {}

TrsStreamData::~TrsStreamData() = default;

void TrsStreamData::SetFileName(const std::string& Value) {
    // Only at design time does a new name adjust the other properties: a directory below the root
    // selects fdCustom, and a file name part switches doAutoName off. At run time the name is
    // stored alone, and in both cases it keeps its original separators.
    if (IsDesigning()) {
        std::string n = Normalized(Value);
        if (HasDrive(n) && DirPart(n).size() > 1)
            FFileDir = fdCustom;
        if (!NamePart(n).empty())
            FOptions.Exclude(doAutoName);
    }
    FFileName = Value;
}

std::string TrsStreamData::ResolvePath(const std::string& FileName, TrsStreamFileDir FileDir,
                                       TrsStreamDataOptions Options, const std::string& DefaultExt,
                                       const TrsStreamPathContext& Context) {
    // Example: an empty FileName with fdUserProfile, UserProfileDir "/u/.config", doAutoName,
    // executable "/usr/bin/tool" and DefaultExt ".ini" gives "/u/.config/tool.ini".
    std::string name = Normalized(FileName);
    std::string app = Normalized(Context.ApplicationFileName);
    std::string dir;
    switch (FileDir) {
    case fdCustom:
        dir = DirPart(name);
        break;
    case fdApplication:
        dir = DirPart(app);
        break;
    case fdWindows:
        dir = Normalized(Context.WindowsDir);
        break;
    case fdUserProfile:
        dir = Normalized(Context.UserProfileDir);
        break;
    }
    AddTrailingSeparator(dir);
    // A relative name may add subdirectories below the base. An absolute one adds none, so
    // "/x/a.ini" with fdWindows and without doAutoName resolves to "/etc/a.ini" when WindowsDir is
    // "/etc".
    if (FileDir != fdCustom && !name.empty() && !HasDrive(name)) {
        dir += DirPart(name);
        AddTrailingSeparator(dir);
    }
    std::string file = Options.Contains(doAutoName) ? NamePart(app) : NamePart(name);
    while (!file.empty() && IsSeparator(file.front()))
        file.erase(0, 1);
    // The extension comes from FileName even when doAutoName takes the rest from the executable:
    // "x.cfg" with executable "tool" gives "tool.cfg".
    std::string ext = ExtPart(name);
    if (ext.empty())
        ext = DefaultExt;
    return ChangeExt(dir + file, ext);
}

std::string TrsStreamData::FilePath() const {
    return ResolvePath(FFileName, FFileDir, FOptions, FDefaultExt,
                       TrsStreamPathContext::FromSystem(FFileDir, FOptions.Contains(doAutoName)));
}

void TrsStreamData::SetInternalFileName(const std::string& Value) {
    // Assigning the current name again does not reread the file, so the image keeps the bytes of
    // the first assignment.
    if (Value == FInternalFileName)
        return;
    std::string path = Normalized(Value);
    if (!Value.empty() && FileExists(path)) {
        // Read before clearing, so an exception while reading leaves the old image and name in
        // place.
        std::string bytes = ReadWholeFile(path);
        FInternalFile.Clear();
        FInternalFile.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        FInternalFile.SetPosition(0);
        FInternalFileName = Value;
        // Only iflNone is changed; an iflAlways chosen earlier stays.
        if (IsDesigning() && FInternalFileLoad == iflNone)
            FInternalFileLoad = iflNoRealFile;
    } else {
        // An empty name or one without a file drops the image along with the name.
        FInternalFile.Clear();
        FInternalFileName.clear();
        if (IsDesigning())
            FInternalFileLoad = iflNone;
    }
}

void TrsStreamData::WriteInternalFile(TStream& Stream) const {
    std::string packed = LZRWCompress(FInternalFile.ToString());
    auto length = static_cast<uint32_t>(packed.size());
    // The length is split by hand to be independent of the machine's byte order: 300 packed bytes
    // give the header 1, 1, 0x2C, 0x01, 0, 0.
    unsigned char header[6] = {1,
                               1,
                               static_cast<unsigned char>(length),
                               static_cast<unsigned char>(length >> 8),
                               static_cast<unsigned char>(length >> 16),
                               static_cast<unsigned char>(length >> 24)};
    Stream.WriteBuffer(header, sizeof header);
    Stream.WriteBuffer(packed.data(), static_cast<int64_t>(packed.size()));
}

void TrsStreamData::ReadInternalFile(TStream& Stream) {
    unsigned char header[6];
    Stream.ReadBuffer(header, sizeof header);
    uint32_t length = ReadLe32(header + 2);
    // A damaged length must not make us allocate what the stream cannot hold.
    if (static_cast<int64_t>(length) > Stream.Size() - Stream.Position())
        throw EReadError("Stream read error");
    std::string packed(length, '\0');
    Stream.ReadBuffer(packed.data(), length);
    // Unpacked before the old image is cleared, so an exception up to here leaves that image
    // intact.
    std::string image = LZRWDecompress(packed);
    FInternalFile.Clear();
    FInternalFile.WriteBuffer(image.data(), static_cast<int64_t>(image.size()));
    FInternalFile.SetPosition(0);
}

bool TrsStreamData::InternalFileStored(const TrsStreamData* Ancestor) const {
    std::string own = FInternalFile.ToString();
    if (!Ancestor)
        return !own.empty();
    // Given an ancestor, an empty image is stored too if the ancestor's is not; otherwise the
    // inherited image would come back.
    return own != Ancestor->FInternalFile.ToString();
}

std::string rsSetText(uint32_t Bits, const char* const* Names, int Count) {
    std::string text = "[";
    for (int i = 0; i < Count; ++i)
        if (Bits & (uint32_t(1) << i)) {
            // A length above 1 means a name already follows the bracket. Bits 3 with the option
            // names gives "[doAutoName,doAutoCreateDir]", and 0 gives "[]".
            if (text.size() > 1)
                text += ',';
            text += Names[i];
        }
    return text + "]";
}

std::optional<uint32_t> rsParseSetText(const std::string& Text, const char* const* Names,
                                       int Count) {
    std::string_view t = Text;
    auto trim = [](std::string_view v) {
        while (!v.empty() && v.front() == ' ')
            v.remove_prefix(1);
        while (!v.empty() && v.back() == ' ')
            v.remove_suffix(1);
        return v;
    };
    t = trim(t);
    if (t.size() < 2 || t.front() != '[' || t.back() != ']')
        return std::nullopt;
    t = t.substr(1, t.size() - 2);
    uint32_t bits = 0;
    // Blank contents end the loop, so "[ ]" yields 0 and a trailing comma is accepted. Repeated
    // names merely set the same bit again.
    while (!trim(t).empty()) {
        size_t comma = t.find(',');
        std::string_view item = trim(t.substr(0, comma));
        int found = -1;
        for (int i = 0; i < Count; ++i)
            if (SameNames(item, Names[i]))
                found = i;
        if (found < 0)
            return std::nullopt;
        bits |= uint32_t(1) << found;
        t = comma == std::string_view::npos ? std::string_view() : t.substr(comma + 1);
    }
    return bits;
}

int rsEnumIndex(const std::string& Text, const char* const* Names, int Count) {
    for (int i = 0; i < Count; ++i)
        if (SameNames(Text, Names[i]))
            return i;
    return -1;
}

void TrsStreamData::GetPublishedProperties(std::vector<TPublishedValue>& List) const {
    TrsStorageData::GetPublishedProperties(List);
    // The order matters to whoever applies the values one by one: setting FileName at design time
    // can change FileDir and Options, and setting InternalFileName can change InternalFileLoad and
    // replace or clear the image. The dependent values therefore come later.
    List.push_back({"FileName", TVariant(FFileName)});
    List.push_back({"FileDir", TVariant(FileDirNames[FFileDir])});
    List.push_back({"Options", TVariant(rsSetText(FOptions.Bits(), OptionNames, 2))});
    List.push_back({"InternalFileName", TVariant(FInternalFileName)});
    List.push_back({"InternalFileLoad", TVariant(InternalFileLoadNames[FInternalFileLoad])});
    if (InternalFileStored()) {
        TMemoryStream stored;
        WriteInternalFile(stored);
        List.push_back({"InternalFile", TVariant(stored.ToString())});
    }
}

bool TrsStreamData::SetPublishedProperty(const std::string& Name, const TVariant& Value) {
    if (SameNames(Name, "FileName")) {
        SetFileName(Value.ToString());
        return true;
    }
    if (SameNames(Name, "FileDir")) {
        int i = rsEnumIndex(Value.ToString(), FileDirNames, 4);
        // Unknown text is refused with false and the property keeps its value; Options and
        // InternalFileLoad do the same. A cut-short InternalFile raises EReadError instead.
        if (i < 0)
            return false;
        FFileDir = static_cast<TrsStreamFileDir>(i);
        return true;
    }
    if (SameNames(Name, "Options")) {
        const auto bits = rsParseSetText(Value.ToString(), OptionNames, 2);
        if (!bits)
            return false;
        FOptions = TrsStreamDataOptions::FromBits(*bits);
        return true;
    }
    if (SameNames(Name, "InternalFileName")) {
        SetInternalFileName(Value.ToString());
        return true;
    }
    if (SameNames(Name, "InternalFileLoad")) {
        int i = rsEnumIndex(Value.ToString(), InternalFileLoadNames, 3);
        if (i < 0)
            return false;
        FInternalFileLoad = static_cast<TrsInternalFileLoad>(i);
        return true;
    }
    if (SameNames(Name, "InternalFile")) {
        const std::string bytes = Value.ToString();
        TMemoryStream stored(bytes.data(), static_cast<int64_t>(bytes.size()));
        ReadInternalFile(stored);
        return true;
    }
    return TrsStorageData::SetPublishedProperty(Name, Value);
}

void TrsStreamData::LoadFromStream(TStream& Stream) {
    FOutputStream = &Stream;
    // Resets the count to "not counted". An override must call this before SetValuesTaken, or its
    // count is lost.
    FValuesTaken = -1;
}

void TrsStreamData::SaveToStream(TStream& Stream) {
    FOutputStream = &Stream;
}

void TrsStreamData::DoLoad() {
    FWorkStream.Clear();
    // With a handler assigned, the file and the image are used only if the handler sets DoStandard
    // to true.
    bool doStandard = !OnLoadFromStream;
    if (OnLoadFromStream)
        OnLoadFromStream(this, FWorkStream, doStandard);
    TMemoryStream* source = &FWorkStream;
    FDamageUnkept = false;
    bool fromFile = false;
    if (doStandard) {
        std::string path = FilePath();
        bool exists = FileExists(path);
        // With iflNone and no file, the source stays the work stream; if that is empty, the parser
        // is not called at all.
        if (FInternalFileLoad == iflAlways || (FInternalFileLoad == iflNoRealFile && !exists)) {
            source = &FInternalFile;
        } else if (exists) {
            std::string bytes = ReadWholeFile(path);
            FWorkStream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
            // An empty file has nothing to lose and is not judged for damage.
            fromFile = !bytes.empty();
        }
    }
    // The file's bytes do not stay in memory after a load, also when the parse fails.
    struct TClear {
        // Null when nothing may be cleared: the embedded image has to survive for later loads, and
        // bytes a handler supplied on its own are left in the work stream.
        TMemoryStream* Stream;
        ~TClear() {
            if (Stream)
                Stream->Clear();
        }
    } clear{doStandard && source == &FWorkStream ? &FWorkStream : nullptr};
    // Filling a stream leaves its position at the end, so the parser needs it rewound.
    source->SetPosition(0);
    FValuesTaken = -1;
    if (source->Size() > 0)
        LoadFromStream(*source);
    // Only a count of exactly 0 marks damage; -1 means the parser did not count. A failed copy
    // does not fail the load but is remembered for DoSave.
    if (fromFile && FValuesTaken == 0)
        FDamageUnkept = !KeepDamagedCopy();
}

void TrsStreamData::CopyDamagedFile(const std::string& Path) {
    const std::string bytes = ReadWholeFile(Path);
    WriteWholeFileAtomic(Path + DamagedFileSuffix, bytes.data(), bytes.size(), 0600);
}

bool TrsStreamData::KeepDamagedCopy() {
    const std::string path = FilePath();
    // No file (the bytes came from the embedded image or an event): a save loses nothing.
    if (path.empty() || !FileExists(path))
        return true;
    // The failure becomes a result here so that a load can go on, whereas DoSave calls
    // CopyDamagedFile directly and lets the exception stop the save.
    try {
        CopyDamagedFile(path);
        return true;
    } catch (const EStreamError&) {
        return false;
    }
}

void TrsStreamData::DoSave() {
    FWorkStream.Clear();
    SaveToStream(FWorkStream);
    // SaveToStream must have flushed its text by now: with no output stream, BufferFlush discards
    // what is still buffered.
    FOutputStream = nullptr;
    FWorkStream.SetPosition(0);
    bool doStandard = !OnSaveToStream;
    if (OnSaveToStream)
        OnSaveToStream(this, FWorkStream, doStandard);
    if (!doStandard)
        return;
    struct TClear {
        TMemoryStream& Stream;
        ~TClear() { Stream.Clear(); }
    } clear{FWorkStream};
    std::string path = FilePath();
    // The damaged file is kept before it is overwritten, or it stays as it is.
    if (FDamageUnkept && FileExists(path)) {
        // If this throws, nothing below runs, the damaged file stays untouched and the flag stays
        // set, so the next save tries again.
        CopyDamagedFile(path);
        FDamageUnkept = false;
    }
    if (FOptions.Contains(doAutoCreateDir))
        ForceDirectories(path);
    // A link keeps pointing at the file it names; the new content goes beside that file.
    std::error_code ec;
    if (std::filesystem::is_symlink(path, ec)) {
        // A link whose target does not exist sets ec, and the path then stays that of the link
        // itself.
        auto target = std::filesystem::canonical(path, ec);
        if (!ec)
            path = target.string();
    }
    WriteWholeFileAtomic(path, FWorkStream.Memory(), static_cast<size_t>(FWorkStream.Size()));
}

void TrsStreamData::BufferWrite(std::string_view Text) {
    // Flushing first keeps the output in order. With 4000 bytes buffered, a 200-byte text exceeds
    // the 96 left, so the buffer is written out and the text starts a new one.
    if (Text.size() > BufferSize - FBufferFill)
        BufferFlush();
    // The buffer is empty here, because a text this long has forced a flush if anything was
    // waiting. It goes straight to the output stream, which must be set.
    if (Text.size() >= BufferSize) {
        FOutputStream->WriteBuffer(Text.data(), static_cast<int64_t>(Text.size()));
        return;
    }
    std::copy(Text.begin(), Text.end(), FBuffer + FBufferFill);
    FBufferFill += Text.size();
}

void TrsStreamData::BufferWriteFormat(size_t MaxLength, const char* Format, ...) {
    // The extra byte holds the terminating null that vsnprintf writes.
    std::string text(MaxLength + 1, '\0');
    va_list args;
    va_start(args, Format);
    // The analyzer loses track of va_start here.
    // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized)
    int n = std::vsnprintf(text.data(), text.size(), Format, args);
    va_end(args);
    if (n < 0)
        return;
    // vsnprintf returns the length the full text would have had: for MaxLength 5 and "1234567" it
    // returns 7, and 5 bytes are kept.
    text.resize(std::min(static_cast<size_t>(n), MaxLength));
    BufferWrite(text);
}

void TrsStreamData::BufferFlush() {
    if (FBufferFill > 0 && FOutputStream)
        FOutputStream->WriteBuffer(FBuffer, static_cast<int64_t>(FBufferFill));
    FBufferFill = 0;
}
