#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkProxy>
#include <QObject>
#include <QPair>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

class QAbstractSocket;

// Every request and the embedded browser use the desktop's proxy: the proxy environment
// variables and what Qt reads from the desktop's settings. The web engine takes it when its
// profile is made, so call it before that (calling it again changes nothing).
void UseDesktopProxy();
// The login the desktop's settings give for the proxy on proxyHost that a request for url goes
// through (a proxy variable with "user:password@"); false when they give none.
bool DesktopProxyLogin(const QUrl& url, const QString& proxyHost, QString& user, QString& password);

// One HTTP/1.1 request on a connection of its own, sent exactly once. QNetworkAccessManager sends
// a request a second time when the connection drops before the answer (a second login attempt
// at the service); here a connection that drops before the whole answer is in fails the request
// and nothing is sent again. A redirection is followed as a new request to the new address (never
// from https to http); to another origin it carries neither the body nor the caller's headers,
// and a POST does not follow a 307 or 308 there. The proxy is the application's
// (QNetworkProxyFactory::proxyForQuery: the desktop's once the program uses the system
// configuration).
//
// Limits, so that no answer can hold the program or fill its memory: every exchange has a total
// deadline (redirections included), the header block of an answer (and the trailers) are limited
// in size and count, the body in size (an announced length over it is refused at the head), and
// the framing is read strictly (RFC 9112): anything else fails as heProtocol.
class THttpExchange : public QObject {
    Q_OBJECT
public:
    enum TError {
        heNone,
        heInvalidUrl,
        heConnection, // refused, unreachable, dropped before the whole answer, TLS failed
        heTimeout,    // the read or the total time-out
        heTooLarge,   // the body outgrew the limit
        heProtocol,   // the answer is no HTTP
        heAborted,
    };
    using THeaders = QList<QPair<QByteArray, QByteArray>>;

    static constexpr int DefaultTotalTimeout = 60000;      // ms
    static constexpr qsizetype MaxHeaderBytes = 64 * 1024; // one header block, status line in
    static constexpr int MaxHeaderCount = 100;             // field lines of one block
    static constexpr qint64 DefaultMaxBodySize = 64 * 1024 * 1024;
    static constexpr int MaxRedirects = 20;

    explicit THttpExchange(QObject* parent = nullptr);
    ~THttpExchange() override;

    // Longest wait for data from the server, in ms; 0 waits for ever.
    void SetReadTimeout(int ms) { FReadTimeout = ms; }
    // Longest wait for the whole exchange, redirections included, in ms. There is always one:
    // 0 or less sets DefaultTotalTimeout.
    void SetTotalTimeout(int ms) { FTotalTimeout = ms > 0 ? ms : DefaultTotalTimeout; }
    void SetMaxBodySize(qint64 bytes) { FMaxBodySize = bytes; }
    // Where the final answer's body goes as it arrives, in order, instead of into Body(): a
    // download need not sit in memory whole. False from the sink ends the exchange (heAborted).
    // The body limit still holds; an empty sink keeps the body in Body().
    using TBodySink = std::function<bool(const QByteArray& part)>;
    void SetBodySink(TBodySink sink) { FBodySink = std::move(sink); }

    // Starts the request; headers go after Host in the order given. Finished() follows, also
    // for a request that cannot start. Do not delete the exchange from a slot of its signals.
    void Start(const QByteArray& method, const QUrl& url, const QByteArray& body = {},
               const THeaders& headers = {});
    // Ends a running exchange as failed (heAborted), with Finished().
    void Abort();
    bool IsRunning() const { return FRunning; }

    // The final answer (after redirections): status 0 until its status line is in.
    int Status() const { return FStatus; }
    QByteArray Header(const QByteArray& name) const;
    const THeaders& Headers() const { return FHeaders; }
    // The announced body size, -1 when the server did not announce one.
    qint64 ContentLength() const { return FContentLength; }
    // The body as far as it came; whole only when Error() is heNone. Empty with a body sink.
    const QByteArray& Body() const { return FBody; }
    // The bytes of the final answer's body received so far, also those handed to the sink.
    qint64 BodyReceived() const { return FReceived; }
    TError Error() const { return FError; }
    QString ErrorString() const { return FErrorString; }
    // The address the final answer came from.
    const QUrl& Url() const { return FUrl; }

signals:
    // The status line and the headers of the final answer are in.
    void MetaDataChanged();
    // total is ContentLength().
    void DownloadProgress(qint64 received, qint64 total);
    void Finished();

private:
    enum TState {
        stIdle,
        stConnecting,
        stStatus,
        stHeaders,
        stBody,
        stChunkSize,
        stChunkData,
        stChunkEnd,
        stTrailers,
        stUntilClose
    };

    void FailInvalidUrl();
    void Connect();
    void Send();
    void ReadSome();
    // Reads what the answer holds so far; one reader per state, each false when it needs more
    // bytes or the exchange has ended.
    void Process();
    bool ReadState();
    bool ReadStatusLine();
    bool ReadHeaderLine();
    bool ReadLengthBody();
    bool ReadChunkSize();
    bool ReadChunkData();
    bool ReadChunkEnd();
    bool ReadTrailerLine();
    bool ReadUntilClose();
    bool TakeLine(QByteArray& line, qsizetype most);
    bool TakeHeadLine(QByteArray& line);
    bool AddField(const QByteArray& line, THeaders& fields);
    QByteArray TakeBytes(qint64 most);
    bool HeadersDone();
    bool FollowRedirect();
    bool ReadFraming();
    void Body(const QByteArray& bytes);
    void Disconnected();
    void SocketError();
    void Fail(TError error, const QString& text);
    void Succeed();
    void Finish();
    void CloseSocket();
    void RestartReadTimer();

    std::unique_ptr<QAbstractSocket> FSocket;
    QNetworkProxy FProxy;
    bool FAbsoluteForm = false; // the request goes to an HTTP proxy that fetches it for us
    QByteArray FMethod;
    QUrl FUrl;
    QByteArray FRequestBody;
    THeaders FRequestHeaders;
    int FRedirects = 0;

    TState FState = stIdle;
    bool FRunning = false;
    QByteArray FIn;
    int FStatus = 0;
    THeaders FHeaders;
    THeaders FTrailers;
    qsizetype FHeadBytes = 0; // of the header block being read
    qint64 FContentLength = -1;
    bool FChunked = false;
    bool FHttp10 = false;
    qint64 FChunkLeft = 0;
    qint64 FChunkSum = 0; // announced by the chunks so far
    QByteArray FBody;
    qint64 FReceived = 0;
    TBodySink FBodySink;
    TError FError = heNone;
    QString FErrorString;

    int FReadTimeout = 0;
    int FTotalTimeout = DefaultTotalTimeout;
    qint64 FMaxBodySize = DefaultMaxBodySize;
    QTimer FReadTimer, FTotalTimer;
    QTimer FStartFailure; // Finished() for a request that could not start, after Start()
};
