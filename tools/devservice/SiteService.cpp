// The service's web side for the tests and the demo: the login endpoint and the connectivity
// probe, the index page for a session, the site pages the client opens, the logout page and the
// login banner, each with fault injection that can be changed while the service runs.
//
// Logins: GET /ClientApi/login.ashx?username=U&password=P&code=C. U is UTF-8, P is GBK, both
// percent-encoded. Unknown user: "nouser"; wrong password: "passerror"; a client identifier other
// than the configured one (when one is configured): "nosessionid"; otherwise a page with the new
// 32-character session code in <h2>. The same path without a query is the probe: it answers the
// caller's IPv4 address; a loopback caller gets 192.0.2.1 instead, because the client reads
// "127.0.0.1" as "offline".
//
// Control endpoints (JSON):
//   GET    /_dev/site/config    the current settings
//   POST   /_dev/site/config    change settings; keys not given stay as they are:
//     "reset": true            back to the defaults first
//     "accounts": {"user": "password", ...}   replaces the accounts (default: demo / demo123)
//     "sessionCode": "..."     the code that successful logins hand out ("" = a fresh random one)
//     "clientCode": "..."      the client identifier a login must carry ("" = any)
//     "animated": true         every page carries a moving banner (CSS) and a running clock (JS),
//                              for measuring what an animated page costs a client
//     "login", "probe", "index", "pages", "image": a behaviour for that endpoint:
//        "delayMs": n          wait this long before answering
//        "status": n           answer with this HTTP status
//        "drop": true          close the connection without an answer
//        "dripMs": n           send the head at once, then the body one byte every n ms
//        "body": "text"        answer this UTF-8 text instead of the normal answer
//        "bodyHex": "d5c5"     answer exactly these bytes instead
//        "body": null          back to the normal answer
//   GET    /_dev/site/requests  what the login endpoint, the probe and the pages received:
//     [{"kind": "login"|"probe"|"index"|"page"|"logout"|"image", "method": "Get",
//       "target": "/ClientApi/login.ashx?username=...", "userAgent": "...",
//       "remote": "127.0.0.1", "msecs": time since the service started}, ...]
//     "target" is path and query as the server's URL parser kept them (percent-encoding intact).
//   DELETE /_dev/site/requests  forget them (POST does the same, for clients without DELETE)
//   POST   /_dev/site/frames    an animated page reports the frames it drew: {"frames": n, "ms": t}
//   GET    /_dev/site/frames    the reports: [{"frames": n, "ms": t, "userAgent": "..."}, ...]
//   DELETE /_dev/site/frames    forget them
// Command line: --site-config <file.json> applies that file as a POST to /_dev/site/config.
#include "tools/devservice/DevModule.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLinearGradient>
#include <QMap>
#include <QMetaEnum>
#include <QPainter>
#include <QPointer>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>

#include <memory>
#include <optional>

namespace {

struct TBehaviour {
    int DelayMs = 0;
    int Status = 200;
    bool Drop = false;
    int DripMs = 0;
    std::optional<QByteArray> Body;

    QJsonObject ToJson() const {
        QJsonObject o{{"delayMs", DelayMs}, {"status", Status}, {"drop", Drop}, {"dripMs", DripMs}};
        o.insert("body", Body ? QJsonValue(QString::fromUtf8(*Body)) : QJsonValue());
        return o;
    }
    void Apply(const QJsonObject& o) {
        if (o.contains("delayMs"))
            DelayMs = std::max(0, o.value("delayMs").toInt());
        if (o.contains("status"))
            Status = o.value("status").toInt(200);
        if (o.contains("drop"))
            Drop = o.value("drop").toBool();
        if (o.contains("dripMs"))
            DripMs = std::max(0, o.value("dripMs").toInt());
        if (o.contains("body"))
            Body = o.value("body").isString()
                       ? std::optional<QByteArray>(o.value("body").toString().toUtf8())
                       : std::nullopt;
        if (o.contains("bodyHex"))
            Body = QByteArray::fromHex(o.value("bodyHex").toString().toLatin1());
    }
};

struct TSiteConfig {
    QMap<QString, QString> Accounts{{QStringLiteral("demo"), QStringLiteral("demo123")}};
    QString SessionCode;
    QString ClientCode;
    bool Animated = false;
    TBehaviour Login, Probe, Index, Pages, Image;

    QJsonObject ToJson() const {
        QJsonObject accounts;
        for (auto it = Accounts.begin(); it != Accounts.end(); ++it)
            accounts.insert(it.key(), it.value());
        return {{"accounts", accounts},    {"sessionCode", SessionCode}, {"clientCode", ClientCode},
                {"animated", Animated},    {"login", Login.ToJson()},    {"probe", Probe.ToJson()},
                {"index", Index.ToJson()}, {"pages", Pages.ToJson()},    {"image", Image.ToJson()}};
    }
    void Apply(const QJsonObject& o) {
        if (o.value("reset").toBool())
            *this = TSiteConfig();
        if (o.contains("accounts")) {
            Accounts.clear();
            const QJsonObject a = o.value("accounts").toObject();
            for (auto it = a.begin(); it != a.end(); ++it)
                Accounts.insert(it.key(), it.value().toString());
        }
        if (o.contains("sessionCode"))
            SessionCode = o.value("sessionCode").toString();
        if (o.contains("clientCode"))
            ClientCode = o.value("clientCode").toString();
        if (o.contains("animated"))
            Animated = o.value("animated").toBool();
        Login.Apply(o.value("login").toObject());
        Probe.Apply(o.value("probe").toObject());
        Index.Apply(o.value("index").toObject());
        Pages.Apply(o.value("pages").toObject());
        Image.Apply(o.value("image").toObject());
    }
};

struct TPage {
    const char* Path;
    const char* Title;
};

// The pages of the site host and the client host that the client opens.
const TPage SitePages[] = {
    {"/", "Vostrel网"},
    {"/member/study_course.aspx", "我的课程"},
    {"/member/index.aspx", "我的Vostrel网"},
    {"/book/index.aspx", "购买教材"},
    {"/buy/index.html", "购买课程"},
    {"/member/friends.aspx", "推荐有礼"},
    {"/member/voucherol.aspx", "充值"},
    {"/help/forget.aspx", "找回密码"},
    {"/member/register.aspx", "注册新账号"},
};

constexpr int MaxRecorded = 2000;

// What the animated pages add: a banner that slides and turns (a compositor animation), a clock
// redrawn by script on every frame (a main-thread animation), and a report of the frames drawn,
// every two seconds, so that a measurement can compare frame rates.
const char AnimationHtml[] = R"(<style>
#banner{position:relative;height:90px;margin:12px 0;background:#eef3fa;overflow:hidden}
#banner div{position:absolute;top:15px;left:0;width:120px;height:60px;border-radius:8px;
background:linear-gradient(90deg,#1e5aa8,#3cb48c);animation:slide 3s ease-in-out infinite alternate}
@keyframes slide{from{transform:translateX(0) rotate(0)}to{transform:translateX(480px) rotate(180deg)}}
#clock{font:24px monospace;color:#1e5aa8}
</style>
<div id="banner"><div></div></div><p id="clock">0</p>
<script>
(function(){
  var clock=document.getElementById('clock'),frames=0,since=performance.now();
  function tick(now){frames++;clock.textContent=(now/1000).toFixed(2)+' s';requestAnimationFrame(tick);}
  requestAnimationFrame(tick);
  setInterval(function(){
    var now=performance.now(),body=JSON.stringify({frames:frames,ms:now-since});
    frames=0;since=now;
    fetch('/_dev/site/frames',{method:'POST',body:body,keepalive:true}).catch(function(){});
  },2000);
})();
</script>)";
const char SessionCookie[] = "VstSession";

class TSiteService {
public:
    explicit TSiteService(TDevContext& context) : FServer(context.Server) {
        FClock.start();
        FBanner = MakeBanner();
    }

    void Register(const QStringList& arguments) {
        FServer.route("/_dev/site/config",
                      [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                          ConfigRequest(request, std::move(responder));
                      });
        FServer.route("/_dev/site/requests",
                      [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                          RequestsRequest(request, std::move(responder));
                      });
        FServer.route("/_dev/site/frames",
                      [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                          FramesRequest(request, std::move(responder));
                      });
        FServer.route("/ClientApi/login.ashx",
                      [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                          LoginRequest(request, std::move(responder));
                      });
        FServer.route("/ClientApi/index.ashx",
                      [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                          IndexRequest(request, std::move(responder));
                      });
        FServer.route("/member/logout.aspx",
                      [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                          LogoutRequest(request, std::move(responder));
                      });
        FServer.route("/OA/GetImage.ashx",
                      [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                          ImageRequest(request, std::move(responder));
                      });
        for (const TPage& page : SitePages) {
            FServer.route(page.Path, [this, page](const QHttpServerRequest& request,
                                                  QHttpServerResponder&& responder) {
                PageRequest(page, request, std::move(responder));
            });
        }

        const qsizetype at = arguments.indexOf(QStringLiteral("--site-config"));
        if (at >= 0 && at + 1 < arguments.size()) {
            QFile file(arguments[at + 1]);
            if (file.open(QIODevice::ReadOnly))
                FConfig.Apply(QJsonDocument::fromJson(file.readAll()).object());
            else
                QTextStream(stderr) << "site: cannot read " << arguments[at + 1] << "\n";
        }
    }

private:
    struct TAnswer {
        int Status = 200;
        QByteArray ContentType = "text/html; charset=utf-8";
        QByteArray Body;
        QList<QPair<QByteArray, QByteArray>> Headers;
    };

    // --- control ---

    void ConfigRequest(const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        ConfigEndpoint(FConfig, request, std::move(responder));
    }

    void RequestsRequest(const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        if (request.method() == QHttpServerRequest::Method::Delete ||
            request.method() == QHttpServerRequest::Method::Post)
            FRequests = QJsonArray();
        responder.write(QJsonDocument(FRequests));
    }

    void FramesRequest(const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        if (request.method() == QHttpServerRequest::Method::Delete) {
            FFrames = QJsonArray();
        } else if (request.method() == QHttpServerRequest::Method::Post) {
            const QJsonObject report = QJsonDocument::fromJson(request.body()).object();
            if (FFrames.size() >= MaxRecorded)
                FFrames.removeFirst();
            FFrames.append(QJsonObject{
                {"frames", report.value("frames").toDouble()},
                {"ms", report.value("ms").toDouble()},
                {"userAgent", QString::fromLatin1(Header(request, "User-Agent"))},
            });
        }
        responder.write(QJsonDocument(FFrames));
    }

    void Record(const char* kind, const QHttpServerRequest& request) {
        if (FRequests.size() >= MaxRecorded)
            FRequests.removeFirst();
        const QUrl& url = request.url();
        QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
        if (url.hasQuery())
            target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
        FRequests.append(QJsonObject{
            {"kind", kind},
            {"method",
             QString::fromLatin1(QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(
                 int(request.method())))},
            {"target", QString::fromLatin1(target)},
            {"userAgent", QString::fromLatin1(Header(request, "User-Agent"))},
            {"remote", request.remoteAddress().toString()},
            {"msecs", double(FClock.elapsed())},
        });
    }

    // --- endpoints ---

    void LoginRequest(const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        if (!request.url().hasQuery()) {
            Record("probe", request);
            TAnswer answer;
            answer.ContentType = "text/plain";
            answer.Body = CallerAddress(request);
            Respond(FConfig.Probe, std::move(answer), std::move(responder));
            return;
        }
        Record("login", request);
        TAnswer answer;
        answer.Body = LoginAnswer(request);
        Respond(FConfig.Login, std::move(answer), std::move(responder));
    }

    QByteArray LoginAnswer(const QHttpServerRequest& request) {
        // Parse the query ourselves: the password's bytes are GBK, not UTF-8.
        QMap<QByteArray, QByteArray> params;
        for (const QByteArray& pair :
             request.url().query(QUrl::FullyEncoded).toLatin1().split('&')) {
            const qsizetype eq = pair.indexOf('=');
            const QByteArray key = eq < 0 ? pair : pair.left(eq);
            if (!params.contains(key))
                params.insert(
                    key, QByteArray::fromPercentEncoding(eq < 0 ? QByteArray() : pair.mid(eq + 1)));
        }
        const QString user = QString::fromUtf8(params.value("username"));
        QStringDecoder gbk("GBK");
        const QString password = gbk.isValid() ? QString(gbk(params.value("password")))
                                               : QString::fromLatin1(params.value("password"));
        if (!FConfig.ClientCode.isEmpty() &&
            QString::fromLatin1(params.value("code")) != FConfig.ClientCode)
            return "nosessionid";
        if (!FConfig.Accounts.contains(user))
            return "nouser";
        if (FConfig.Accounts.value(user) != password)
            return "passerror";
        QString code = FConfig.SessionCode;
        if (code.isEmpty()) {
            for (int i = 0; i < 4; ++i)
                code += QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 8, 16,
                                                 QLatin1Char('0'));
            code = code.toUpper();
        }
        FSessions.insert(code, user);
        return "<html><head><title>login</title></head><body><h2>" + code.toUtf8() +
               "</h2></body></html>";
    }

    void IndexRequest(const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        Record("index", request);
        const QString code =
            QString::fromUtf8(QByteArray::fromPercentEncoding(QueryValue(request, "code")));
        TAnswer answer;
        if (FSessions.contains(code)) {
            answer.Headers.append({"Set-Cookie", QByteArray(SessionCookie) + '=' + code.toUtf8() +
                                                     "; Path=/; Max-Age=2592000"});
            answer.Body =
                Page(QStringLiteral("学习中心"), QStringLiteral("<p id=\"account\">欢迎，%1</p>")
                                                     .arg(FSessions.value(code).toHtmlEscaped()));
        } else {
            answer.Body = Page(QStringLiteral("学习中心"),
                               QStringLiteral("<p id=\"account\">通行证无效，请重新登录</p>"));
        }
        Respond(FConfig.Index, std::move(answer), std::move(responder));
    }

    void LogoutRequest(const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        Record("logout", request);
        FSessions.remove(CookieSession(request));
        TAnswer answer;
        answer.Headers.append({"Set-Cookie", QByteArray(SessionCookie) + "=; Path=/; Max-Age=0"});
        answer.Body = Page(QStringLiteral("退出登录"), QStringLiteral("<p>您已退出登录。</p>"));
        Respond(FConfig.Pages, std::move(answer), std::move(responder));
    }

    void PageRequest(const TPage& page, const QHttpServerRequest& request,
                     QHttpServerResponder&& responder) {
        Record("page", request);
        const QString user = FSessions.value(CookieSession(request));
        const QString who =
            user.isEmpty()
                ? QStringLiteral("<p id=\"account\">未登录</p>")
                : QStringLiteral("<p id=\"account\">已登录：%1</p>").arg(user.toHtmlEscaped());
        TAnswer answer;
        answer.Body = Page(QString::fromUtf8(page.Title), who);
        Respond(FConfig.Pages, std::move(answer), std::move(responder));
    }

    void ImageRequest(const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        Record("image", request);
        TAnswer answer;
        answer.ContentType = "image/jpeg";
        answer.Body = FBanner;
        Respond(FConfig.Image, std::move(answer), std::move(responder));
    }

    // --- helpers ---

    // Applies the endpoint's behaviour: a delay, a dropped connection, a status, another body.
    void Respond(const TBehaviour& behaviour, TAnswer answer, QHttpServerResponder&& responder) {
        if (behaviour.Body)
            answer.Body = *behaviour.Body;
        answer.Status = behaviour.Status;
        const bool drop = behaviour.Drop;
        const int dripMs = behaviour.DripMs;
        if (behaviour.DelayMs <= 0 && dripMs <= 0) {
            Send(drop, answer, responder);
            return;
        }
        // The client may give up meanwhile; then its socket is gone and nothing is sent.
        QPointer<QTcpSocket> socket = responder.socket();
        auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
        QTimer::singleShot(behaviour.DelayMs, &FServer, [this, socket, held, drop, dripMs, answer] {
            if (!socket || socket->state() != QAbstractSocket::ConnectedState)
                return;
            if (dripMs > 0 && !drop)
                Drip(dripMs, answer, held, socket, 0);
            else
                Send(drop, answer, *held);
        });
    }

    // The head with the whole length, then the body a byte at a time: every byte comes within
    // any read time-out, and the answer still takes as long as the server likes.
    void Drip(int dripMs, const TAnswer& answer, const std::shared_ptr<QHttpServerResponder>& held,
              const QPointer<QTcpSocket>& socket, qsizetype sent) {
        if (!socket || socket->state() != QAbstractSocket::ConnectedState)
            return;
        if (sent == 0) {
            TAnswer head = answer;
            head.Body = answer.Body.left(1);
            SendHead(head, *held, answer.Body.size());
        } else if (sent < answer.Body.size()) {
            socket->write(answer.Body.mid(sent, 1));
        }
        if (sent + 1 < answer.Body.size())
            QTimer::singleShot(dripMs, &FServer, [this, dripMs, answer, held, socket, sent] {
                Drip(dripMs, answer, held, socket, sent + 1);
            });
    }

    static void Send(bool drop, const TAnswer& answer, QHttpServerResponder& responder) {
        if (drop) {
            responder.socket()->abort();
            return;
        }
        SendHead(answer, responder, answer.Body.size());
    }

    // The status line and headers announcing length bytes, then the answer's body.
    static void SendHead(const TAnswer& answer, QHttpServerResponder& responder, qsizetype length) {
        responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(answer.Status));
        responder.writeHeader("Content-Type", answer.ContentType);
        responder.writeHeader("Content-Length", QByteArray::number(length));
        responder.writeHeader("Cache-Control", "no-cache");
        for (const auto& header : answer.Headers)
            responder.writeHeader(header.first, header.second);
        responder.writeBody(answer.Body);
    }

    static QByteArray Header(const QHttpServerRequest& request, const QByteArray& name) {
        for (const auto& header : request.headers()) {
            if (header.first.compare(name, Qt::CaseInsensitive) == 0)
                return header.second;
        }
        return {};
    }

    static QByteArray QueryValue(const QHttpServerRequest& request, const QByteArray& key) {
        for (const QByteArray& pair :
             request.url().query(QUrl::FullyEncoded).toLatin1().split('&')) {
            if (pair.startsWith(key + '='))
                return pair.mid(key.size() + 1);
        }
        return {};
    }

    static QString CookieSession(const QHttpServerRequest& request) {
        for (const QByteArray& part : Header(request, "Cookie").split(';')) {
            const QByteArray p = part.trimmed();
            if (p.startsWith(QByteArray(SessionCookie) + '='))
                return QString::fromUtf8(p.mid(qstrlen(SessionCookie) + 1));
        }
        return {};
    }

    static QByteArray CallerAddress(const QHttpServerRequest& request) {
        bool ok = false;
        const quint32 v4 = request.remoteAddress().toIPv4Address(&ok);
        if (!ok || (v4 >> 24) == 127)
            return "192.0.2.1"; // a documentation address stands in for loopback callers
        return QHostAddress(v4).toString().toLatin1();
    }

    QByteArray Page(const QString& title, const QString& content) const {
        QString links;
        for (const TPage& page : SitePages) {
            links += QStringLiteral("<li><a href=\"%1\">%2</a></li>")
                         .arg(QString::fromLatin1(page.Path), QString::fromUtf8(page.Title));
        }
        const QString html =
            QStringLiteral(
                "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title>"
                "</head><body><h1>%1</h1>%2<ul>%3</ul>"
                "<p><a id=\"newwindow\" href=\"/\" target=\"_blank\">在新窗口打开主页</a>"
                "</p>%4</body></html>")
                .arg(title.toHtmlEscaped(), content, links,
                     FConfig.Animated ? QLatin1String(AnimationHtml) : QLatin1String());
        return html.toUtf8();
    }

    // The banner: a 404 by 60 picture, well above the client's 1000-byte threshold.
    static QByteArray MakeBanner() {
        QImage image(404, 60, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, 404, 60);
        gradient.setColorAt(0, QColor(0x1e, 0x5a, 0xa8));
        gradient.setColorAt(1, QColor(0x3c, 0xb4, 0x8c));
        painter.fillRect(image.rect(), gradient);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        for (int i = 0; i < 9; ++i) {
            painter.setBrush(QColor(255, 255, 255, 40 + i * 15));
            painter.drawEllipse(QPointF(30 + i * 43, 30 + ((i % 3) - 1) * 10), 12 + i % 4 * 3,
                                12 + i % 4 * 3);
        }
        painter.end();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "JPG", 90))
            QTextStream(stderr) << "site: cannot write the banner as JPEG\n";
        return bytes;
    }

    QHttpServer& FServer;
    QElapsedTimer FClock;
    TSiteConfig FConfig;
    QJsonArray FRequests;
    QJsonArray FFrames;
    QMap<QString, QString> FSessions; // session code -> user name
    QByteArray FBanner;
};

void RegisterSite(TDevContext& context) {
    static std::unique_ptr<TSiteService> service;
    service = std::make_unique<TSiteService>(context);
    service->Register(context.Arguments);
}

} // namespace

VOSTREL_DEV_MODULE("site", RegisterSite,
                   {{"site-config", "file",
                     "A JSON file of site settings, as POST "
                     "/_dev/site/config takes them."}});
