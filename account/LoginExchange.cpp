/*
 * Turns a user name and password into an outcome code by way of one HTTP GET. DoLogin calls
 * RequestLogin, which builds the address through LoginUrl and LoginQuery, decodes the body from
 * the ANSI code page and passes it to ReduceLoginAnswer; LoginOutcome then maps the reduced text
 * to a code. Failed requests take the same path, because the answer starts out as "error".
 */
#include "account/LoginExchange.h"

#include "platform/core/TextCodec.h"
#include "platform/desktop/ShellUtils.h"
#include "platform/http/HttpClient.h"

namespace {
bool Unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}
} // namespace

QString TrimLow(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= 32)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

QByteArray PercentEncode(const QByteArray& bytes) {
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (char ch : bytes) {
        // Where char is signed, a byte from 0x80 up would be negative and the shift below would
        // index outside hex.
        const auto c = static_cast<unsigned char>(ch);
        if (Unreserved(c)) {
            out += ch;
        } else {
            out += '%';
            // High half first: the byte 0xE5 gives index 14 and then 5, so it is written as %E5.
            out += hex[c >> 4];
            out += hex[c & 0xf];
        }
    }
    return out;
}

QByteArray LoginQuery(const QString& userName, const QString& password,
                      const QByteArray& clientCode) {
    const QByteArray ansiPassword =
        QByteArray::fromStdString(TTextCodec::Utf16ToAnsi(password.toStdU16String()));
    return "username=" + PercentEncode(WideToUtf8(userName)) +
           "&password=" + PercentEncode(ansiPassword) + "&code=" + PercentEncode(clientCode);
}

QString ReduceLoginAnswer(const QString& answer) {
    QString text = TrimLow(answer);
    const qsizetype open = text.indexOf(QStringLiteral("<h2>"));
    const qsizetype close = text.indexOf(QStringLiteral("</h2>"));
    if (open >= 0 && close >= 0) {
        // Skips the four characters of the opening tag. With nouser between the tags, open is 0,
        // start 4 and close 10, so six characters are taken; a closing tag that stands earlier
        // leaves an empty text, which ends as "error".
        const qsizetype start = open + 4;
        text = close > start ? text.mid(start, close - start) : QString();
    }
    // Length decides before the words do, so a 32-character text is taken as the code even if it
    // contains one of them.
    if (text.size() == 32)
        return text;
    for (const char* word : {"nouser", "passerror", "nosessionid"}) {
        if (text.contains(QLatin1String(word)))
            return QString::fromLatin1(word);
    }
    return QStringLiteral("error");
}

TLoginOutcome LoginOutcome(const QString& reducedAnswer) {
    if (reducedAnswer.size() == 32)
        return loLoggedIn;
    if (reducedAnswer == QLatin1String("nouser"))
        return loNoUser;
    if (reducedAnswer == QLatin1String("passerror"))
        return loWrongPassword;
    if (reducedAnswer == QLatin1String("nosessionid"))
        return loNoSession;
    return loNoAnswer;
}

TLoginExchange::TLoginExchange(QString clientHost, QByteArray clientCode, int readTimeout)
    : FClientHost(std::move(clientHost)), FClientCode(std::move(clientCode)),
      FReadTimeout(readTimeout) {}

QUrl TLoginExchange::LoginUrl(const QString& userName, const QString& password) const {
    // The query is already percent-encoded, and the password's bytes need not be valid UTF-8, so
    // the address is parsed as encoded text instead of being encoded once more.
    return QUrl::fromEncoded("http://" + FClientHost.toUtf8() + LoginPath + '?' +
                                 LoginQuery(userName, password, FClientCode),
                             QUrl::StrictMode);
}

QString TLoginExchange::RequestLogin(const QString& userName, const QString& password) const {
    QString answer = QStringLiteral("error");
    {
        THttpClient http;
        http.SetReadTimeout(FReadTimeout);
        http.SetTotalTimeout(LoginTotalTimeout);
        http.SetUserAgent(ServiceUserAgent);
        const THttpResult result = http.Get(LoginUrl(userName, password));
        if (result.Ok)
            answer = QString::fromStdU16String(TTextCodec::AnsiToUtf16(result.Body.toStdString()));
    }
    return ReduceLoginAnswer(answer);
}

TLoginOutcome TLoginExchange::DoLogin(TSessionState& session, const QString& userName,
                                      const QString& password) const {
    const QString reduced = RequestLogin(userName, password);
    const TLoginOutcome outcome = LoginOutcome(reduced);
    if (outcome == loLoggedIn) {
        session.SessionCode = reduced;
        session.UserName = userName;
    }
    return outcome;
}
