#pragma once

// Staging and installing an update: the files are downloaded into a staging folder beside the
// program's folder (the same file system, so renames work), checked there, and then moved into
// place one by one; the files they replace are kept until every new one is in place, and put
// back when any step fails.

#include "platform/core/Result.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QString>
#include <QStringList>

#include <functional>

// Whether `relativePath` below `appDir` stays inside it on the file system as it is now: the
// text is safe (IsSafeRelativePath), every folder on the way that exists is a real folder (no
// link, wherever it leads), and the last part is no folder.
bool PathStaysInside(const QString& appDir, const QString& relativePath);

// A staging folder beside `appDir` (or inside it when its parent is not writable), removed with
// everything in it when the object goes.
class TUpdateStaging {
public:
    TUpdateStaging() = default;
    ~TUpdateStaging();
    TUpdateStaging(const TUpdateStaging&) = delete;
    TUpdateStaging& operator=(const TUpdateStaging&) = delete;

    bool Create(const QString& appDir);
    QString Path() const { return FPath; }
    // Where the new file and the replaced one of a relative path live while installing.
    QString NewFile(const QString& relativePath) const;
    QString OldFile(const QString& relativePath) const;

private:
    QString FPath;
};

// One file being written into the staging folder: at most `size` bytes, hashed on the way.
class TStagedFile {
public:
    TStagedFile(const QString& path, qint64 size, QByteArray sha256);
    bool Open();
    // False when the data would pass the signed size or cannot be written (a full disk).
    bool Write(const QByteArray& data);
    // Closes the file; true when it holds exactly the signed size and hash.
    bool Finish(int mode);
    qint64 Written() const { return FWritten; }
    QString Error() const { return FError; }
    // The failure was the file system's (a full disk, no rights), not the data's.
    bool WriteFailed() const { return FWriteFailed; }

private:
    QFile FFile;
    qint64 FSize;
    QByteArray FSha256;
    qint64 FWritten = 0;
    QCryptographicHash FHash{QCryptographicHash::Sha256};
    QString FError;
    bool FWriteFailed = false;
};

// One step of the install between two folder handles, by the entries' names in them.
using TRenameFunction =
    std::function<bool(int fromDir, const QByteArray& from, int toDir, const QByteArray& to)>;
// renameat(2): replaces the target in one step, never copies across file systems.
bool RenameInPlace(int fromDir, const QByteArray& from, int toDir, const QByteArray& to);
// linkat(2): a second name for a file (the kept copy of a file being replaced).
bool LinkInPlace(int fromDir, const QByteArray& from, int toDir, const QByteArray& to);

// Moves the staged files into the program's folder, through folder handles opened without
// following links, so a link swapped in after the check leads nowhere. Each replaced file is kept
// in the staging folder under a second name (a copy where the file system has no hard links), and
// the new one is renamed over it, so the name never goes missing and the running executable keeps
// its place (the settings store finds the program's folder through it). On any failure every file
// is put back as it was (and folders made for new files are removed again); the failure then says
// which step failed, and what could not be put back.
enum TInstallFault {
    inPathOutside,    // a path leaves the program's folder (checked before any step)
    inNoFolder,       // the program's folder, or one on the way, cannot be opened without links
    inNotStaged,      // no staged file for a path
    inFolderInTheWay, // a folder stands where a file goes
    inCannotKeep,     // the file being replaced cannot be kept
    inCannotPlace,    // the new file cannot be put in place
};
TResult<TDone, TInstallFault> InstallStagedFiles(const QString& appDir,
                                                 const TUpdateStaging& staging,
                                                 const QStringList& relativePaths,
                                                 const TRenameFunction& rename = RenameInPlace,
                                                 const TRenameFunction& link = LinkInPlace);
