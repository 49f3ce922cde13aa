#include "platform/qt/HttpExchange.h"

#include <QNetworkProxyFactory>
#include <QTcpSocket>

#if QT_CONFIG(ssl)
#include <QSslSocket>
#endif

namespace {

constexpr int MaxRedirects = 20;
// A status line or a header longer than this is no answer of an HTTP server.
constexpr qsizetype MaxLine = 64 * 1024;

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
    if (FTotalTimeout > 0)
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
    FChunkLeft = 0;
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

bool THttpExchange::TakeLine(QByteArray& line) {
    const qsizetype end = FIn.indexOf('\n');
    if (end < 0) {
        if (FIn.size() > MaxLine)
            Fail(heProtocol, QStringLiteral("an endless header line"));
        return false;
    }
    line = FIn.left(end);
    FIn.remove(0, end + 1);
    if (line.endsWith('\r'))
        line.chop(1);
    return true;
}

QByteArray THttpExchange::TakeBytes(qint64 most) {
    const qint64 take = qMin(qint64(FIn.size()), most);
    const QByteArray part = FIn.left(take);
    FIn.remove(0, take);
    return part;
}

bool THttpExchange::ReadStatusLine() {
    QByteArray line;
    if (!TakeLine(line))
        return false;
    bool ok = false;
    FStatus = line.startsWith("HTTP/1.") && line.size() >= 12 && line[8] == ' '
                  ? line.mid(9, 3).toInt(&ok)
                  : 0;
    if (!ok || FStatus < 100) {
        FStatus = 0;
        Fail(heProtocol, QStringLiteral("the answer is no HTTP"));
        return false;
    }
    FHeaders.clear();
    FState = stHeaders;
    return true;
}

bool THttpExchange::ReadHeaderLine() {
    QByteArray line;
    if (!TakeLine(line))
        return false;
    if (line.isEmpty())
        return HeadersDone();
    const qsizetype colon = line.indexOf(':');
    if (colon > 0)
        FHeaders.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    return true;
}

bool THttpExchange::ReadLengthBody() {
    Body(TakeBytes(FContentLength - FReceived));
    if (FRunning && FReceived == FContentLength)
        Succeed();
    return FRunning;
}

bool THttpExchange::ReadChunkSize() {
    QByteArray line;
    if (!TakeLine(line))
        return false;
    const qsizetype semicolon = line.indexOf(';');
    bool ok = false;
    const qint64 size =
        (semicolon < 0 ? line : line.left(semicolon)).trimmed().toLongLong(&ok, 16);
    if (!ok || size < 0) {
        Fail(heProtocol, QStringLiteral("a broken chunk"));
        return false;
    }
    FChunkLeft = size;
    FState = size == 0 ? stTrailers : stChunkData;
    return true;
}

bool THttpExchange::ReadChunkData() {
    const QByteArray part = TakeBytes(FChunkLeft);
    if ((FChunkLeft -= part.size()) == 0)
        FState = stChunkEnd;
    Body(part);
    return FRunning;
}

bool THttpExchange::ReadChunkEnd() {
    QByteArray line;
    if (!TakeLine(line))
        return false;
    FState = stChunkSize;
    return true;
}

bool THttpExchange::ReadTrailerLine() {
    QByteArray line;
    if (!TakeLine(line))
        return false;
    if (line.isEmpty())
        Succeed();
    return FRunning;
}

bool THttpExchange::ReadUntilClose() {
    Body(TakeBytes(FIn.size()));
    return FRunning;
}

bool THttpExchange::HeadersDone() {
    if (FStatus < 200) { // an interim answer: the real one follows
        FState = stStatus;
        return true;
    }
    const QByteArray location = Header("Location");
    const bool redirect =
        FStatus == 301 || FStatus == 302 || FStatus == 303 || FStatus == 307 || FStatus == 308;
    if (redirect && !location.isEmpty() && FRedirects < MaxRedirects) {
        const QUrl next = FUrl.resolved(QUrl::fromEncoded(location));
        const bool allowed =
            (next.scheme() == QLatin1String("http") && !IsTls(FUrl)) || IsTls(next);
        if (allowed && next.isValid() && !next.host().isEmpty()) {
            // A new request to the new address; a form's body does not follow a 303 (or, as
            // browsers do, a 301 or 302).
            if (FStatus == 303 || ((FStatus == 301 || FStatus == 302) && FMethod == "POST")) {
                FMethod = "GET";
                FRequestBody.clear();
                for (qsizetype i = FRequestHeaders.size() - 1; i >= 0; --i)
                    if (FRequestHeaders[i].first.compare("Content-Type", Qt::CaseInsensitive) == 0)
                        FRequestHeaders.removeAt(i);
            }
            ++FRedirects;
            CloseSocket();
            FUrl = next;
            Connect();
            return false;
        }
    }

    const bool chunked = Header("Transfer-Encoding").toLower().contains("chunked");
    bool ok = false;
    const qint64 length = Header("Content-Length").toLongLong(&ok);
    FContentLength = !chunked && ok && length >= 0 ? length : -1;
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
    FState = chunked ? stChunkSize : FContentLength > 0 ? stBody : stUntilClose;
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
