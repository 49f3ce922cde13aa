#include "platform/update/UpdateInstall.h"

#include "platform/update/UpdateInfo.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString Clean(const QString& dir) {
    return QDir::cleanPath(QDir(dir).absolutePath());
}

// A path that is there, as a file, a folder or a link (even a dangling one).
bool Present(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

bool PathStaysInside(const QString& appDir, const QString& relativePath) {
    if (!IsSafeRelativePath(relativePath))
        return false;
    const QString root = QFileInfo(appDir).canonicalFilePath();
    if (root.isEmpty())
        return false;
    const QStringList parts = relativePath.split(u'/');
    QString current = root;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        current += u'/' + parts[i];
        const QFileInfo info(current);
        if (!Present(current))
            return true; // the rest is made by the install, inside
        // The install follows no link on the way, so no path may lead through one.
        if (info.isSymLink() || !info.isDir())
            return false;
    }
    // A folder is never replaced by a file.
    const QFileInfo last(current + u'/' + parts.last());
    return !(last.isDir() && !last.isSymLink());
}

TUpdateStaging::~TUpdateStaging() {
    if (!FPath.isEmpty())
        QDir(FPath).removeRecursively();
}

bool TUpdateStaging::Create(const QString& appDir) {
    const QString app = Clean(appDir);
    const QFileInfo info(app);
    const QStringList templates = {
        info.absolutePath() + QStringLiteral("/.") + info.fileName() +
            QStringLiteral(".update-XXXXXX"),
        app + QStringLiteral("/.update-XXXXXX"),
    };
    for (const QString& pattern : templates) {
        QTemporaryDir dir(pattern);
        if (!dir.isValid())
            continue;
        dir.setAutoRemove(false);
        FPath = dir.path();
        if (QDir(FPath).mkdir(QStringLiteral("new")) && QDir(FPath).mkdir(QStringLiteral("old")))
            return true;
        QDir(FPath).removeRecursively();
        FPath.clear();
    }
    return false;
}

QString TUpdateStaging::NewFile(const QString& relativePath) const {
    return FPath + QStringLiteral("/new/") + relativePath;
}

QString TUpdateStaging::OldFile(const QString& relativePath) const {
    return FPath + QStringLiteral("/old/") + relativePath;
}

TStagedFile::TStagedFile(const QString& path, qint64 size, QByteArray sha256)
    : FFile(path), FSize(size), FSha256(std::move(sha256)) {}

bool TStagedFile::Open() {
    QDir().mkpath(QFileInfo(FFile.fileName()).absolutePath());
    // Unbuffered: a full disk shows at the write that meets it.
    if (!FFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        FError = FFile.errorString();
        FWriteFailed = true;
        return false;
    }
    return true;
}

bool TStagedFile::Write(const QByteArray& data) {
    if (data.size() > FSize - FWritten) {
        FError = QStringLiteral("longer than its signed size");
        return false;
    }
    if (FFile.write(data) != data.size()) {
        FError = FFile.errorString();
        FWriteFailed = true;
        return false;
    }
    FWritten += data.size();
    FHash.addData(data);
    return true;
}

bool TStagedFile::Finish(int mode) {
    bool ok = FFile.isOpen() && FFile.flush();
#ifdef Q_OS_UNIX
    // Some file systems report a full disk only when the data goes out.
    if (ok && ::fsync(FFile.handle()) != 0 && errno != EINVAL)
        ok = false;
#endif
    if (!ok) {
        if (FError.isEmpty())
            FError = FFile.errorString();
        FWriteFailed = true;
    }
    FFile.close();
    if (!ok)
        return false;
    if (FWritten != FSize) {
        FError = QStringLiteral("shorter than its signed size");
        return false;
    }
    if (FHash.result() != FSha256) {
        FError = QStringLiteral("hash differs from the signed one");
        return false;
    }
    const QFile::Permissions perms =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther |
        ((mode & 0100) ? QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther
                       : QFile::Permissions());
    if (!FFile.setPermissions(perms)) {
        FError = FFile.errorString();
        FWriteFailed = true;
        return false;
    }
    return true;
}

bool RenameInPlace(int fromDir, const QByteArray& from, int toDir, const QByteArray& to) {
    return ::renameat(fromDir, from.constData(), toDir, to.constData()) == 0;
}

bool LinkInPlace(int fromDir, const QByteArray& from, int toDir, const QByteArray& to) {
    // Without AT_SYMLINK_FOLLOW: a link gets a second name as a link.
    return ::linkat(fromDir, from.constData(), toDir, to.constData(), 0) == 0;
}

namespace {

// A folder handle, closed when the last owner goes.
class TFolder {
public:
    explicit TFolder(int fd) : FFd(fd) {}
    ~TFolder() {
        if (FFd >= 0)
            ::close(FFd);
    }
    TFolder(const TFolder&) = delete;
    TFolder& operator=(const TFolder&) = delete;
    int Fd() const { return FFd; }

private:
    int FFd;
};
using TFolderPtr = std::shared_ptr<TFolder>;

// The folder `name` in `parent`, never through a link: what was checked is what is written.
TFolderPtr OpenFolderIn(int parent, const QByteArray& name) {
    const int fd =
        ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return fd < 0 ? nullptr : std::make_shared<TFolder>(fd);
}

TFolderPtr OpenFolder(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd < 0 ? nullptr : std::make_shared<TFolder>(fd);
}

// The entry's kind without following a link: 0 when there is none.
mode_t EntryType(int dir, const QByteArray& name) {
    struct stat st {};
    if (::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return 0;
    return st.st_mode & S_IFMT;
}

// A copy of a regular file from one folder handle to another, with its permissions.
bool CopyFileAt(int fromDir, const QByteArray& name, int toDir) {
    const int in = ::openat(fromDir, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(in, &st) == 0 && S_ISREG(st.st_mode);
    const int out =
        ok ? ::openat(toDir, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      st.st_mode & 07777)
           : -1;
    ok = out >= 0;
    char buffer[64 * 1024];
    while (ok) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0) {
            ok = errno == EINTR;
            continue;
        }
        for (ssize_t done = 0; ok && done < got;) {
            const ssize_t put = ::write(out, buffer + done, size_t(got - done));
            ok = put > 0 || (put < 0 && errno == EINTR);
            if (put > 0)
                done += put;
        }
    }
    ok = ok && ::fchmod(out, st.st_mode & 07777) == 0;
    if (out >= 0 && ::close(out) != 0)
        ok = false;
    ::close(in);
    if (!ok && out >= 0)
        ::unlinkat(toDir, name.constData(), 0);
    return ok;
}

// Moving the staged files into the program's folder (the forward pass), and taking every step
// back when one fails (RollBack).
class TInstall {
public:
    TInstall(const TUpdateStaging& staging, const TRenameFunction& rename,
             const TRenameFunction& link)
        : FStaging(staging), FRename(rename), FLink(link) {}

    // False at the first step that fails; Failure() says which.
    bool Forward(const QString& appDir, const QStringList& relativePaths);
    // Back to the program as it was: newest step first, then the folders made for new files.
    void RollBack();
    TFailure<TInstallFault> Failure() const { return ::Failure(FFault, FFailure.toStdString()); }

private:
    struct TStep {
        QByteArray Name;
        TFolderPtr Target, New, Old;
        bool KeptOld = false;  // the old file has a second name or a copy in the staging folder
        bool MovedOld = false; // the old file was moved there
        bool Placed = false;
    };
    struct TMadeFolder {
        TFolderPtr Parent;
        QByteArray Name;
    };

    bool Step(const TFolderPtr& app, const QString& path);
    // The folders of `parts` below `root`, made where missing (and remembered when `record`).
    TFolderPtr Descend(TFolderPtr root, const QList<QByteArray>& parts, bool record);
    bool Fail(TInstallFault fault, const QString& why) {
        FFault = fault;
        FFailure = why;
        return false;
    }

    const TUpdateStaging& FStaging;
    const TRenameFunction& FRename;
    const TRenameFunction& FLink;
    QList<TStep> FSteps;
    QList<TMadeFolder> FMadeFolders;
    TInstallFault FFault = inCannotPlace;
    QString FFailure;
};

TFolderPtr TInstall::Descend(TFolderPtr folder, const QList<QByteArray>& parts, bool record) {
    for (const QByteArray& part : parts) {
        if (!folder)
            return nullptr;
        if (EntryType(folder->Fd(), part) == 0) {
            if (::mkdirat(folder->Fd(), part.constData(), 0755) != 0)
                return nullptr;
            if (record)
                FMadeFolders.append({folder, part});
        }
        folder = OpenFolderIn(folder->Fd(), part);
    }
    return folder;
}

bool TInstall::Forward(const QString& appDir, const QStringList& relativePaths) {
    const TFolderPtr app = OpenFolder(appDir);
    if (!app)
        return Fail(inNoFolder, QStringLiteral("cannot open the program's folder"));
    for (const QString& path : relativePaths)
        if (!Step(app, path))
            return false;
    return true;
}

bool TInstall::Step(const TFolderPtr& app, const QString& path) {
    QList<QByteArray> parts = QFile::encodeName(path).split('/');
    const QByteArray name = parts.takeLast();
    FSteps.append(TStep());
    TStep& step = FSteps.last();
    step.Name = name;
    step.Target = Descend(app, parts, true);
    if (!step.Target)
        return Fail(inNoFolder, QStringLiteral("no folder without links for ") + path);
    step.New = Descend(OpenFolder(FStaging.Path() + QStringLiteral("/new")), parts, false);
    if (!step.New)
        return Fail(inNotStaged, QStringLiteral("no staged file ") + path);
    const mode_t type = EntryType(step.Target->Fd(), name);
    if (type == S_IFDIR)
        return Fail(inFolderInTheWay, QStringLiteral("a folder stands at ") + path);
    if (type != 0) {
        step.Old = Descend(OpenFolder(FStaging.Path() + QStringLiteral("/old")), parts, false);
        if (!step.Old)
            return Fail(inCannotKeep, QStringLiteral("cannot keep ") + path);
        // A second name, else a copy: the name in the program's folder stays in place until the
        // new file replaces it in one step. A link is moved (a copy would follow it).
        const int target = step.Target->Fd(), old = step.Old->Fd();
        if (FLink(target, name, old, name) || (type == S_IFREG && CopyFileAt(target, name, old))) {
            step.KeptOld = true;
        } else if (FRename(target, name, old, name)) {
            step.MovedOld = true;
        } else {
            return Fail(inCannotKeep, QStringLiteral("cannot keep ") + path);
        }
    }
    if (!FRename(step.New->Fd(), name, step.Target->Fd(), name))
        return Fail(inCannotPlace, QStringLiteral("cannot put in place ") + path);
    step.Placed = true;
    return true;
}

void TInstall::RollBack() {
    for (auto it = FSteps.rbegin(); it != FSteps.rend(); ++it) {
        const QString path = QFile::decodeName(it->Name);
        const bool hadOld = it->KeptOld || it->MovedOld;
        if (it->Placed && !hadOld && !FRename(it->Target->Fd(), it->Name, it->New->Fd(), it->Name))
            FFailure += QStringLiteral("; cannot take back ") + path;
        // The old file's kept name goes back over the new one (or into its empty place).
        if ((it->MovedOld || (it->KeptOld && it->Placed)) &&
            !FRename(it->Old->Fd(), it->Name, it->Target->Fd(), it->Name))
            FFailure += QStringLiteral("; cannot restore ") + path;
    }
    for (auto it = FMadeFolders.rbegin(); it != FMadeFolders.rend(); ++it)
        ::unlinkat(it->Parent->Fd(), it->Name.constData(), AT_REMOVEDIR);
}

} // namespace

TResult<TDone, TInstallFault> InstallStagedFiles(const QString& appDir,
                                                 const TUpdateStaging& staging,
                                                 const QStringList& relativePaths,
                                                 const TRenameFunction& rename,
                                                 const TRenameFunction& link) {
    const QString app = Clean(appDir);
    for (const QString& path : relativePaths) {
        if (!PathStaysInside(app, path))
            return Failure(inPathOutside,
                           (QStringLiteral("leaves the program's folder: ") + path).toStdString());
    }
    TInstall install(staging, rename, link);
    if (install.Forward(app, relativePaths))
        return TDone{};
    install.RollBack();
    return install.Failure();
}
