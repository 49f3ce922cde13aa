#pragma once

// Where the browser's downloads go and under which names: the learner's download folder, a file
// name from the network made safe, the numbered name when one is taken, and the move of a
// complete file to its final name that never replaces a file. No widgets.

#include "platform/core/Result.h"

#include <QString>

// XDG_DOWNLOAD_DIR as user-dirs.dirs (its text given) sets it: "$HOME/..." under home, or an
// absolute path; the last valid line counts. Else home + "/Downloads".
QString DownloadFolderFrom(const QString& userDirsText, const QString& home);
// The same for the running user: $XDG_CONFIG_HOME/user-dirs.dirs and the home folder.
QString DownloadFolder();

// A name from the network (Content-Disposition, the download attribute, the address) as a file
// name: no path separators, control or direction-changing characters, no leading dots or
// spaces, not too long for the file system; "download" when nothing is left.
QString SafeDownloadName(const QString& suggested);
// The n-th other name for a name that is taken, as browsers number them: "讲义 (1).pdf",
// "pack (2).tar.gz", "notes (3)".
QString NumberedDownloadName(const QString& name, int n);

enum TPlaceError { peNoFolder, peNoFreeName, peCannotMove };
// Moves the complete file `partial` (in the same file system) into `folder` as `name`, or the
// first numbered name that is free, claimed atomically, so no file is ever replaced. The file
// is readable and writable as the umask allows and never executable. Gives the final path.
TResult<QString, TPlaceError> PlaceDownload(const QString& partial, const QString& folder,
                                            const QString& name);

// A new private folder in `folder` where one download is written before it is complete (the
// same file system, so the final move is a rename); empty when it cannot be made.
QString MakeDownloadStaging(const QString& folder);
// Removes a folder MakeDownloadStaging made, with what the engine left in it.
void RemoveDownloadStaging(const QString& staging);
// Marks a staging folder as in use by this process while the download runs (a lock on the
// folder, which ends with the process whatever way it ends); the handle for
// ReleaseDownloadStaging, -1 when the lock could not be taken.
int HoldDownloadStaging(const QString& staging);
void ReleaseDownloadStaging(int hold);
// Removes the staging folders in `folder` that no running process holds and that are older
// than minAgeSeconds (a folder just made may not be held yet): what downloads left when the
// program ended without cleaning up. Gives how many went.
int RemoveAbandonedDownloadStagings(const QString& folder, int minAgeSeconds = 60);
// The permission bits of a new download: 0666 less the process's umask.
unsigned DownloadFileMode();
