// Any answer a server may send: the exchange ends, without a crash or a leak, within its deadline
// and its memory limits, and a body it reports as whole is exactly what the answer frames: the
// announced length, the sum of the chunks, or all up to the close. A local server answers every
// connection with the input (after its first byte), in two writes split where that first byte says,
// and closes. Every address but a loopback one goes to that same server as the proxy, so a
// redirection never leaves the machine nor waits for a name lookup.
#include "platform/http/HttpExchange.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkProxyFactory>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr qint64 BodyLimit = 64 * 1024;
constexpr int TotalTimeout = 2000; // ms
// What a loaded machine may add to the deadline before the exchange notices it.
constexpr int TimerSlack = 2000; // ms

// The answer as RFC 9112 frames it, read independently of the exchange: where the final
// answer's body starts and what its status is. Lines end with LF, a CR before it dropped.
class TReference {
public:
    explicit TReference(const QByteArray& answer) : FIn(answer) {}

    bool Line(QByteArray& line) {
        const qsizetype end = FIn.indexOf('\n', FAt);
        if (end < 0)
            return false;
        line = FIn.mid(FAt, end - FAt);
        if (line.endsWith('\r'))
            line.chop(1);
        FAt = end + 1;
        return true;
    }

    // Skips interim answers; false when no final head is there.
    bool FinalHead(int& status) {
        for (;;) {
            QByteArray line;
            if (!Line(line) || line.size() < 12 ||
                !(line.startsWith("HTTP/1.1 ") || line.startsWith("HTTP/1.0 ")) ||
                (line.size() > 12 && line[12] != ' '))
                return false;
            bool ok = false;
            status = line.mid(9, 3).toInt(&ok);
            if (!ok || status < 100 || status > 599 || !std::isdigit(uchar(line[9])))
                return false;
            do {
                if (!Line(line))
                    return false;
            } while (!line.isEmpty());
            if (status >= 200)
                return true;
        }
    }

    // The chunked body from here; false when it is no valid chunked body.
    bool Chunks(QByteArray& body) {
        for (;;) {
            QByteArray line;
            if (!Line(line))
                return false;
            qsizetype digits = 0;
            while (digits < line.size() && std::isxdigit(uchar(line[digits])))
                ++digits;
            const QByteArray rest = line.mid(digits).trimmed();
            if (digits == 0 || (!rest.isEmpty() && !rest.startsWith(';')))
                return false;
            bool ok = false;
            const qint64 size = line.left(digits).toLongLong(&ok, 16);
            if (!ok || size > FIn.size() - FAt)
                return false;
            if (size == 0) {
                do {
                    if (!Line(line))
                        return false;
                } while (!line.isEmpty());
                return true;
            }
            body += FIn.mid(FAt, size);
            FAt += size;
            if (FIn.mid(FAt, 2) == "\r\n")
                FAt += 2;
            else if (FIn.mid(FAt, 1) == "\n")
                FAt += 1;
            else
                return false;
        }
    }

    QByteArray Rest() const { return FIn.mid(FAt); }

private:
    const QByteArray& FIn;
    qsizetype FAt = 0;
};

[[noreturn]] void Finding(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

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
    exchange.SetTotalTimeout(TotalTimeout);
    exchange.SetMaxBodySize(BodyLimit);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&exchange, &THttpExchange::Finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QElapsedTimer clock;
    clock.start();
    exchange.Start("GET", QUrl(QStringLiteral("http://127.0.0.1:%1/start").arg(server.Port())));
    if (!finished)
        loop.exec();
    const qint64 elapsed = clock.elapsed();

    const THttpExchange::TError error = exchange.Error();
    const QByteArray& body = exchange.Body();
    if (!finished || exchange.IsRunning())
        Finding("the exchange did not end");
    // Time: the total deadline holds whatever the server does.
    if (elapsed > TotalTimeout + TimerSlack)
        Finding("the exchange outlived its deadline");
    // Our address is valid, a redirection is only followed to a valid one, nobody aborts.
    if (error == THttpExchange::heInvalidUrl || error == THttpExchange::heAborted)
        Finding("invalid URL or aborted");
    // Memory: the header block and the body stay within their limits, whatever came.
    qsizetype headerBytes = 0;
    for (const auto& header : exchange.Headers())
        headerBytes += header.first.size() + header.second.size() + 2;
    if (exchange.Headers().size() > THttpExchange::MaxHeaderCount ||
        headerBytes > THttpExchange::MaxHeaderBytes)
        Finding("the header block outgrew its limits");
    if (body.size() > BodyLimit || body.size() > answer.size())
        Finding("the body outgrew its limit or the answer");
    if (error == THttpExchange::heNone) {
        // Framing: every connection got the same answer, so the final one is the input.
        TReference reference(answer);
        int status = 0;
        if (!reference.FinalHead(status) || status != exchange.Status())
            Finding("a success without a valid final head");
        if (!exchange.ErrorString().isEmpty())
            Finding("a success with an error text");
        const bool chunked = !exchange.Header("Transfer-Encoding").isEmpty();
        const qint64 length = exchange.ContentLength();
        if (status == 204 || status == 304) {
            if (!body.isEmpty() || length != -1)
                Finding("a body where none may be");
        } else if (chunked) {
            QByteArray chunks;
            if (length != -1 || !reference.Chunks(chunks) || body != chunks)
                Finding("a chunked body that is not the sum of its chunks");
        } else if (length >= 0) {
            if (length > BodyLimit || body != reference.Rest().left(length) ||
                body.size() != length)
                Finding("a body that is not the announced length");
        } else if (body != reference.Rest()) {
            Finding("a body to the close that is not all of it");
        }
    } else if (exchange.ErrorString().isEmpty()) {
        Finding("a failure without a text");
    }
    const QString scheme = exchange.Url().scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        Finding("an address of another scheme");

    // The sockets both ends let go of.
    server.Connections = std::make_unique<QObject>();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
