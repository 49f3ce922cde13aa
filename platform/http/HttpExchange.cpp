#include "platform/http/HttpExchange.h"

#include <QNetworkProxyFactory>
#include <QTcpSocket>

#include <cstring>

#if QT_CONFIG(ssl)
#include <QSslSocket>
#endif

namespace {

// A chunk's size line with its extensions; our servers send none.
constexpr qsizetype MaxChunkLine = 4096;

bool IsTls(const QUrl& url) {
    return url.scheme() == QLatin1String("https");
}

int DefaultPort(const QUrl& url) {
    return IsTls(url) ? 443 : 80;
}

// The proxy for one request: the application's choice, as far as a plain socket can use it.
QNetworkProxy ProxyFor(const QUrl& url) {
    for (const QNetworkProxy& proxy :
         QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url))) {
        switch (proxy.type()) {
        case QNetworkProxy::NoProxy:
        case QNetworkProxy::DefaultProxy:
            return QNetworkProxy(QNetworkProxy::NoProxy);
        case QNetworkProxy::HttpProxy:
        case QNetworkProxy::Socks5Proxy:
            return proxy;
        case QNetworkProxy::HttpCachingProxy:
            if (!IsTls(url))
                return proxy; // it cannot tunnel
            break;
        default:
            break;
        }
    }
    return QNetworkProxy(QNetworkProxy::NoProxy);
}

bool SameOrigin(const QUrl& a, const QUrl& b) {
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(DefaultPort(a)) == b.port(DefaultPort(b));
}

// RFC 9110 token characters: what a field name is made of.
bool IsTokenChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// 1*DIGIT as a length that fits; -1 for anything else (a sign, spaces, a list, no digits).
qint64 ParseLength(QByteArrayView text) {
    if (text.isEmpty() || text.size() > 18)
        return -1;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The one length that every Content-Length field and list element announces: -1 for none,
// -2 when one is invalid or two disagree.
qint64 AnnouncedLength(const THttpExchange::THeaders& headers) {
    qint64 length = -1;
    for (const auto& header : headers) {
        if (header.first.compare("Content-Length", Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray& element : header.second.split(',')) {
            const qint64 value = ParseLength(element.trimmed());
            if (value < 0 || (length >= 0 && value != length))
                return -2;
            length = value;
        }
    }
    return length;
}

// The URL without what never goes on the wire, and without the default port.
QUrl WireUrl(const QUrl& url) {
    QUrl wire = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveFragment);
    if (wire.port() == DefaultPort(url))
        wire.setPort(-1);
    if (wire.path().isEmpty())
        wire.setPath(QStringLiteral("/"));
    return wire;
}

} // namespace

void UseDesktopProxy() {
    QNetworkProxyFactory::setUseSystemConfiguration(true);
}

bool DesktopProxyLogin(const QUrl& url, const QString& proxyHost, QString& user,
                       QString& password) {
    for (const QNetworkProxy& proxy :
         QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url))) {
        if (proxy.hostName().compare(proxyHost, Qt::CaseInsensitive) == 0 &&
            !proxy.user().isEmpty()) {
            user = proxy.user();
            password = proxy.password();
            return true;
        }
    }
    return false;
}

THttpExchange::THttpExchange(QObject* parent) : QObject(parent) {
    FReadTimer.setSingleShot(true);
    FTotalTimer.setSingleShot(true);
    FStartFailure.setSingleShot(true);
    connect(&FStartFailure, &QTimer::timeout, this, &THttpExchange::FailInvalidUrl);
    connect(&FReadTimer, &QTimer::timeout, this,
            [this] { Fail(heTimeout, QStringLiteral("timed out")); });
    connect(&FTotalTimer, &QTimer::timeout, this,
            [this] { Fail(heTimeout, QStringLiteral("timed out")); });
}

THttpExchange::~THttpExchange() {
    CloseSocket();
}

QByteArray THttpExchange::Header(const QByteArray& name) const {
    for (const auto& header : FHeaders)
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    return {};
}

void THttpExchange::Start(const QByteArray& method, const QUrl& url, const QByteArray& body,
                          const THeaders& headers) {
    CloseSocket();
    FReadTimer.stop();
    FTotalTimer.stop();
    FStartFailure.stop();
    FMethod = method;
    FUrl = url;
    FRequestBody = body;
    FRequestHeaders = headers;
    FRedirects = 0;
    FError = heNone;
    FErrorString.clear();
    FRunning = true;
    bool usable = url.isValid() && !url.host().isEmpty() &&
                  (url.scheme() == QLatin1String("http") || IsTls(url));
#if QT_CONFIG(ssl)
    usable = usable && (!IsTls(url) || QSslSocket::supportsSsl());
#else
    usable = usable && !IsTls(url);
#endif
    if (!usable) {
        // Finished() comes after Start() returns, as for every other outcome.
        FStartFailure.start(0);
        return;
    }
    FTotalTimer.start(FTotalTimeout);
    Connect();
}

void THttpExchange::FailInvalidUrl() {
    Fail(heInvalidUrl, QStringLiteral("invalid URL"));
}

void THttpExchange::Abort() {
    Fail(heAborted, QStringLiteral("aborted"));
}

void THttpExchange::Connect() {
    FIn.clear();
    FStatus = 0;
    FHeaders.clear();
    FContentLength = -1;
    FChunked = false;
    FHttp10 = false;
    FChunkLeft = 0;
    FChunkSum = 0;
    FTrailers.clear();
    FBody.clear();
    FReceived = 0;
    const bool tls = IsTls(FUrl);
    FProxy = ProxyFor(FUrl);
    // A plain request through an HTTP proxy goes to the proxy with the whole URL; everything
    // else is a connection to the server, tunnelled through the proxy where there is one.
    FAbsoluteForm = !tls && (FProxy.type() == QNetworkProxy::HttpProxy ||
                             FProxy.type() == QNetworkProxy::HttpCachingProxy);
#if QT_CONFIG(ssl)
    if (tls)
        FSocket = std::make_unique<QSslSocket>();
    else
#endif
        FSocket = std::make_unique<QTcpSocket>();
    FSocket->setProxy(FAbsoluteForm ? QNetworkProxy(QNetworkProxy::NoProxy) : FProxy);

    QAbstractSocket* socket = FSocket.get();
    connect(socket, &QAbstractSocket::readyRead, this, &THttpExchange::ReadSome);
    connect(socket, &QAbstractSocket::bytesWritten, this, &THttpExchange::RestartReadTimer);
    connect(socket, &QAbstractSocket::disconnected, this, &THttpExchange::Disconnected);
    connect(socket, &QAbstractSocket::errorOccurred, this, &THttpExchange::SocketError);
    FState = stConnecting;
    RestartReadTimer();
    const QString host = FAbsoluteForm ? FProxy.hostName() : FUrl.host();
    const quint16 port = FAbsoluteForm ? FProxy.port() : quint16(FUrl.port(DefaultPort(FUrl)));
#if QT_CONFIG(ssl)
    if (tls) {
        auto* ssl = static_cast<QSslSocket*>(socket);
        connect(ssl, &QSslSocket::encrypted, this, &THttpExchange::Send);
        ssl->connectToHostEncrypted(host, port);
        return;
    }
#endif
    connect(socket, &QAbstractSocket::connected, this, &THttpExchange::Send);
    socket->connectToHost(host, port);
}

void THttpExchange::Send() {
    const QUrl wire = WireUrl(FUrl);
    const QByteArray target = FAbsoluteForm
                                  ? wire.toEncoded()
                                  : wire.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
    QByteArray head = FMethod + ' ' + target +
                      " HTTP/1.1\r\nHost: " + wire.authority(QUrl::FullyEncoded).toUtf8() + "\r\n";
    for (const auto& header : FRequestHeaders)
        head += header.first + ": " + header.second + "\r\n";
    if (!FRequestBody.isEmpty() || FMethod == "POST" || FMethod == "PUT")
        head += "Content-Length: " + QByteArray::number(FRequestBody.size()) + "\r\n";
    if (FAbsoluteForm && !FProxy.user().isEmpty())
        head += "Proxy-Authorization: Basic " +
                (FProxy.user() + u':' + FProxy.password()).toUtf8().toBase64() + "\r\n";
    // One request per connection: the server may close it once the answer is out.
    head += "Connection: close\r\n\r\n";
    FState = stStatus;
    RestartReadTimer();
    FSocket->write(head + FRequestBody);
}

void THttpExchange::RestartReadTimer() {
    if (FRunning && FReadTimeout > 0)
        FReadTimer.start(FReadTimeout);
}

void THttpExchange::ReadSome() {
    if (!FSocket || !FRunning)
        return;
    const QByteArray bytes = FSocket->readAll();
    if (bytes.isEmpty())
        return;
    RestartReadTimer();
    if (FState == stConnecting) {
        Fail(heProtocol, QStringLiteral("the server spoke before the request"));
        return;
    }
    FIn += bytes;
    Process();
}

void THttpExchange::Process() {
    while (FRunning && !FIn.isEmpty() && ReadState()) {
    }
}

bool THttpExchange::ReadState() {
    switch (FState) {
    case stStatus:
        return ReadStatusLine();
    case stHeaders:
        return ReadHeaderLine();
    case stBody:
        return ReadLengthBody();
    case stChunkSize:
        return ReadChunkSize();
    case stChunkData:
        return ReadChunkData();
    case stChunkEnd:
        return ReadChunkEnd();
    case stTrailers:
        return ReadTrailerLine();
    case stUntilClose:
        return ReadUntilClose();
    case stIdle:
    case stConnecting:
        break;
    }
    return false;
}

// A line of at most `most` bytes, ended by CRLF or (leniently, RFC 9112 2.2) by a bare LF.
bool THttpExchange::TakeLine(QByteArray& line, qsizetype most) {
    const qsizetype end = FIn.indexOf('\n');
    if (end < 0 ? FIn.size() > most : end > most) {
        Fail(heProtocol, QStringLiteral("the answer's header is too large"));
        return false;
    }
    if (end < 0)
        return false;
    line = FIn.left(end);
    FIn.remove(0, end + 1);
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.contains('\r') || line.contains('\0')) {
        Fail(heProtocol, QStringLiteral("a control character in the answer's header"));
        return false;
    }
    return true;
}

// A line of the header block or the trailers, counted against the block's limits.
bool THttpExchange::TakeHeadLine(QByteArray& line) {
    if (!TakeLine(line, MaxHeaderBytes - FHeadBytes))
        return false;
    FHeadBytes += line.size() + 2;
    return true;
}

// field-line = field-name ":" OWS field-value OWS, the name a token right before the colon.
// A folded line (obs-fold) is refused, not joined.
bool THttpExchange::AddField(const QByteArray& line, THeaders& fields) {
    const qsizetype colon = line.indexOf(':');
    bool valid = colon > 0 && fields.size() < MaxHeaderCount;
    for (qsizetype i = 0; valid && i < colon; ++i)
        valid = IsTokenChar(line[i]);
    if (!valid) {
        Fail(heProtocol, fields.size() < MaxHeaderCount
                             ? QStringLiteral("a broken header line")
                             : QStringLiteral("the answer has too many header lines"));
        return false;
    }
    fields.append({line.left(colon), line.mid(colon + 1).trimmed()});
    return true;
}

QByteArray THttpExchange::TakeBytes(qint64 most) {
    const qint64 take = qMin(qint64(FIn.size()), most);
    QByteArray part = FIn.left(take);
    FIn.remove(0, take);
    return part;
}

// status-line = HTTP-version SP 3DIGIT SP [reason-phrase]; a line ending right after the code
// is taken too, as servers send it.
bool THttpExchange::ReadStatusLine() {
    FHeadBytes = 0;
    QByteArray line;
    if (!TakeHeadLine(line))
        return false;
    const bool shaped = (line.startsWith("HTTP/1.1 ") || line.startsWith("HTTP/1.0 ")) &&
                        line.size() >= 12 && (line.size() == 12 || line[12] == ' ') &&
                        line[9] >= '1' && line[9] <= '5' && line[10] >= '0' && line[10] <= '9' &&
                        line[11] >= '0' && line[11] <= '9';
    if (!shaped) {
        FStatus = 0;
        Fail(heProtocol, QStringLiteral("the answer is no HTTP"));
        return false;
    }
    FStatus = line.mid(9, 3).toInt();
    FHttp10 = line[7] == '0';
    FHeaders.clear();
    FState = stHeaders;
    return true;
}

bool THttpExchange::ReadHeaderLine() {
    QByteArray line;
    if (!TakeHeadLine(line))
        return false;
    if (line.isEmpty())
        return HeadersDone();
    return AddField(line, FHeaders);
}

bool THttpExchange::ReadLengthBody() {
    // Bytes past the announced length are no part of the body.
    Body(TakeBytes(FContentLength - FReceived));
    if (FRunning && FReceived == FContentLength)
        Succeed();
    return FRunning;
}

// chunk-size = 1*HEXDIG, then BWS and the extensions after ';' (ignored). No sign, no "0x",
// nothing before the digits.
bool THttpExchange::ReadChunkSize() {
    QByteArray line;
    if (!TakeLine(line, MaxChunkLine))
        return false;
    qsizetype digits = 0;
    while (digits < line.size() && IsHexDigit(line[digits]))
        ++digits;
    qsizetype rest = digits;
    while (rest < line.size() && (line[rest] == ' ' || line[rest] == '\t'))
        ++rest;
    QByteArrayView hex = QByteArrayView(line).first(digits);
    while (hex.size() > 1 && hex.front() == '0')
        hex = hex.sliced(1);
    bool ok = digits > 0 && (rest == line.size() || line[rest] == ';') && hex.size() <= 15;
    const qint64 size = ok ? QByteArray(hex.data(), hex.size()).toLongLong(&ok, 16) : -1;
    if (!ok || size < 0) {
        Fail(heProtocol, QStringLiteral("a broken chunk"));
        return false;
    }
    // The chunks announce their sizes: one that would outgrow the limit ends it at once.
    if (size > FMaxBodySize - FChunkSum) {
        Fail(heTooLarge, QStringLiteral("response too large"));
        return false;
    }
    FChunkSum += size;
    FChunkLeft = size;
    if (size == 0) {
        FHeadBytes = 0;
        FTrailers.clear();
        FState = stTrailers;
    } else {
        FState = stChunkData;
    }
    return true;
}

bool THttpExchange::ReadChunkData() {
    const QByteArray part = TakeBytes(FChunkLeft);
    if ((FChunkLeft -= part.size()) == 0)
        FState = stChunkEnd;
    Body(part);
    return FRunning;
}

// The line break right after a chunk's data, and nothing else.
bool THttpExchange::ReadChunkEnd() {
    if (FIn == "\r")
        return false;
    const qsizetype lineBreak = FIn.startsWith("\r\n") ? 2 : FIn.startsWith('\n') ? 1 : 0;
    if (lineBreak == 0) {
        Fail(heProtocol, QStringLiteral("a broken chunk"));
        return false;
    }
    FIn.remove(0, lineBreak);
    FState = stChunkSize;
    return true;
}

// The trailer section: field lines under the header block's limits, then a blank line.
bool THttpExchange::ReadTrailerLine() {
    QByteArray line;
    if (!TakeHeadLine(line))
        return false;
    if (line.isEmpty()) {
        Succeed();
        return false;
    }
    return AddField(line, FTrailers);
}

bool THttpExchange::ReadUntilClose() {
    Body(TakeBytes(FIn.size()));
    return FRunning;
}

bool THttpExchange::HeadersDone() {
    if (FStatus < 200) {
        // An interim answer: the real one follows. We ask for no protocol switch.
        if (FStatus == 101) {
            Fail(heProtocol, QStringLiteral("the server switched protocols"));
            return false;
        }
        FState = stStatus;
        return true;
    }
    if (FollowRedirect())
        return false;
    if (!ReadFraming())
        return false;
    emit MetaDataChanged();
    if (!FRunning)
        return false;
    if (FContentLength > FMaxBodySize) {
        Fail(heTooLarge, QStringLiteral("response too large"));
        return false;
    }
    if (FStatus == 204 || FStatus == 304 || FMethod == "HEAD" || FContentLength == 0) {
        Succeed();
        return false;
    }
    FState = FChunked ? stChunkSize : FContentLength > 0 ? stBody : stUntilClose;
    return true;
}

// A redirection to follow: true when a new request has started.
bool THttpExchange::FollowRedirect() {
    const bool redirect =
        FStatus == 301 || FStatus == 302 || FStatus == 303 || FStatus == 307 || FStatus == 308;
    const QByteArray location = Header("Location");
    if (!redirect || location.isEmpty() || FRedirects >= MaxRedirects)
        return false;
    const QUrl next = FUrl.resolved(QUrl::fromEncoded(location));
    const bool allowed = (next.scheme() == QLatin1String("http") && !IsTls(FUrl)) || IsTls(next);
    if (!allowed || !next.isValid() || next.host().isEmpty())
        return false;
    const bool sameOrigin = SameOrigin(FUrl, next);
    const bool keepsMethod = FStatus == 307 || FStatus == 308;
    // Our own POSTs carry what only their own service may see: they stay there.
    if (keepsMethod && FMethod == "POST" && !sameOrigin)
        return false;
    // A new request to the new address; a form's body does not follow a 303 (or, as browsers
    // do, a 301 or 302).
    if (FStatus == 303 || ((FStatus == 301 || FStatus == 302) && FMethod == "POST")) {
        FMethod = "GET";
        FRequestBody.clear();
        for (qsizetype i = FRequestHeaders.size() - 1; i >= 0; --i)
            if (FRequestHeaders[i].first.compare("Content-Type", Qt::CaseInsensitive) == 0)
                FRequestHeaders.removeAt(i);
    }
    if (!sameOrigin) {
        FRequestBody.clear();
        FRequestHeaders.clear();
    }
    ++FRedirects;
    CloseSocket();
    FUrl = next;
    Connect();
    return true;
}

// How the body is framed (RFC 9112 6.3): chunked as the one and only transfer coding, else one
// valid Content-Length, else the body ends with the connection. False when it failed.
bool THttpExchange::ReadFraming() {
    QList<QByteArray> codings;
    for (const auto& header : FHeaders)
        if (header.first.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0)
            for (const QByteArray& coding : header.second.split(','))
                codings.append(coding.trimmed().toLower());
    const qint64 length = AnnouncedLength(FHeaders);
    const bool noBody = FStatus == 204 || FStatus == 304 || FMethod == "HEAD";
    // We ask for no coding: chunked alone is what a server may send, and never with a length
    // or in an HTTP/1.0 answer.
    FChunked = !codings.isEmpty();
    if (FChunked && (codings != QList<QByteArray>{"chunked"} || length != -1 || FHttp10)) {
        Fail(heProtocol, QStringLiteral("the answer's transfer coding is not chunked alone"));
        return false;
    }
    if (length == -2) {
        Fail(heProtocol, QStringLiteral("the answer's length is invalid"));
        return false;
    }
    FContentLength = FChunked || noBody ? -1 : length;
    if (noBody)
        FChunked = false;
    FChunkSum = 0;
    return true;
}

void THttpExchange::Body(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return;
    FReceived += bytes.size();
    if (FReceived > FMaxBodySize) {
        Fail(heTooLarge, QStringLiteral("response too large"));
        return;
    }
    if (!FBodySink) {
        FBody += bytes;
    } else if (!FBodySink(bytes)) {
        Fail(heAborted, QStringLiteral("the body's receiver refused it"));
        return;
    }
    emit DownloadProgress(FReceived, FContentLength);
}

void THttpExchange::Disconnected() {
    if (!FRunning)
        return;
    ReadSome(); // what came with the close
    if (!FRunning)
        return;
    if (FState == stUntilClose)
        Succeed(); // the body ends with the connection
    else
        Fail(heConnection, QStringLiteral("connection closed before the answer was complete"));
}

void THttpExchange::SocketError() {
    if (!FRunning || !FSocket)
        return;
    if (FSocket->error() == QAbstractSocket::RemoteHostClosedError) {
        Disconnected();
        return;
    }
    Fail(heConnection, FSocket->errorString());
}

void THttpExchange::Fail(TError error, const QString& text) {
    if (!FRunning)
        return;
    FError = error;
    FErrorString = text;
    Finish();
}

void THttpExchange::Succeed() {
    Finish();
}

void THttpExchange::Finish() {
    FRunning = false;
    FState = stIdle;
    FReadTimer.stop();
    FTotalTimer.stop();
    FStartFailure.stop();
    CloseSocket();
    emit Finished();
}

void THttpExchange::CloseSocket() {
    if (!FSocket)
        return;
    FSocket->disconnect(this);
    FSocket->abort();
    // We may be inside one of the socket's own signals.
    FSocket.release()->deleteLater();
}
