#include "platform/update/UpdateInstall.h"

#include "platform/update/UpdateInfo.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

QString Clean(const QString& dir) {
    return QDir::cleanPath(QDir(dir).absolutePath());
}

bool Inside(const QString& path, const QString& root) {
    return path == root || path.startsWith(root + u'/');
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
        if (info.isSymLink()) {
            const QString target = info.canonicalFilePath(); // empty when it leads nowhere
            if (target.isEmpty() || !Inside(target, root) || !QFileInfo(target).isDir())
                return false;
            current = target;
        } else if (!info.isDir()) {
            return false;
        }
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

bool RenameInPlace(const QString& from, const QString& to) {
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool LinkInPlace(const QString& existing, const QString& newName) {
#ifdef Q_OS_UNIX
    return ::link(QFile::encodeName(existing).constData(),
                  QFile::encodeName(newName).constData()) == 0;
#else
    return false;
#endif
}

bool InstallStagedFiles(const QString& appDir, const TUpdateStaging& staging,
                        const QStringList& relativePaths, QString* why,
                        const TRenameFunction& rename, const TRenameFunction& link) {
    const QString app = Clean(appDir);
    for (const QString& path : relativePaths) {
        if (!PathStaysInside(app, path)) {
            if (why)
                *why = QStringLiteral("leaves the program's folder: ") + path;
            return false;
        }
    }

    struct TStep {
        QString Path;
        bool KeptOld = false;  // the old file has a second name or a copy in the staging folder
        bool MovedOld = false; // the old file was moved there
        bool Placed = false;
    };
    QList<TStep> steps;
    QStringList madeFolders;
    QString failure;
    for (const QString& path : relativePaths) {
        steps.append({path});
        TStep& step = steps.last();
        const QString target = app + u'/' + path;
        // Folders that a new file needs.
        const QStringList parts = path.split(u'/');
        QString folder = app;
        for (qsizetype i = 0; i + 1 < parts.size() && failure.isEmpty(); ++i) {
            folder += u'/' + parts[i];
            if (Present(folder))
                continue;
            if (!QDir().mkdir(folder))
                failure = QStringLiteral("cannot make ") + folder;
            else
                madeFolders << folder;
        }
        if (!failure.isEmpty())
            break;
        if (Present(target)) {
            const QString old = staging.OldFile(path);
            QDir().mkpath(QFileInfo(old).absolutePath());
            // A second name, else a copy: the name in the program's folder stays in place until
            // the new file replaces it in one step. A link is moved (a copy would follow it).
            if (link(target, old) || (!QFileInfo(target).isSymLink() && QFile::copy(target, old))) {
                step.KeptOld = true;
            } else if (rename(target, old)) {
                step.MovedOld = true;
            } else {
                failure = QStringLiteral("cannot keep ") + path;
                break;
            }
        }
        if (!rename(staging.NewFile(path), target)) {
            failure = QStringLiteral("cannot put in place ") + path;
            break;
        }
        step.Placed = true;
    }
    if (failure.isEmpty())
        return true;

    // Back to the program as it was: newest step first.
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        const QString target = app + u'/' + it->Path;
        const QString old = staging.OldFile(it->Path);
        const bool hadOld = it->KeptOld || it->MovedOld;
        if (it->Placed && !hadOld && !rename(target, staging.NewFile(it->Path)))
            failure += QStringLiteral("; cannot take back ") + it->Path;
        // The old file's kept name goes back over the new one (or into its empty place).
        if ((it->MovedOld || (it->KeptOld && it->Placed)) && !rename(old, target))
            failure += QStringLiteral("; cannot restore ") + it->Path;
    }
    for (auto it = madeFolders.rbegin(); it != madeFolders.rend(); ++it)
        QDir().rmdir(*it);
    if (why)
        *why = failure;
    return false;
}
