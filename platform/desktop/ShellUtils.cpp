#include "platform/desktop/ShellUtils.h"

#include "platform/core/XdgFolders.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <cstdint>
#include <optional>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

QString GetAppExePath() {
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
#ifdef Q_OS_LINUX
    // Before the application object exists.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
#else
    return {};
#endif
}

QString GetAppDir() {
    QString dir = QFileInfo(GetAppExePath()).absolutePath();
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir;
}

QString GetAppExeName() {
    return QFileInfo(GetAppExePath()).fileName();
}

bool IsAppDirOwn() {
    return IsOwnFolder(GetAppDir());
}

bool IsOwnFolder(const QString& dir) {
#ifdef Q_OS_UNIX
    // Root may write anywhere, so writing tells nothing: a folder root runs the program from is
    // a system's, which its package manager looks after.
    const uid_t user = ::geteuid();
    if (user == 0)
        return false;
    const QByteArray path = QFile::encodeName(dir);
    struct stat st {};
    if (::stat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != user)
        return false;
    // A folder others may write is not the learner's alone: they could plant a config.ini, a
    // store or links in it (an access list that grants writing shows in the group bits).
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return false;
    // The effective user's rights, a read-only mount included.
    return ::faccessat(AT_FDCWD, path.constData(), W_OK | X_OK, AT_EACCESS) == 0;
#else
    return QFileInfo(dir).isWritable();
#endif
}

bool IsPackageFolder(const QString& dir) {
    const QString path = QFileInfo(dir).canonicalFilePath();
    return path.startsWith(QLatin1String("/usr/")) && path != QLatin1String("/usr/local") &&
           !path.startsWith(QLatin1String("/usr/local/"));
}

namespace {

QString XdgFolderPath(const std::string& folder) {
    // No home folder known at all: the root folder stands in, as for QDir::homePath().
    return QDir::cleanPath(folder.empty() ? QDir::rootPath() : QFile::decodeName(folder.c_str()));
}

} // namespace

QString UserConfigFolder() {
    return XdgFolderPath(XdgConfigHome());
}

QString UserDataFolder() {
    return XdgFolderPath(XdgDataHome());
}

QString UserCacheFolder() {
    return XdgFolderPath(XdgCacheHome());
}

QString UserHomeFolder() {
    return XdgFolderPath(UserHome());
}

TProgramFiles ProgramFilesFor(const QString& exePath, bool appDirWritable) {
    const QFileInfo exe(exePath);
    // The executable's name with its extension (from the last dot) replaced by ".dat".
    QString storeName = exe.fileName();
    const qsizetype dot = storeName.lastIndexOf(u'.');
    if (dot >= 0)
        storeName.truncate(dot);
    storeName += QStringLiteral(".dat");

    QString settingsDir, storeDir;
    if (appDirWritable) {
        settingsDir = storeDir = exe.absolutePath();
    } else {
        const QString folder = QLatin1String(ProgramFolderName);
        settingsDir = QDir::cleanPath(UserConfigFolder() + u'/' + folder);
        storeDir = QDir::cleanPath(UserDataFolder() + u'/' + folder);
    }
    if (!settingsDir.endsWith(u'/'))
        settingsDir += u'/';
    if (!storeDir.endsWith(u'/'))
        storeDir += u'/';
    return {settingsDir + QStringLiteral("config.ini"), storeDir + storeName};
}

TProgramFiles GetProgramFiles() {
    return ProgramFilesFor(GetAppExePath(), IsAppDirOwn());
}

QString GetAppVersionText() {
    return GetFileVersionText(GetAppExePath());
}

// --- version note -------------------------------------------------------------------------

namespace {

// A read of the file failed or ran past its end: the version text is then "-1".
struct TReadError {};

class TElfReader {
public:
    explicit TElfReader(QIODevice& file) : FFile(file), FSize(file.size()) {}

    // Empty optional: no version note. Throws TReadError.
    std::optional<QString> VersionText() {
        QByteArray ident = ReadSome(0, 16);
        static const char magic[4] = {0x7f, 'E', 'L', 'F'};
        const qsizetype probe = std::min<qsizetype>(ident.size(), 4);
        if (probe == 0 || memcmp(ident.constData(), magic, probe) != 0)
            return std::nullopt; // not an ELF file: it has no version note
        if (ident.size() < 16)
            throw TReadError{}; // the identification itself is cut off
        const int cls = static_cast<unsigned char>(ident[4]);
        const int data = static_cast<unsigned char>(ident[5]);
        if ((cls != 1 && cls != 2) || (data != 1 && data != 2))
            return std::nullopt; // an ELF variant we do not read: no note to find
        F64 = cls == 2;
        FBigEndian = data == 2;

        const QByteArray header = Read(0, F64 ? 64 : 52);
        const uint64_t phoff = F64 ? U64(header, 32) : U32(header, 28);
        const uint64_t shoff = F64 ? U64(header, 40) : U32(header, 32);
        const unsigned phentsize = U16(header, F64 ? 54 : 42);
        unsigned phnum = U16(header, F64 ? 56 : 44);
        const unsigned shentsize = U16(header, F64 ? 58 : 46);
        uint64_t shnum = U16(header, F64 ? 60 : 48);

        // Sections first: they also name notes that sit outside any note segment.
        if (shoff != 0) {
            const unsigned minSh = F64 ? 64 : 40;
            if (shentsize < minSh)
                throw TReadError{};
            if (shnum == 0) // more sections than fit the header: the count is in section 0
                shnum = F64 ? U64(Read(shoff, minSh), 32) : U32(Read(shoff, minSh), 20);
            CheckTable(shoff, shentsize, shnum);
            for (uint64_t i = 0; i < shnum; ++i) {
                const QByteArray sh = Read(shoff + i * shentsize, minSh);
                if (U32(sh, 4) != 7) // SHT_NOTE
                    continue;
                const uint64_t offset = F64 ? U64(sh, 24) : U32(sh, 16);
                const uint64_t size = F64 ? U64(sh, 32) : U32(sh, 20);
                const uint64_t align = F64 ? U64(sh, 48) : U32(sh, 32);
                if (auto text = ScanNotes(offset, size, align))
                    return text;
            }
        }
        if (phoff != 0 && phnum != 0) {
            const unsigned minPh = F64 ? 56 : 32;
            if (phentsize < minPh)
                throw TReadError{};
            CheckTable(phoff, phentsize, phnum);
            for (unsigned i = 0; i < phnum; ++i) {
                const QByteArray ph = Read(phoff + uint64_t(i) * phentsize, minPh);
                if (U32(ph, 0) != 4) // PT_NOTE
                    continue;
                const uint64_t offset = F64 ? U64(ph, 8) : U32(ph, 4);
                const uint64_t size = F64 ? U64(ph, 32) : U32(ph, 16);
                const uint64_t align = F64 ? U64(ph, 48) : U32(ph, 28);
                if (auto text = ScanNotes(offset, size, align))
                    return text;
            }
        }
        return std::nullopt;
    }

private:
    void CheckTable(uint64_t offset, uint64_t entrySize, uint64_t count) const {
        if (offset > uint64_t(FSize) || count > (uint64_t(FSize) - offset) / entrySize)
            throw TReadError{};
    }

    QByteArray ReadSome(uint64_t offset, qint64 length) {
        if (!FFile.seek(qint64(offset)))
            throw TReadError{};
        QByteArray bytes = FFile.read(length);
        const auto* file = qobject_cast<const QFileDevice*>(&FFile);
        if (file && file->error() != QFileDevice::NoError)
            throw TReadError{};
        return bytes;
    }

    QByteArray Read(uint64_t offset, qint64 length) {
        if (offset > uint64_t(FSize) || uint64_t(length) > uint64_t(FSize) - offset)
            throw TReadError{};
        QByteArray bytes = ReadSome(offset, length);
        if (bytes.size() != length)
            throw TReadError{};
        return bytes;
    }

    std::optional<QString> ScanNotes(uint64_t offset, uint64_t size, uint64_t align) {
        if (size == 0)
            return std::nullopt;
        // The note data is bounded by the file, so a lying header cannot make us allocate more.
        const QByteArray notes = Read(offset, qint64(size));
        const uint64_t pad = align == 8 ? 8 : 4;
        // Name and descriptor start at offsets aligned within the note data.
        auto padded = [pad](uint64_t n) { return (n + pad - 1) / pad * pad; };
        uint64_t pos = 0;
        while (pos + 12 <= size) {
            const uint64_t namesz = U32(notes, pos);
            const uint64_t descsz = U32(notes, pos + 4);
            const uint32_t type = U32(notes, pos + 8);
            const uint64_t nameAt = pos + 12;
            const uint64_t descAt = padded(nameAt + namesz);
            if (descAt > size || descsz > size - descAt)
                throw TReadError{}; // a note that runs past its section
            const QByteArray name = notes.mid(qsizetype(nameAt), qsizetype(namesz));
            if (type == VersionNoteType &&
                name == QByteArray(VersionNoteOwner, sizeof VersionNoteOwner)) {
                if (descsz < 8)
                    return QString(); // the note is there but its fixed part is not
                const uint32_t ms = U32(notes, descAt);
                const uint32_t ls = U32(notes, descAt + 4);
                return QStringLiteral("%1.%2.%3.%4")
                    .arg(ms >> 16)
                    .arg(ms & 0xffff)
                    .arg(ls >> 16)
                    .arg(ls & 0xffff);
            }
            pos = padded(descAt + descsz);
        }
        return std::nullopt;
    }

    uint64_t Bytes(const QByteArray& b, uint64_t at, int n) const {
        uint64_t v = 0;
        for (int i = 0; i < n; ++i) {
            const uint64_t byte =
                static_cast<unsigned char>(b[qsizetype(at) + (FBigEndian ? i : n - 1 - i)]);
            v = (v << 8) | byte;
        }
        return v;
    }
    unsigned U16(const QByteArray& b, uint64_t at) const { return unsigned(Bytes(b, at, 2)); }
    uint32_t U32(const QByteArray& b, uint64_t at) const { return uint32_t(Bytes(b, at, 4)); }
    uint64_t U64(const QByteArray& b, uint64_t at) const { return Bytes(b, at, 8); }

    QIODevice& FFile;
    qint64 FSize;
    bool F64 = false;
    bool FBigEndian = false;
};

} // namespace

QString ReadFileVersionText(QIODevice& file) {
    try {
        TElfReader reader(file);
        return reader.VersionText().value_or(QString());
    } catch (const TReadError&) {
        return QStringLiteral("-1");
    }
}

QString GetFileVersionText(const QString& path) {
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly))
        return QStringLiteral("-1");
    return ReadFileVersionText(file);
}

// --- autostart entry ----------------------------------------------------------------------

QString GetSpecialFolderPath(TSpecialFolder folder) {
    switch (folder) {
    case sfStartup:
        return QDir::cleanPath(UserConfigFolder() + QStringLiteral("/autostart"));
    }
    return {};
}

// The general escapes of a desktop-entry string value.
QString DesktopStringValue(const QString& value) {
    QString out;
    out.reserve(value.size() + 8);
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        switch (c.unicode()) {
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        case u'\t':
            out += QStringLiteral("\\t");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        case u' ':
            // Leading blanks would be dropped by readers.
            out += i == 0 ? QStringLiteral("\\s") : QStringLiteral(" ");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Other control characters have no escape in a desktop entry: such a path cannot be written.
bool DesktopValueRepresentable(const QString& value) {
    for (QChar c : value) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\n' && u != u'\t' && u != u'\r') || u == 0x7f)
            return false;
    }
    return true;
}

QString DesktopExecValue(const QString& path) {
    // Always one quoted argument: inside the quotes only ", `, $ and \ need a backslash, and a
    // literal % is written %% so that no field code is expanded.
    QString arg = QStringLiteral("\"");
    for (QChar c : path) {
        switch (c.unicode()) {
        case u'"':
        case u'`':
        case u'$':
        case u'\\':
            arg += u'\\';
            arg += c;
            break;
        case u'%':
            arg += QStringLiteral("%%");
            break;
        default:
            arg += c;
        }
    }
    arg += u'"';
    return DesktopStringValue(arg);
}

QString StartupEntryFileName(const QString& name) {
    return name.endsWith(QStringLiteral(".desktop")) ? name : name + QStringLiteral(".desktop");
}

bool CreateShellLink(const QString& target, const QString& workDir, const QString& linkPath) {
    if (!DesktopValueRepresentable(target) || !DesktopValueRepresentable(workDir))
        return false;
    const QString path = StartupEntryFileName(linkPath);

    // Desktops list startup programs by the entry's name and icon; the program's icon is in the
    // icon theme under the id of its desktop entry.
    QByteArray text;
    text += "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += QByteArray("Name=") + AppTitle + "\n";
    text += QByteArray("Icon=") + AppDesktopId + "\n";
    text += "Exec=" + DesktopExecValue(target).toUtf8() + "\n";
    // Desktops skip the entry once the program is gone (a removed package, a moved folder).
    text += "TryExec=" + DesktopStringValue(target).toUtf8() + "\n";
    text += "Path=" + DesktopStringValue(workDir).toUtf8() + "\n";

    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // NewOnly: an entry that appeared meanwhile is left alone.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    if (file.write(text) != text.size() || !file.flush()) {
        file.close();
        file.remove();
        return false;
    }
    file.close();
    return file.error() == QFileDevice::NoError;
}

QString StartupEntryPath(const QString& name) {
    return GetSpecialFolderPath(sfStartup) + u'/' + StartupEntryFileName(name);
}

namespace {
bool EntryPresent(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink(); // a dangling link is still an entry of that name
}
} // namespace

bool CreateStartupShortcut(const QString& target, const QString& workDir, const QString& name) {
    const QString path = StartupEntryPath(name);
    if (EntryPresent(path))
        return false;
    return CreateShellLink(target, workDir, path);
}

bool DeleteStartupShortcut(const QString& name) {
    const QString path = StartupEntryPath(name);
    return EntryPresent(path) && QFile::remove(path);
}

bool StartupShortcutExists(const QString& name) {
    return EntryPresent(StartupEntryPath(name));
}

// --- desktop ------------------------------------------------------------------------------

void ShellOpen(const QString& address) {
    // A scheme of two or more letters makes an address; anything else is a local path.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    const QUrl url =
        scheme.match(address).hasMatch() ? QUrl(address) : QUrl::fromLocalFile(address);
    QDesktopServices::openUrl(url);
}

// --- text ---------------------------------------------------------------------------------

std::string WideToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size() * 3);
    for (char16_t u : text) {
        if (u < 0x80) {
            out += char(u);
        } else if (u < 0x800) {
            out += char(0xc0 | (u >> 6));
            out += char(0x80 | (u & 0x3f));
        } else {
            out += char(0xe0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3f));
            out += char(0x80 | (u & 0x3f));
        }
    }
    return out;
}

QByteArray WideToUtf8(const QString& text) {
    return QByteArray::fromStdString(WideToUtf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()))));
}
