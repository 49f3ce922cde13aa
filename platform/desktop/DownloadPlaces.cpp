/*
 * Chooses the download folder, turns a suggested name into a usable file name and moves a finished
 * file to its final name without replacing an existing one. Placing sets the file's rights first,
 * then tries the name and its numbered forms until a move succeeds or fails for another reason
 * than a taken name. Staging folders are hidden folders with a common prefix, and a lock on the
 * folder marks it as in use. The cleanup takes that same lock before it removes one.
 */
#include "platform/desktop/DownloadPlaces.h"

#include "platform/desktop/ShellUtils.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Creation, the search for abandoned folders and the check before removal all rely on this prefix;
// after a change, folders with the old one would no longer be found or removed.
constexpr char StagingPrefix[] = ".vostrel-";
// Room below the file system's 255 bytes for a number and the engine's own suffix while it
// writes.
constexpr int MaxNameBytes = 200;

// One line of user-dirs.dirs: XDG_DOWNLOAD_DIR="$HOME/..." or "/...", with backslash escapes;
// nothing for any other line.
QString DownloadDirOfLine(QStringView line, const QString& home) {
    line = line.trimmed();
    static const QString key = QStringLiteral("XDG_DOWNLOAD_DIR");
    if (!line.startsWith(key))
        return {};
    line = line.mid(key.size()).trimmed();
    if (!line.startsWith(u'='))
        return {};
    line = line.mid(1).trimmed();
    if (!line.startsWith(u'"'))
        return {};
    line = line.mid(1);
    QString path;
    static const QString homeVar = QStringLiteral("$HOME");
    // The variable must end here: "$HOME/x" and "$HOME" are accepted, "$HOMEx" is not. The rest of
    // the line, from the slash or closing quote on, goes through the same loop as an absolute
    // path.
    if (line.startsWith(homeVar) &&
        (line.size() == homeVar.size() || line[homeVar.size()] == u'/' ||
         line[homeVar.size()] == u'"')) {
        path = home;
        line = line.mid(homeVar.size());
    } else if (!line.startsWith(u'/')) {
        return {};
    }
    bool closed = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == u'"') {
            closed = true;
            break;
        }
        // The escaped character is taken literally, so an escaped quote does not end the value.
        if (line[i] == u'\\' && i + 1 < line.size())
            ++i;
        path += line[i];
    }
    if (!closed || path.isEmpty())
        return {};
    return QDir::cleanPath(path);
}

// "stem" and ".ext" of a name, with the archive double extensions kept together.
std::pair<QString, QString> SplitExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    // A name without a dot, or with its only dot in front, has no extension. Past this test dot is
    // at least 1, so the search below does not start from a negative index, which Qt would count
    // from the end.
    if (dot <= 0)
        return {name, QString()};
    qsizetype at = dot;
    // For "a.tar.gz" the last dot is at 5 and the one before at 1, with ".tar" between them, so
    // the parts are "a" and ".tar.gz".
    const qsizetype before = name.lastIndexOf(u'.', dot - 1);
    if (before > 0 && name.mid(before, dot - before).compare(u".tar", Qt::CaseInsensitive) == 0)
        at = before;
    return {name.left(at), name.mid(at)};
}

// Format characters include direction marks such as U+202E, which make a name show in another
// order than it is stored.
bool Unsafe(QChar c) {
    const QChar::Category category = c.category();
    return c == u'/' || c == u'\\' || category == QChar::Other_Control ||
           category == QChar::Other_Format;
}

// Cuts between characters, never inside one: a surrogate pair is measured and added as a whole,
// since half of it has no UTF-8 form. With a limit of 2 bytes, "aé" gives "a", because the é would
// make 3.
QString Utf8Cut(const QString& text, int maxBytes) {
    QString out;
    int bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size();
        const QString piece = pair ? text.mid(i, 2) : QString(text[i]);
        const int size = int(piece.toUtf8().size());
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        out += piece;
        if (pair)
            ++i;
    }
    return out;
}

std::string Errno() {
    return std::strerror(errno);
}

// clTaken makes the caller try the next name, while clFailed ends the attempts.
enum TClaim { clPlaced, clTaken, clFailed };

// Moves partial to target unless target exists; without a rename that refuses to replace (some
// file systems), a hard link does the same; without hard links, an exclusive create claims the
// name, which the rename then fills.
TClaim MoveWithoutReplacing(const QByteArray& partial, const QByteArray& target) {
    // The test for an existing target and the rename are one step, so no other program can create
    // the name in between.
    if (::renameat2(AT_FDCWD, partial.constData(), AT_FDCWD, target.constData(),
                    RENAME_NOREPLACE) == 0)
        return clPlaced;
    if (errno == EEXIST)
        return clTaken;
    // These errors mean that the call or its flag is not supported here, which makes the other
    // ways worth trying. Others, such as a move across file systems, end the attempt.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return clFailed;
    if (::link(partial.constData(), target.constData()) == 0) {
        ::unlink(partial.constData());
        return clPlaced;
    }
    if (errno == EEXIST)
        return clTaken;
    // The 0600 applies to the empty placeholder only. The rename puts the partial file in its
    // place, with the rights that file already has.
    const int claim = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (claim < 0)
        return errno == EEXIST ? clTaken : clFailed;
    ::close(claim);
    if (::rename(partial.constData(), target.constData()) == 0)
        return clPlaced;
    ::unlink(target.constData());
    return clFailed;
}

} // namespace

QString DownloadFolderFrom(const QString& userDirsText, const QString& home) {
    QString found;
    for (QStringView line : QStringView(userDirsText).split(u'\n')) {
        const QString dir = DownloadDirOfLine(line, home);
        // A later valid line replaces an earlier one, and lines that do not parse leave the result
        // as it was.
        if (!dir.isEmpty())
            found = dir;
    }
    return found.isEmpty() ? QDir::cleanPath(home + QStringLiteral("/Downloads")) : found;
}

QString DownloadFolder() {
    QString text;
    QFile file(UserConfigFolder() + QStringLiteral("/user-dirs.dirs"));
    // A few lines; anything larger is no such file.
    if (file.open(QIODevice::ReadOnly) && file.size() < 64 * 1024)
        text = QString::fromUtf8(file.readAll());
    // If the file is absent or too large, the text is empty and the default, Downloads under the
    // home folder, results.
    return DownloadFolderFrom(text, UserHomeFolder());
}

QString SafeDownloadName(const QString& suggested) {
    QString name;
    for (QChar c : suggested)
        name += Unsafe(c) ? QChar(u'_') : c;
    // Leading dots would hide the file or leave "." and ".." as names. "../a" has become ".._a" by
    // now and ends as "_a"; ".." ends empty and falls back to "download".
    qsizetype start = 0;
    while (start < name.size() && (name[start] == u'.' || name[start].isSpace()))
        ++start;
    name = name.mid(start);
    while (!name.isEmpty() && name.back().isSpace())
        name.chop(1);
    // The limit is in bytes, not characters, and the extension is kept when it fits: 300 ASCII
    // letters with ".pdf" become 196 letters and ".pdf". An extension of more than 24 bytes is
    // dropped.
    if (name.toUtf8().size() > MaxNameBytes) {
        auto [stem, extension] = SplitExtension(name);
        if (extension.toUtf8().size() > 24)
            extension.clear();
        name = Utf8Cut(stem, MaxNameBytes - int(extension.toUtf8().size())) + extension;
    }
    return name.isEmpty() ? QStringLiteral("download") : name;
}

QString NumberedDownloadName(const QString& name, int n) {
    const auto [stem, extension] = SplitExtension(name);
    // The number is filled in before the parts are joined, so a "%1" in the name itself stays as
    // it is. "a.tar.gz" with 2 gives "a (2).tar.gz".
    return stem + QStringLiteral(" (%1)").arg(n) + extension;
}

unsigned DownloadFileMode() {
    // Read, not set: setting the umask to read it would change it for the other threads.
    unsigned mask = 022;
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "Umask: %o", &mask) == 1)
                break;
        std::fclose(status);
    }
    // The usual umask of 022, also assumed when none can be read, gives 0644. Starting from 0666
    // means that a download never gets execute rights.
    return 0666 & ~mask;
}

TResult<QString, TPlaceError> PlaceDownload(const QString& partial, const QString& folder,
                                            const QString& name) {
    if (!QFileInfo(folder).isDir())
        return Failure(peNoFolder, "no folder " + folder.toStdString());
    const QByteArray from = QFile::encodeName(partial);
    // The final name never shows with other rights than these.
    if (::chmod(from.constData(), DownloadFileMode()) != 0)
        return Failure(peCannotMove, "cannot set the file's rights: " + Errno());
    // The plain name comes first, then the numbers 1 to 9999. The name is joined to the folder as
    // it stands, so it must already be a plain file name, as SafeDownloadName returns.
    for (int n = 0; n < 10000; ++n) {
        const QString target = QDir(folder).filePath(n == 0 ? name : NumberedDownloadName(name, n));
        switch (MoveWithoutReplacing(from, QFile::encodeName(target))) {
        case clPlaced:
            return target;
        case clTaken:
            continue;
        case clFailed:
            return Failure(peCannotMove, "cannot move to " + target.toStdString() + ": " + Errno());
        }
    }
    return Failure(peNoFreeName, "every numbered name of " + name.toStdString() + " is taken");
}

QString MakeDownloadStaging(const QString& folder) {
    if (!QDir().mkpath(folder))
        return {};
    QByteArray pattern =
        QFile::encodeName(QDir(folder).filePath(QLatin1String(StagingPrefix))) + "XXXXXX";
    // mkdtemp writes the chosen letters into pattern itself and creates the folder with access for
    // its owner only.
    if (!::mkdtemp(pattern.data()))
        return {};
    return QFile::decodeName(pattern);
}

void RemoveDownloadStaging(const QString& staging) {
    // Only a folder of ours: nothing else is ever removed by this.
    if (!QFileInfo(staging).fileName().startsWith(QLatin1String(StagingPrefix)))
        return;
    QDir(staging).removeRecursively();
}

int HoldDownloadStaging(const QString& staging) {
    const int fd = ::open(QFile::encodeName(staging).constData(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // Does not wait: a lock held elsewhere gives -1 at once. The lock belongs to the open
    // descriptor, so the caller must keep it open while the folder is in use; the system drops the
    // lock when the process ends, even after a crash.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void ReleaseDownloadStaging(int hold) {
    // Closing the descriptor gives up the lock, and the -1 of a failed hold is accepted and
    // ignored.
    if (hold >= 0)
        ::close(hold);
}

int RemoveAbandonedDownloadStagings(const QString& folder, int minAgeSeconds) {
    int removed = 0;
    // The Hidden filter is needed because the prefix begins with a dot.
    const QStringList names = QDir(folder).entryList(
        {QLatin1String(StagingPrefix) + u'*'}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    // Age is counted from the folder's modification time. A sufficient minimum spares a folder
    // that MakeDownloadStaging has just created and nobody has locked yet.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (const QString& name : names) {
        const QString path = QDir(folder).filePath(name);
        struct stat st {};
        // Only a real folder of this user's, not a link to somewhere else.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::getuid() || now - st.st_mtime < minAgeSeconds)
            continue;
        // The lock is kept until the removal is over, so that no other copy can take hold of the
        // folder halfway through.
        const int hold = HoldDownloadStaging(path);
        if (hold < 0)
            continue; // a running download of another copy of the program
        RemoveDownloadStaging(path);
        ReleaseDownloadStaging(hold);
        ++removed;
    }
    return removed;
}
