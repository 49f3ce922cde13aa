#pragma once

// An HTTP proxy for tests that records every request passing through it. It knows names of its
// own (which nothing else on the machine resolves) and sends their requests on to 127.0.0.1 at
// the same port; any other target gets 502. One request per client connection: the answer is
// piped back until the server closes, then the client's connection closes too. It runs on the
// test's own thread.

#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

class TRecordingProxy : public QObject {
public:
    struct TPassed {
        QByteArray Method;
        QUrl Url; // as the client asked for it
    };

    explicit TRecordingProxy(QStringList names) : FNames(std::move(names)) {
        FServer.listen(QHostAddress::LocalHost, 0);
        connect(&FServer, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* client = FServer.nextPendingConnection()) {
                client->setParent(this);
                connect(client, &QTcpSocket::readyRead, this, [this, client] { Read(client); });
                connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
                connect(client, &QObject::destroyed, this,
                        [this, client] { FBuffers.remove(client); });
            }
        });
    }

    // When set ("user:password"), a request without that Basic login gets 407 and passes not.
    QByteArray RequiredLogin;
    int Refused = 0; // the 407 answers

    quint16 Port() const { return FServer.serverPort(); }
    QString Url() const { return QStringLiteral("http://127.0.0.1:%1").arg(Port()); }

    QList<TPassed> Passed;

    // The requests for a path (and query, when it has one) that begins with the text given.
    QList<TPassed> PassedFor(const QString& pathStart) const {
        QList<TPassed> result;
        for (const TPassed& passed : Passed)
            if (passed.Url.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority)
                    .startsWith(pathStart))
                result << passed;
        return result;
    }

private:
    void Read(QTcpSocket* client) {
        if (client->property("piping").toBool())
            return; // a second request on the same connection: the client sends it again
        QByteArray& buffer = FBuffers[client];
        buffer += client->readAll();
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        QList<QByteArray> lines = buffer.left(headEnd).split('\n');
        for (QByteArray& line : lines)
            line = line.trimmed();
        const QList<QByteArray> requestLine = lines.value(0).split(' ');
        qint64 length = 0;
        for (const QByteArray& line : lines)
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        if (buffer.size() < headEnd + 4 + length)
            return; // the body is still coming
        const QByteArray body = buffer.mid(headEnd + 4, length);
        FBuffers.remove(client);

        const QByteArray method = requestLine.value(0);
        const QUrl url = QUrl::fromEncoded(requestLine.value(1));
        if (!RequiredLogin.isEmpty()) {
            QByteArray login;
            for (const QByteArray& line : lines)
                if (line.toLower().startsWith("proxy-authorization:"))
                    login = line.mid(20).trimmed();
            if (login != "Basic " + RequiredLogin.toBase64()) {
                ++Refused;
                client->write("HTTP/1.1 407 Proxy Authentication Required\r\n"
                              "Proxy-Authenticate: Basic realm=\"school\"\r\n"
                              "Content-Length: 0\r\nConnection: close\r\n\r\n");
                client->disconnectFromHost();
                return;
            }
        }
        Passed << TPassed{method, url};
        if (method == "CONNECT" || url.scheme() != QLatin1String("http") ||
            !FNames.contains(url.host())) {
            client->write(
                "HTTP/1.1 502 Not Here\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            client->disconnectFromHost();
            return;
        }

        // On to the service in origin form, without what was meant for us.
        QByteArray head = method + ' ' + url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority) +
                          " HTTP/1.1\r\n";
        for (const QByteArray& line : lines.mid(1)) {
            const QByteArray name = line.left(line.indexOf(':')).toLower();
            if (name.startsWith("proxy-") || name == "connection" || name == "keep-alive")
                continue;
            head += line + "\r\n";
        }
        head += "Connection: close\r\n\r\n";
        client->setProperty("piping", true);
        auto* server = new QTcpSocket(client);
        QPointer<QTcpSocket> to(client);
        connect(server, &QTcpSocket::connected, server,
                [server, head, body] { server->write(head + body); });
        connect(server, &QTcpSocket::readyRead, server, [server, to] {
            if (to)
                to->write(server->readAll());
        });
        connect(server, &QTcpSocket::disconnected, server, [server, to] {
            if (to) {
                to->write(server->readAll());
                to->disconnectFromHost();
            }
            server->deleteLater();
        });
        connect(server, &QTcpSocket::errorOccurred, server, [to](auto error) {
            if (error != QAbstractSocket::RemoteHostClosedError && to)
                to->disconnectFromHost();
        });
        server->connectToHost(QHostAddress::LocalHost, quint16(url.port(80)));
    }

    QStringList FNames;
    QTcpServer FServer;
    QHash<QTcpSocket*, QByteArray> FBuffers;
};
