// The update side of the service for the tests and the demo: the information file, its signature
// and the update files, served from a folder (as tools/update-sign lays it out), with faults.
//
//   GET /virurur/version/<path>   the file <folder>/<path> (up to five path parts), 404 if none
//
// Control endpoints (JSON):
//   GET    /_dev/update/config    the current settings
//   POST   /_dev/update/config    change settings; keys not given stay as they are:
//     "reset": true           back to the defaults first (no folder)
//     "dir": "/path"          the folder to serve
//     "delayMs": n            wait this long before answering
//     "chunkMs": n            send bodies in pieces, one every n ms
//     "chunkBytes": n         the size of those pieces (default 16 KiB)
//     "cutAfter": n           close the connection after n bytes of an update file's body
//                             (-1: never)
//   GET    /_dev/update/requests  what was asked: [{"kind": "info"|"signature"|"file",
//                                  "target": "/virurur/version/...", "msecs": n}, ...]
//   DELETE /_dev/update/requests  forget them (POST does the same)
// Command line: --update-dir <folder> sets "dir".
#include "tools/devservice/DevModule.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace {

constexpr char Prefix[] = "/virurur/version/";
constexpr char InfoName[] = "vstclient.inf";

struct TUpdateConfig {
    QString Dir;
    int DelayMs = 0;
    int ChunkMs = 0;
    int ChunkBytes = 16 * 1024;
    qint64 CutAfter = -1;

    QJsonObject ToJson() const {
        return {{"dir", Dir},
                {"delayMs", DelayMs},
                {"chunkMs", ChunkMs},
                {"chunkBytes", ChunkBytes},
                {"cutAfter", double(CutAfter)}};
    }
    void Apply(const QJsonObject& o) {
        if (o.value("reset").toBool())
            *this = TUpdateConfig();
        if (o.contains("dir"))
            Dir = o.value("dir").toString();
        if (o.contains("delayMs"))
            DelayMs = std::max(0, o.value("delayMs").toInt());
        if (o.contains("chunkMs"))
            ChunkMs = std::max(0, o.value("chunkMs").toInt());
        if (o.contains("chunkBytes"))
            ChunkBytes = std::max(1, o.value("chunkBytes").toInt());
        if (o.contains("cutAfter"))
            CutAfter = qint64(o.value("cutAfter").toDouble(-1));
    }
};

// One answer that goes out in pieces; it owns the responder until the last piece.
struct TSending {
    std::shared_ptr<QHttpServerResponder> Responder;
    QPointer<QTcpSocket> Socket;
    QByteArray Body;
    qsizetype Sent = 0;
    qsizetype ChunkSize = 0;
    qint64 CutAfter = -1;
};

class TUpdateService {
public:
    explicit TUpdateService(TDevContext& context) : FServer(context.Server) { FClock.start(); }

    void Register(const QStringList& arguments) {
        FServer.route("/_dev/update/config",
                      [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                          ConfigEndpoint(FConfig, request, std::move(responder));
                      });
        FServer.route("/_dev/update/requests",
                      [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                          if (request.method() != QHttpServerRequest::Method::Get)
                              FRequests = QJsonArray();
                          responder.write(QJsonDocument(FRequests));
                      });
        // The router's placeholders take one path part each: one route per depth.
        const QString base = QLatin1String(Prefix).chopped(1);
        FServer.route(base + "/<arg>", [this](const QString& a, const QHttpServerRequest& request,
                                              QHttpServerResponder&& responder) {
            Serve({a}, request, std::move(responder));
        });
        FServer.route(base + "/<arg>/<arg>",
                      [this](const QString& a, const QString& b, const QHttpServerRequest& request,
                             QHttpServerResponder&& responder) {
                          Serve({a, b}, request, std::move(responder));
                      });
        FServer.route(base + "/<arg>/<arg>/<arg>",
                      [this](const QString& a, const QString& b, const QString& c,
                             const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                          Serve({a, b, c}, request, std::move(responder));
                      });
        FServer.route(base + "/<arg>/<arg>/<arg>/<arg>",
                      [this](const QString& a, const QString& b, const QString& c, const QString& d,
                             const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                          Serve({a, b, c, d}, request, std::move(responder));
                      });
        const qsizetype at = arguments.indexOf(QStringLiteral("--update-dir"));
        if (at >= 0 && at + 1 < arguments.size())
            FConfig.Dir = arguments[at + 1];
    }

private:
    void Serve(const QStringList& parts, const QHttpServerRequest& /*request*/,
               QHttpServerResponder&& responder) {
        const QString relative = parts.join(u'/');
        const char* kind = relative == QLatin1String(InfoName) ? "info"
                           : relative == QLatin1String(InfoName) + QLatin1String(".minisig")
                               ? "signature"
                               : "file";
        FRequests.append(QJsonObject{{"kind", kind},
                                     {"target", QLatin1String(Prefix) + relative},
                                     {"msecs", double(FClock.elapsed())}});
        QByteArray body;
        bool found = !FConfig.Dir.isEmpty();
        for (const QString& part : parts)
            found = found && !part.isEmpty() && part != QLatin1String("..") &&
                    part != QLatin1String(".") && !part.contains(u'/') && !part.contains(u'\\');
        QFile file(FConfig.Dir + u'/' + relative);
        if (found && QFileInfo(file).isFile() && file.open(QIODevice::ReadOnly))
            body = file.readAll();
        else
            found = false;
        if (!found) {
            responder.write(QByteArray("not found"), "text/plain",
                            QHttpServerResponder::StatusCode::NotFound);
            return;
        }
        auto sending = std::make_shared<TSending>();
        sending->Socket = responder.socket();
        sending->Responder = std::make_shared<QHttpServerResponder>(std::move(responder));
        sending->Body = body;
        sending->ChunkSize = FConfig.ChunkBytes;
        sending->CutAfter = qstrcmp(kind, "file") == 0 ? FConfig.CutAfter : -1;
        const int chunkMs = FConfig.ChunkMs;
        QTimer::singleShot(FConfig.DelayMs, &FServer,
                           [sending, chunkMs, this] { Start(sending, chunkMs); });
    }

    void Start(const std::shared_ptr<TSending>& sending, int chunkMs) {
        if (!sending->Socket || sending->Socket->state() != QAbstractSocket::ConnectedState)
            return;
        QHttpServerResponder& responder = *sending->Responder;
        responder.writeStatusLine(QHttpServerResponder::StatusCode::Ok);
        responder.writeHeader("Content-Type", "application/octet-stream");
        responder.writeHeader("Content-Length", QByteArray::number(sending->Body.size()));
        responder.writeHeader("Cache-Control", "no-cache");
        if (chunkMs <= 0 && sending->CutAfter < 0) {
            responder.writeBody(sending->Body);
            return;
        }
        responder.writeBody(QByteArray());
        auto* timer = new QTimer(&FServer);
        timer->setInterval(chunkMs);
        QObject::connect(timer, &QTimer::timeout, timer, [sending, timer] {
            QTcpSocket* socket = sending->Socket;
            if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
                timer->deleteLater();
                return;
            }
            qsizetype size = std::min(sending->ChunkSize, sending->Body.size() - sending->Sent);
            if (sending->CutAfter >= 0)
                size = std::min<qsizetype>(size, qsizetype(sending->CutAfter) - sending->Sent);
            if (size > 0) {
                socket->write(sending->Body.constData() + sending->Sent, size);
                sending->Sent += size;
            }
            if (sending->CutAfter >= 0 && sending->Sent >= sending->CutAfter) {
                socket->flush();
                socket->disconnectFromHost();
                timer->deleteLater();
            } else if (sending->Sent >= sending->Body.size()) {
                timer->deleteLater();
            }
        });
        timer->start();
    }

    QHttpServer& FServer;
    TUpdateConfig FConfig;
    QJsonArray FRequests;
    QElapsedTimer FClock;
};

void RegisterUpdateService(TDevContext& context) {
    static std::unique_ptr<TUpdateService> service;
    service = std::make_unique<TUpdateService>(context);
    service->Register(context.Arguments);
}

} // namespace

VOSTREL_DEV_MODULE("update", RegisterUpdateService,
                   {{"update-dir", "dir",
                     "The signed update to offer (information file, its "
                     "signature and the files)."}});
