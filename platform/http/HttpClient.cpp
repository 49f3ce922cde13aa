/*
 * Turns an asynchronous exchange into a blocking call. Get and Post differ only in what they hand
 * to Run, which checks the URL, builds the headers, starts a THttpExchange and waits in a nested
 * event loop that Finished quits. The exchange's error code then decides which fields of the
 * result are filled.
 */
#include "platform/http/HttpClient.h"

#include "platform/http/HttpExchange.h"
#include "platform/http/ModalWait.h"

#include <QEventLoop>

THttpResult THttpClient::Get(const QUrl& url) {
    return Run(url, nullptr, {});
}

THttpResult THttpClient::Post(const QUrl& url, const QByteArray& body,
                              const QByteArray& contentType) {
    return Run(url, &body, contentType);
}

THttpResult THttpClient::Run(const QUrl& url, const QByteArray* postBody,
                             const QByteArray& contentType) {
    THttpResult result;
    // A text such as "example.org/a" parses as a valid relative QUrl, so the scheme is tested as
    // well.
    if (!url.isValid() || url.scheme().isEmpty()) {
        result.Error = QStringLiteral("invalid URL");
        return result;
    }

    THttpExchange::THeaders headers;
    const auto add = [&headers](const QByteArray& name, const QByteArray& value) {
        headers.append(qMakePair(name, value));
    };
    // The pointer, not the body's size, picks the method: a POST with an empty body stays a POST.
    if (!postBody) {
        // Nothing between us and the server (a caching proxy) may answer from its cache.
        add("Cache-Control", "no-cache");
        add("Pragma", "no-cache");
    }
    if (!FUserAgent.isEmpty())
        add("User-Agent", FUserAgent);
    if (!contentType.isEmpty())
        add("Content-Type", contentType);

    if (TModalWait::Ended()) {
        result.Error = QStringLiteral("the program is ending");
        return result;
    }
    THttpExchange exchange;
    exchange.SetReadTimeout(FReadTimeout);
    exchange.SetTotalTimeout(FTotalTimeout);
    exchange.SetMaxBodySize(FMaxBodySize);
    TModalWait::TScope wait;
    QEventLoop loop;
    QObject::connect(&exchange, &THttpExchange::Finished, &loop, &QEventLoop::quit);
    exchange.Start(postBody ? QByteArrayLiteral("POST") : QByteArrayLiteral("GET"), url,
                   postBody ? *postBody : QByteArray(), headers);
    // If the exchange ended inside Start, its quit reached a loop not yet running and was lost;
    // entering the loop then would wait for a signal already gone.
    if (exchange.IsRunning())
        TModalWait::Run(loop);
    // The program is ending (EndAll, or every event loop was told to exit): the request ends
    // with it.
    if (exchange.IsRunning())
        exchange.Abort();

    result.Status = exchange.Status();
    switch (exchange.Error()) {
    case THttpExchange::heNone:
        result.Body = exchange.Body();
        // 204 gives Ok; 404 does not, yet keeps its status and body.
        if (result.Status < 200 || result.Status > 299)
            result.Error = QStringLiteral("HTTP status %1").arg(result.Status);
        else
            result.Ok = true;
        break;
    case THttpExchange::heTimeout:
        result.TimedOut = true;
        result.Error = exchange.ErrorString();
        break;
    default:
        // A body cut short is no answer.
        result.Error = exchange.ErrorString();
        break;
    }
    return result;
}
