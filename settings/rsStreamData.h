#pragma once

#include "platform/core/Set.h"
#include "platform/core/Stream.h"
#include "settings/rsStorage.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum TrsStreamFileDir { fdCustom, fdApplication, fdWindows, fdUserProfile };
enum TrsStreamDataOption { doAutoName, doAutoCreateDir };
using TrsStreamDataOptions = TSet<TrsStreamDataOption>;
enum TrsInternalFileLoad { iflNone, iflAlways, iflNoRealFile };

// Set texts of published properties: "[name,name]" in the order of the values.
std::string rsSetText(uint32_t Bits, const char* const* Names, int Count);
// The bits of a set text; nothing for a text that is not such a set or names an unknown value.
std::optional<uint32_t> rsParseSetText(const std::string& Text, const char* const* Names,
                                       int Count);
// The index of an enumeration's value name (ASCII letters in any case), or -1.
int rsEnumIndex(const std::string& Text, const char* const* Names, int Count);

class TrsStreamData;
// May supply the bytes to load or take the saved bytes; DoStandard says whether the file (or
// the embedded image) is used as well.
using TrsStreamEvent =
    std::function<void(TrsStreamData* Sender, TMemoryStream& Stream, bool& DoStandard)>;

// The directories a file path is resolved against; FromSystem() gives this process's.
struct TrsStreamPathContext {
    std::string ApplicationFileName; // the running executable
    std::string WindowsDir;          // the system's directory of machine-wide settings
    std::string UserProfileDir;      // the user's configuration directory, empty when unknown
    static TrsStreamPathContext FromSystem();
    // Only what a path with that base directory and those options needs.
    static TrsStreamPathContext FromSystem(TrsStreamFileDir FileDir, bool AutoName);
};

// Base of the backends that keep a store in a file: finds the file, reads it into memory before
// a load and writes the bytes a derived class produces after a save.
class TrsStreamData : public TrsStorageData {
public:
    static constexpr size_t BufferSize = 4096;

    explicit TrsStreamData(TComponent* AOwner = nullptr);
    ~TrsStreamData() override;
    std::string ClassName() const override { return "TrsStreamData"; }

    const std::string& FileName() const { return FFileName; }
    void SetFileName(const std::string& Value);
    TrsStreamFileDir FileDir() const { return FFileDir; }
    void SetFileDir(TrsStreamFileDir Value) { FFileDir = Value; }
    TrsStreamDataOptions Options() const { return FOptions; }
    void SetOptions(TrsStreamDataOptions Value) { FOptions = Value; }

    // The embedded image: assigning the name of an existing file loads its bytes.
    const std::string& InternalFileName() const { return FInternalFileName; }
    void SetInternalFileName(const std::string& Value);
    TrsInternalFileLoad InternalFileLoad() const { return FInternalFileLoad; }
    void SetInternalFileLoad(TrsInternalFileLoad Value) { FInternalFileLoad = Value; }
    TMemoryStream& InternalFile() { return FInternalFile; }
    const TMemoryStream& InternalFile() const { return FInternalFile; }

    // The stored form of the image ("InternalFile" in a stored configuration): the bytes 1, 1,
    // the 32-bit little-endian length of the compressed data and the data.
    void WriteInternalFile(TStream& Stream) const;
    // Replaces the image; EReadError when the header or the data is cut short.
    void ReadInternalFile(TStream& Stream);
    // Whether the image belongs in a stored configuration (given the inherited one, if any).
    bool InternalFileStored(const TrsStreamData* Ancestor = nullptr) const;

    TrsStreamEvent OnLoadFromStream;
    TrsStreamEvent OnSaveToStream;

    // Published properties by name: enumerations by their value names, sets as "[a,b]", and the
    // image as "InternalFile" (its stored form) only when InternalFileStored().
    void GetPublishedProperties(std::vector<TPublishedValue>& List) const override;
    bool SetPublishedProperty(const std::string& Name, const TVariant& Value) override;

    // The path of the file, worked out anew from the properties.
    std::string FilePath() const;

    // The extension of the copy kept of a damaged settings file.
    static constexpr const char* DamagedFileSuffix = ".bad";
    // Copies the file beside itself, under its name with DamagedFileSuffix and readable by its
    // owner only (it holds credentials); true when the copy exists afterwards, and when there is
    // no file that a save could overwrite.
    bool KeepDamagedCopy();
    static std::string ResolvePath(const std::string& FileName, TrsStreamFileDir FileDir,
                                   TrsStreamDataOptions Options, const std::string& DefaultExt,
                                   const TrsStreamPathContext& Context);

protected:
    void DoLoad() override;
    void DoSave() override;

    // Parse Stream into / write the current store into Stream. The base only makes Stream the
    // output stream; overrides call it first.
    virtual void LoadFromStream(TStream& Stream);
    virtual void SaveToStream(TStream& Stream);
    // A parser tells how many keys and sections it gave the store. A non-empty file that gave
    // none is damaged (random bytes, a lost header line): it is copied aside before a save can
    // overwrite it, and a save that cannot keep the copy fails rather than lose the file.
    void SetValuesTaken(int64_t Count) { FValuesTaken = Count; }

    // The extension used when FileName has none (with its dot); derived classes set it.
    std::string FDefaultExt;

    // Buffered text output into the current output stream.
    void BufferReset() { FBufferFill = 0; }
    void BufferWrite(std::string_view Text);
    void BufferWrite(char C) { BufferWrite(std::string_view(&C, 1)); }
    // A printf-style text of at most MaxLength bytes (longer results are cut there).
    void BufferWriteFormat(size_t MaxLength, const char* Format, ...)
        __attribute__((format(printf, 3, 4)));
    void BufferWriteLineBreak() { BufferWrite(std::string_view("\r\n", 2)); }
    void BufferFlush();

private:
    std::string FFileName;
    TrsStreamFileDir FFileDir = fdApplication;
    TrsStreamDataOptions FOptions{doAutoName};
    std::string FInternalFileName;
    TrsInternalFileLoad FInternalFileLoad = iflNone;
    TMemoryStream FInternalFile;
    TMemoryStream FWorkStream;
    TStream* FOutputStream = nullptr;
    // Set by the parser; -1 when it does not count.
    int64_t FValuesTaken = -1;
    // A damaged file whose copy could not be made when it was loaded.
    bool FDamageUnkept = false;
    // Writes the copy; the platform's file error when it cannot.
    void CopyDamagedFile(const std::string& Path);
    char FBuffer[BufferSize];
    size_t FBufferFill = 0;
};
