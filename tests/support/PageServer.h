#pragma once

// A small HTTP server for the browser's tests: answers each path with the head and body it was
// given, or only the first bytes of the body before it ends the connection (or stalls).
// Unknown paths get 404. It runs on the test's own thread.

#include <QHash>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

class TPageServer : public QObject {
public:
    struct TAnswer {
        QByteArray ContentType = "text/html; charset=utf-8";
        QList<QPair<QByteArray, QByteArray>> Headers;
        QByteArray Body;
        qsizetype CutAfter = -1; // send this many body bytes, then end the connection
        bool Stall = false;      // after CutAfter bytes keep the connection open, sending nothing
    };

    TPageServer() {
        FServer.listen(QHostAddress::LocalHost, 0);
        connect(&FServer, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = FServer.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Read(socket); });
            }
        });
    }

    QString Url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(FServer.serverPort()).arg(path);
    }
    void Route(const QByteArray& path, const TAnswer& answer) { FRoutes.insert(path, answer); }
    // The paths asked for, in order.
    QList<QByteArray> Asked;

private:
    void Read(QTcpSocket* socket) {
        QByteArray& buffer = FBuffers[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n"))
            return;
        const QByteArray path = buffer.split(' ').value(1).split('?').value(0);
        FBuffers.remove(socket);
        Asked << path;
        const auto it = FRoutes.constFind(path);
        if (it == FRoutes.cend()) {
            socket->write(
                "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: " + it->ContentType + "\r\n";
        for (const auto& [name, value] : it->Headers)
            head += name + ": " + value + "\r\n";
        head += "Content-Length: " + QByteArray::number(it->Body.size()) +
                "\r\nConnection: close\r\n\r\n";
        if (it->CutAfter >= 0) {
            socket->write(head + it->Body.left(it->CutAfter));
            if (it->Stall)
                return;
            // What was sent goes out, then the connection ends short of the length it gave.
            socket->disconnectFromHost();
            return;
        }
        socket->write(head + it->Body);
        socket->disconnectFromHost();
    }

    QTcpServer FServer;
    QHash<QTcpSocket*, QByteArray> FBuffers;
    QHash<QByteArray, TAnswer> FRoutes;
};
