#pragma once

// The connectivity probe: the client host's login endpoint without a query answers the caller's
// IPv4 address; anything else, or no answer, counts as a lost connection.

#include "VostrelConfig.h"

#include <QString>

inline constexpr int ProbeReadTimeout = 5000; // ms
// The whole probe: a timer tick blocks the windows for at most this long.
inline constexpr int ProbeTotalTimeout = 15000; // ms
// What GetOnlineAddress answers when the connection is lost.
inline constexpr char OfflineAddress[] = "127.0.0.1";

// Four dot-separated decimal numbers of 0 to 255 (leading zeros allowed), blanks and control
// characters around them ignored.
bool IsIPv4Address(const QString& text);

// The probe's answer when it is an IPv4 address, else "127.0.0.1". clientHost is "host" or
// "host:port".
QString GetOnlineAddress(const QString& clientHost, int readTimeout = ProbeReadTimeout);
// The production probe. Inline, so the host is that of the VostrelConfig.h the caller is built
// with (a test build of the program has its own).
inline QString GetOnlineAddress() {
    return GetOnlineAddress(QString::fromUtf8(VOSTREL_CLIENT_HOST));
}
