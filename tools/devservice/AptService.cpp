// The publisher's apt repository for the tests and the demo: a folder that tools/apt-publish
// made, served as static files below /apt/ on the client host.
//
//   GET /apt/<path>   the file <folder>/<path> (up to eight path parts), 404 if none; nothing
//                     outside the folder: no part may be empty, "." or "..", and no file is
//                     served whose real place (links followed) is not inside the folder
//
// Control endpoint (JSON):
//   GET    /_dev/apt/config    the current settings
//   POST   /_dev/apt/config    change settings: "dir": "/path", the folder to serve;
//                              "reset": true, back to the defaults first (no folder)
// Command line: --apt-dir <folder> sets "dir".
#include "tools/devservice/DevModule.h"

#include <QFile>
#include <QFileInfo>
#include <QHttpServerResponder>
#include <QJsonObject>

#include <memory>

namespace {

constexpr char Prefix[] = "/apt";

struct TAptConfig {
    QString Dir;

    QJsonObject ToJson() const { return {{"dir", Dir}}; }
    void Apply(const QJsonObject& o) {
        if (o.value("reset").toBool())
            *this = TAptConfig();
        if (o.contains("dir"))
            Dir = o.value("dir").toString();
    }
};

// The file a request names, or an empty string when it names none inside the folder.
QString ServedFile(const QString& dir, const QStringList& parts) {
    if (dir.isEmpty())
        return {};
    for (const QString& part : parts)
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..") ||
            part.contains(u'/') || part.contains(u'\\') || part.contains(QChar(0)))
            return {};
    const QString root = QFileInfo(dir).canonicalFilePath();
    const QFileInfo file(dir + u'/' + parts.join(u'/'));
    QString real = file.canonicalFilePath();
    if (root.isEmpty() || real.isEmpty() || !real.startsWith(root + u'/') || !file.isFile())
        return {};
    return real;
}

QByteArray ContentType(const QString& path) {
    if (path.endsWith(QLatin1String(".deb")))
        return "application/vnd.debian.binary-package";
    if (path.endsWith(QLatin1String(".gz")))
        return "application/gzip";
    return "text/plain; charset=utf-8";
}

class TAptService {
public:
    explicit TAptService(TDevContext& context) : FServer(context.Server) {}

    void Register(const QStringList& arguments) {
        FServer.route("/_dev/apt/config",
                      [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                          ConfigEndpoint(FConfig, request, std::move(responder));
                      });
        // The router's placeholders take one path part each: one route per depth (a pool
        // file lies five parts down).
        QString pattern = QLatin1String(Prefix);
        pattern += QStringLiteral("/<arg>");
        FServer.route(pattern, [this](const QString& a, const QHttpServerRequest&,
                                      QHttpServerResponder&& responder) {
            Serve({a}, std::move(responder));
        });
        pattern += QStringLiteral("/<arg>");
        FServer.route(pattern, [this](const QString& a, const QString& b, const QHttpServerRequest&,
                                      QHttpServerResponder&& responder) {
            Serve({a, b}, std::move(responder));
        });
        pattern += QStringLiteral("/<arg>");
        FServer.route(pattern, [this](const QString& a, const QString& b, const QString& c,
                                      const QHttpServerRequest&, QHttpServerResponder&& responder) {
            Serve({a, b, c}, std::move(responder));
        });
        pattern += QStringLiteral("/<arg>");
        FServer.route(pattern,
                      [this](const QString& a, const QString& b, const QString& c, const QString& d,
                             const QHttpServerRequest&, QHttpServerResponder&& responder) {
                          Serve({a, b, c, d}, std::move(responder));
                      });
        pattern += QStringLiteral("/<arg>");
        FServer.route(pattern, [this](const QString& a, const QString& b, const QString& c,
                                      const QString& d, const QString& e, const QHttpServerRequest&,
                                      QHttpServerResponder&& responder) {
            Serve({a, b, c, d, e}, std::move(responder));
        });
        pattern += QStringLiteral("/<arg>");
        FServer.route(pattern, [this](const QString& a, const QString& b, const QString& c,
                                      const QString& d, const QString& e, const QString& f,
                                      const QHttpServerRequest&, QHttpServerResponder&& responder) {
            Serve({a, b, c, d, e, f}, std::move(responder));
        });
        pattern += QStringLiteral("/<arg>");
        FServer.route(pattern,
                      [this](const QString& a, const QString& b, const QString& c, const QString& d,
                             const QString& e, const QString& f, const QString& g,
                             const QHttpServerRequest&, QHttpServerResponder&& responder) {
                          Serve({a, b, c, d, e, f, g}, std::move(responder));
                      });
        pattern += QStringLiteral("/<arg>");
        FServer.route(pattern,
                      [this](const QString& a, const QString& b, const QString& c, const QString& d,
                             const QString& e, const QString& f, const QString& g, const QString& h,
                             const QHttpServerRequest&, QHttpServerResponder&& responder) {
                          Serve({a, b, c, d, e, f, g, h}, std::move(responder));
                      });
        const qsizetype at = arguments.indexOf(QStringLiteral("--apt-dir"));
        if (at >= 0 && at + 1 < arguments.size())
            FConfig.Dir = arguments[at + 1];
    }

private:
    void Serve(const QStringList& parts, QHttpServerResponder&& responder) {
        const QString path = ServedFile(FConfig.Dir, parts);
        QFile file(path);
        if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
            responder.write(QByteArray("not found"), "text/plain",
                            QHttpServerResponder::StatusCode::NotFound);
            return;
        }
        responder.write(file.readAll(), ContentType(path).constData());
    }

    QHttpServer& FServer;
    TAptConfig FConfig;
};

void RegisterAptService(TDevContext& context) {
    static std::unique_ptr<TAptService> service;
    service = std::make_unique<TAptService>(context);
    service->Register(context.Arguments);
}

} // namespace

VOSTREL_DEV_MODULE("apt", RegisterAptService,
                   {{"apt-dir", "dir",
                     "The signed apt repository to serve below /apt/ (as "
                     "tools/apt-publish lays it out)."}});
