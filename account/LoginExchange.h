#pragma once

// The login exchange with the service: one GET to the client host's login endpoint, reduced to a
// Session code or a failure word, and the login outcome code the callers act on.

#include "VostrelConfig.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

// What the main window keeps of the current login (its FSessionCode and FUserName).
struct TSessionState {
    QString SessionCode; // exactly 32 characters once logged in; kept until the next login
    QString UserName;
};

// The user agent of every request the client makes to the service.
inline constexpr char ServiceUserAgent[] =
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 2.0.50727)";
inline constexpr char LoginPath[] = "/ClientApi/login.ashx";
inline constexpr int LoginReadTimeout = 10000; // ms
// The whole login, however the answer trickles in: the windows are blocked meanwhile.
inline constexpr int LoginTotalTimeout = 30000; // ms

// Login outcome codes: the integers of the login's callers, named.
enum TLoginOutcome {
    loLoggedIn = 1,
    loNoUser = -1,
    loNoAnswer = -2,
    loWrongPassword = -3,
    loNoSession = -4,
};

// The service's answers are trimmed of every character with a code of 32 or less at both ends.
QString TrimLow(const QString& text);
// Byte by byte: letters, digits and "-._~" stay, every other byte becomes %XX.
QByteArray PercentEncode(const QByteArray& bytes);
// "username=...&password=...&code=...": the user name as UTF-8 (WideToUtf8), the password in the
// ANSI code page, the client identifier as it is; each value percent-encoded.
QByteArray LoginQuery(const QString& userName, const QString& password,
                      const QByteArray& clientCode);
// Steps after the request: trim, take what stands between the first "<h2>" and the first
// "</h2>", then a Session code (32 characters) or "nouser", "passerror", "nosessionid", "error".
QString ReduceLoginAnswer(const QString& answer);
// The outcome code of a reduced answer.
TLoginOutcome LoginOutcome(const QString& reducedAnswer);

class TLoginExchange {
public:
    // The production exchange: VOSTREL_CLIENT_HOST, VOSTREL_CLIENT_CODE, 10000 ms. Inline, so the
    // hosts are those of the VostrelConfig.h the caller is built with (a test build of the
    // program has its own).
    TLoginExchange()
        : TLoginExchange(QString::fromUtf8(VOSTREL_CLIENT_HOST), VOSTREL_CLIENT_CODE,
                         LoginReadTimeout) {}
    // clientHost is "host" or "host:port".
    explicit TLoginExchange(QString clientHost, QByteArray clientCode = VOSTREL_CLIENT_CODE,
                            int readTimeout = LoginReadTimeout);

    const QString& ClientHost() const { return FClientHost; }
    int ReadTimeout() const { return FReadTimeout; }

    QUrl LoginUrl(const QString& userName, const QString& password) const;

    // Sends the request and returns the reduced answer; never fails: every failure is "error".
    QString RequestLogin(const QString& userName, const QString& password) const;
    // RequestLogin mapped to an outcome code. On loLoggedIn the session takes the Session code and
    // the user name; otherwise it keeps what it had.
    TLoginOutcome DoLogin(TSessionState& session, const QString& userName,
                          const QString& password) const;

private:
    QString FClientHost;
    QByteArray FClientCode;
    int FReadTimeout;
};
