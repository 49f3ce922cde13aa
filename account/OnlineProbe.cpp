/*
 * Asks the login endpoint for an address and reduces the outcome to either a valid IPv4 text or
 * OfflineAddress. A failed request leaves the answer empty, which IsIPv4Address rejects, so it
 * needs no branch of its own.
 */
#include "account/OnlineProbe.h"

#include "account/LoginExchange.h"
#include "platform/core/TextCodec.h"
#include "platform/http/HttpClient.h"

#include <QStringList>
#include <QUrl>

bool IsIPv4Address(const QString& text) {
    const QString s = TrimLow(text);
    if (s.size() < 7 || s.count(u'.') != 3)
        return false;
    for (QChar c : s) {
        if (c != u'.' && (c < u'0' || c > u'9'))
            return false;
    }
    for (const QString& part : s.split(u'.')) {
        if (part.isEmpty())
            return false;
        // Leading zeros are allowed, so compare the value, not the length.
        int value = 0;
        for (QChar c : part) {
            value = value * 10 + (c.unicode() - u'0');
            // Tested after each digit, so value never passes 255 * 10 + 9 = 2559 and a long run of
            // digits cannot overflow it.
            if (value > 255)
                return false;
        }
    }
    return true;
}

QString GetOnlineAddress(const QString& clientHost, int readTimeout) {
    QString answer;
    {
        THttpClient http;
        http.SetReadTimeout(readTimeout);
        http.SetTotalTimeout(ProbeTotalTimeout);
        http.SetUserAgent(ServiceUserAgent);
        // An address is a few bytes; a huge answer is no address.
        http.SetMaxBodySize(64 * 1024);
        const THttpResult result = http.Get(
            QUrl::fromEncoded("http://" + clientHost.toUtf8() + LoginPath, QUrl::StrictMode));
        if (result.Ok)
            answer = QString::fromStdU16String(TTextCodec::AnsiToUtf16(result.Body.toStdString()));
    }
    answer = TrimLow(answer);
    return IsIPv4Address(answer) ? answer : QString::fromLatin1(OfflineAddress);
}
