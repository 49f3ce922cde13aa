#pragma once

// A tiny HTTP server for tests: records each request exactly as it arrived (request line and
// headers, and the body bytes after them) and answers as told, with a delay, an error status, a
// dropped connection, a body cut short, or raw bytes sent in pieces over time; or, once paths
// are routed, each path with its own answer (a page and the files it links to). It runs on the
// test's own thread; the client's local event loop drives it.

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

class TRawHttpServer : public QObject {
public:
    struct TAnswer {
        int Status = 200;
        QByteArray Body;
        QByteArray ContentType = "text/html";
        QList<QPair<QByteArray, QByteArray>> Headers; // more header lines
        int DelayMs = 0;                              // before the answer starts
        bool Drop = false;                            // close the connection instead of answering
        bool NoLength = false; // no Content-Length: the body ends with the connection
        QByteArray Raw;        // when set, exactly these bytes are the answer
        // When set, the answer is these bytes, one piece every PieceMs, then the close; with
        // RepeatLast the last piece comes again and again until the client lets go.
        QList<QByteArray> Pieces;
        int PieceMs = 0;
        bool RepeatLast = false;
        // When set, only this many bytes of the body are sent, then the connection ends short
        // of the length it gave; with Stall it stays open instead, sending nothing.
        qsizetype CutAfter = -1;
        bool Stall = false;
    };

    TRawHttpServer() {
        FServer.listen(QHostAddress::LocalHost, 0);
        connect(&FServer, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = FServer.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Read(socket); });
            }
        });
    }

    quint16 Port() const { return FServer.serverPort(); }
    QString Host() const { return QStringLiteral("127.0.0.1:%1").arg(Port()); }
    QString Url(const QString& path) const { return QStringLiteral("http://") + Host() + path; }

    // Answers a path (the query aside) with its own answer from now on; once any path is
    // routed, a path without a route gets 404 and Answer and NextAnswers go unused.
    void Route(const QByteArray& path, const TAnswer& answer) { FRoutes.insert(path, answer); }

    TAnswer Answer;
    // Answers for the next requests, one each, before Answer is used.
    QList<TAnswer> NextAnswers;
    QList<QByteArray> Requests; // each request's head, through the blank line
    QList<QByteArray> Bodies;   // what came after each request's head

    // The request line of the i-th request ("GET /path?query HTTP/1.1").
    QByteArray RequestLine(int i) const { return Requests.value(i).split('\r').value(0); }
    // A header of the i-th request, by exact name.
    QByteArray Header(int i, const QByteArray& name) const {
        for (const QByteArray& line : Requests.value(i).split('\n')) {
            const QByteArray l = line.trimmed();
            if (l.startsWith(name + ':'))
                return l.mid(name.size() + 1).trimmed();
        }
        return {};
    }

private:
    void Read(QTcpSocket* socket) {
        if (FRequestOf.contains(socket)) {
            Bodies[FRequestOf[socket]] += socket->readAll();
            return;
        }
        QByteArray& buffer = FBuffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        FRequestOf.insert(socket, Requests.size());
        Requests << buffer.left(end + 4);
        Bodies << buffer.mid(end + 4);
        FBuffers.remove(socket);
        const TAnswer answer = AnswerFor(Requests.last());
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(answer.DelayMs, this, [this, guard, answer] {
            if (!guard)
                return;
            if (answer.Drop) {
                guard->abort();
                return;
            }
            if (!answer.Pieces.isEmpty()) {
                SendPieces(guard, answer, 0);
                return;
            }
            if (!answer.Raw.isEmpty()) {
                guard->write(answer.Raw);
                guard->disconnectFromHost();
                return;
            }
            QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.Status) + " Status\r\n";
            head += "Content-Type: " + answer.ContentType + "\r\n";
            for (const auto& [name, value] : answer.Headers)
                head += name + ": " + value + "\r\n";
            if (!answer.NoLength)
                head += "Content-Length: " + QByteArray::number(answer.Body.size()) + "\r\n";
            head += "Connection: close\r\n\r\n";
            guard->write(head +
                         (answer.CutAfter >= 0 ? answer.Body.left(answer.CutAfter) : answer.Body));
            if (answer.CutAfter >= 0 && answer.Stall)
                return;
            guard->disconnectFromHost();
        });
    }

    TAnswer AnswerFor(const QByteArray& request) {
        if (FRoutes.isEmpty())
            return NextAnswers.isEmpty() ? Answer : NextAnswers.takeFirst();
        const QByteArray path = request.split(' ').value(1).split('?').value(0);
        if (const auto it = FRoutes.constFind(path); it != FRoutes.cend())
            return *it;
        TAnswer missing;
        missing.Status = 404;
        return missing;
    }

    void SendPieces(QPointer<QTcpSocket> socket, const TAnswer& answer, qsizetype next) {
        if (!socket || socket->state() != QAbstractSocket::ConnectedState)
            return;
        if (next >= answer.Pieces.size() && !answer.RepeatLast) {
            socket->disconnectFromHost();
            return;
        }
        socket->write(answer.Pieces[qMin(next, answer.Pieces.size() - 1)]);
        QTimer::singleShot(answer.PieceMs, this,
                           [this, socket, answer, next] { SendPieces(socket, answer, next + 1); });
    }

    QTcpServer FServer;
    QHash<QTcpSocket*, QByteArray> FBuffers;
    QHash<QTcpSocket*, int> FRequestOf;
    QHash<QByteArray, TAnswer> FRoutes;
};
