#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// The outcome of one request. Ok only for a finished transfer with a 2xx status.
struct THttpResult {
    bool Ok = false;
    int Status = 0;        // HTTP status, 0 when none arrived
    QByteArray Body;       // the body as received (also for error statuses)
    QString Error;         // why it failed; empty when Ok
    bool TimedOut = false; // the read time-out or the total deadline ended it
};

// A synchronous HTTP client for the program's own requests (login, probe, remote data); the
// update's downloads run on THttpExchange directly, in the background.
// A call returns when the request ends; meanwhile it runs a local event loop that keeps the
// windows painting but holds the learner's input, inside a TModalWait so our timers hold their
// ticks. Once the program ends (TModalWait::EndAll) a request in progress ends as aborted and
// none is sent.
// Each request is sent exactly once (THttpExchange): a dropped connection fails that request.
class THttpClient {
public:
    THttpClient() = default;
    ~THttpClient() = default;
    THttpClient(const THttpClient&) = delete;
    THttpClient& operator=(const THttpClient&) = delete;

    void SetUserAgent(const QByteArray& userAgent) { FUserAgent = userAgent; }
    // Longest wait for data from the server, in ms; 0 waits for ever.
    void SetReadTimeout(int ms) { FReadTimeout = ms; }
    // Longest wait for the whole request, in ms; there is always one (0: the exchange's
    // default, THttpExchange::DefaultTotalTimeout).
    void SetTotalTimeout(int ms) { FTotalTimeout = ms; }
    void SetMaxBodySize(qint64 bytes) { FMaxBodySize = bytes; }

    THttpResult Get(const QUrl& url);
    THttpResult Post(const QUrl& url, const QByteArray& body, const QByteArray& contentType);

private:
    THttpResult Run(const QUrl& url, const QByteArray* postBody, const QByteArray& contentType);

    QByteArray FUserAgent;
    int FReadTimeout = 0;
    int FTotalTimeout = 0;
    qint64 FMaxBodySize = 64 * 1024 * 1024;
};
