#pragma once

#include "notices/Notice.h"

#include <QString>
#include <QStringList>

// What the notice pop-up shows and where its links may go.

// The pop-up's text lines for a notice: the header with its close link (href "close", which
// IsDesktopLink refuses, so a click only hides the pop-up), the title, then the content as a link
// to the URL or as a plain paragraph. The notice's texts go in as they are (untrimmed, unescaped:
// markup in them takes effect).
QStringList EventPopupLines(const TNotice& notice);
// The last of those lines, the content as a link to the URL; empty when the notice has no link
// or no content to carry it.
QString EventLinkLine(const TNotice& notice);

// True when the text holds a character above the space; only spaces and control characters
// count as empty.
bool HasVisibleCharacter(const QString& text);

// Whether a clicked href may go to the desktop's default handler: only absolute http and https
// addresses with a host. The link comes from the network, so file names, other schemes and
// relative names (the close link among them) never reach the desktop.
bool IsDesktopLink(const QString& href);
