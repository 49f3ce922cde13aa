// Any answer a server may send: the exchange ends, without a crash or a leak, and what it reports
// keeps its rules. A local server answers every connection with the input (after its first
// byte), in two writes split where that first byte says, and closes. Every address but a
// loopback one goes to that same server as the proxy, so a redirection never leaves the machine
// nor waits for a name lookup.
#include "platform/qt/HttpExchange.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkProxyFactory>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

constexpr qint64 BodyLimit = 64 * 1024;

// Answers each request head with First, then Second once First is out, then closes.
class TAnswerServer : public QObject {
public:
    TAnswerServer() {
        if (!FServer.listen(QHostAddress::LocalHost, 0))
            std::abort();
        connect(&FServer, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = FServer.nextPendingConnection())
                Serve(socket);
        });
    }
    quint16 Port() const { return FServer.serverPort(); }

    QByteArray First, Second;
    // The connections of one run, dropped at its end.
    std::unique_ptr<QObject> Connections = std::make_unique<QObject>();

private:
    void Serve(QTcpSocket* socket) {
        socket->setParent(Connections.get());
        auto head = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
            if (head->contains("\r\n\r\n"))
                return;
            *head += socket->readAll();
            if (!head->contains("\r\n\r\n"))
                return;
            socket->write(First);
            if (Second.isEmpty()) {
                socket->disconnectFromHost();
                return;
            }
            // The rest in a write of its own, once the first part has gone.
            auto* once = new QObject(socket);
            connect(socket, &QTcpSocket::bytesWritten, once, [this, socket, once] {
                delete once;
                socket->write(Second);
                socket->disconnectFromHost();
            });
        });
    }

    QTcpServer FServer;
};

// Loopback addresses directly, everything else through the answer server.
class TLocalProxyFactory : public QNetworkProxyFactory {
public:
    explicit TLocalProxyFactory(quint16 port) : FPort(port) {}
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
        if (QHostAddress(query.peerHostName()).isLoopback())
            return {QNetworkProxy(QNetworkProxy::NoProxy)};
        return {QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), FPort)};
    }

private:
    quint16 FPort;
};

TAnswerServer& Server() {
    static int argc = 1;
    static char name[] = "fuzz_http_exchange";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);
    static auto* server = new TAnswerServer;
    // Qt owns the factory once it is set.
    static auto* factory = new TLocalProxyFactory(server->Port());
    static const bool proxied = (QNetworkProxyFactory::setApplicationProxyFactory(factory), true);
    (void)app;
    (void)proxied;
    return *server;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    TAnswerServer& server = Server();
    const QByteArray answer =
        Size == 0 ? QByteArray()
                  : QByteArray(reinterpret_cast<const char*>(Data) + 1, qsizetype(Size - 1));
    const qsizetype split = Size == 0 ? 0 : answer.size() * Data[0] / 255;
    server.First = answer.left(split);
    server.Second = answer.mid(split);

    THttpExchange exchange;
    exchange.SetReadTimeout(200);
    exchange.SetTotalTimeout(2000);
    exchange.SetMaxBodySize(BodyLimit);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&exchange, &THttpExchange::Finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    exchange.Start("GET", QUrl(QStringLiteral("http://127.0.0.1:%1/start").arg(server.Port())));
    if (!finished)
        loop.exec();

    const THttpExchange::TError error = exchange.Error();
    const QByteArray& body = exchange.Body();
    if (!finished || exchange.IsRunning())
        std::abort();
    // Our address is valid, a redirection is only followed to a valid one, nobody aborts.
    if (error == THttpExchange::heInvalidUrl || error == THttpExchange::heAborted)
        std::abort();
    // The body is never more than the server sent.
    if (body.size() > answer.size())
        std::abort();
    if (error == THttpExchange::heNone) {
        const int status = exchange.Status();
        // An interim answer is never the final one.
        if (status < 200 || status > 999 || body.size() > BodyLimit ||
            exchange.ContentLength() > BodyLimit)
            std::abort();
        // An announced body comes whole; 204 and 304 carry none, whatever they announce.
        if (exchange.ContentLength() >= 0 && status != 204 && status != 304 &&
            body.size() != exchange.ContentLength())
            std::abort();
        if (!exchange.ErrorString().isEmpty())
            std::abort();
    } else if (exchange.ErrorString().isEmpty()) {
        std::abort();
    }
    const QString scheme = exchange.Url().scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        std::abort();

    // The sockets both ends let go of.
    server.Connections = std::make_unique<QObject>();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
