// Study material the site offers for download, for the browser's downloads and permission
// questions: a page of links and the files behind them.
//
//   GET /material/index.html   the page: an attachment PDF with a Chinese name (lecture), a zip
//                              (pack), a link with a download attribute (notes), the PDF again
//                              in a new window (lecture-blank), a slow large file (large), one
//                              whose connection is cut (cut), and a button asking to show
//                              notifications. ?click=a,b clicks those links once the page is
//                              loaded; ?ask=notifications asks at once. The page reports the
//                              answer it got to /material/report.
//   GET /material/lecture.pdf  attachment; filename*=UTF-8''讲义.pdf
//   GET /material/pack.zip     application/zip, no Content-Disposition
//   GET /material/notes.txt    text/plain (saved only through the download attribute)
//   GET /material/large.bin    ?mb=N (default 8) at ?kbps=K kilobytes a second (default 2048)
//   GET /material/cut.pdf      announces 1 MiB, sends 64 KiB, then ends the connection
//   GET /material/report       ?what=W&value=V, kept for the tests
// Control:
//   GET    /_dev/material/reports   [{"what": W, "value": V}, ...]
//   DELETE /_dev/material/reports   forget them (POST does the same)
#include "tools/devservice/DevModule.h"
#include "tools/devservice/HandPdf.h"

#include <QJsonArray>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <memory>
#include <zlib.h>

namespace {

// A one-page PDF written out by hand (the service has no font machinery to draw with).
QByteArray MakePdf() {
    const QByteArray text = "BT /F1 24 Tf 72 720 Td (Chapter 1: lecture notes) Tj ET";
    return PdfOf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one object over two lines
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R >> >> >>",
                  PdfStream(text), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
}

void Put(QByteArray& out, quint32 value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += char((value >> (8 * i)) & 0xff);
}

// A zip archive with one stored file.
QByteArray MakeZip(const QByteArray& name, const QByteArray& data) {
    const quint32 crc =
        ::crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size()));
    const quint32 size = quint32(data.size());
    QByteArray out;
    Put(out, 0x04034b50, 4);
    // Version 2.0, the name in UTF-8, stored, no time.
    for (int v : {20, 0x800, 0, 0, 0})
        Put(out, quint32(v), 2);
    Put(out, crc, 4), Put(out, size, 4), Put(out, size, 4);
    Put(out, quint32(name.size()), 2), Put(out, 0, 2);
    out += name + data;
    const quint32 directoryAt = quint32(out.size());
    QByteArray directory;
    Put(directory, 0x02014b50, 4);
    for (int v : {20, 20, 0x800, 0, 0, 0})
        Put(directory, quint32(v), 2);
    Put(directory, crc, 4), Put(directory, size, 4), Put(directory, size, 4);
    Put(directory, quint32(name.size()), 2);
    for (int v : {0, 0, 0, 0})
        Put(directory, quint32(v), 2);
    Put(directory, 0, 4), Put(directory, 0, 4);
    directory += name;
    out += directory;
    Put(out, 0x06054b50, 4), Put(out, 0, 2), Put(out, 0, 2), Put(out, 1, 2), Put(out, 1, 2);
    Put(out, quint32(directory.size()), 4), Put(out, directoryAt, 4), Put(out, 0, 2);
    return out;
}

const char PageHtml[] = R"(<!doctype html><html><head><meta charset="utf-8"><title>学习资料</title>
<style>body{font:15px sans-serif;margin:24px}a,button{display:block;margin:10px 0;font-size:16px}</style>
</head><body><h2>学习资料下载</h2>
<a id="lecture" href="/material/lecture.pdf">讲义（PDF）</a>
<a id="pack" href="/material/pack.zip">资料包（zip）</a>
<a id="notes" href="/material/notes.txt" download="笔记.txt">笔记</a>
<a id="lecture-blank" href="/material/lecture.pdf" target="_blank">讲义（新窗口）</a>
<a id="large" href="/material/large.bin">视频资料（大文件）</a>
<a id="cut" href="/material/cut.pdf">断开的下载</a>
<button id="notify">开启课程通知</button>
<script>
function report(what, value) {
  fetch('/material/report?what=' + encodeURIComponent(what) + '&value=' +
        encodeURIComponent(value)).catch(function () {});
}
function askNotifications() {
  Notification.requestPermission().then(function (r) { report('notifications', r); });
}
document.getElementById('notify').onclick = askNotifications;
var query = new URLSearchParams(location.search);
if (query.get('ask') == 'notifications') askNotifications();
(query.get('click') || '').split(',').forEach(function (id, i) {
  var link = document.getElementById(id);
  if (link) setTimeout(function () { link.click(); }, 300 * i);
});
</script></body></html>)";

class TMaterialService {
public:
    explicit TMaterialService(TDevContext& context)
        : FServer(context.Server), FPdf(MakePdf()),
          FZip(MakeZip("第一章练习.txt", QStringLiteral("1. 选择题\n2. 填空题\n").toUtf8())) {}

    void Register() {
        FServer.route("/material/index.html", [](const QHttpServerRequest&) {
            return QHttpServerResponse("text/html; charset=utf-8", QByteArray(PageHtml));
        });
        FServer.route("/material/lecture.pdf", [this](const QHttpServerRequest&) {
            QHttpServerResponse answer("application/pdf", FPdf);
            answer.setHeader("Content-Disposition", "attachment; filename=\"lecture.pdf\"; "
                                                    "filename*=UTF-8''%E8%AE%B2%E4%B9%89.pdf");
            return answer;
        });
        FServer.route("/material/pack.zip", [this](const QHttpServerRequest&) {
            return QHttpServerResponse("application/zip", FZip);
        });
        FServer.route("/material/notes.txt", [](const QHttpServerRequest&) {
            return QHttpServerResponse("text/plain; charset=utf-8",
                                       QStringLiteral("笔记：第一章\n").toUtf8());
        });
        FServer.route("/material/large.bin",
                      [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                          Large(request, std::move(responder));
                      });
        FServer.route(
            "/material/cut.pdf", [](const QHttpServerRequest&, QHttpServerResponder&& responder) {
                responder.writeStatusLine();
                responder.writeHeader("Content-Type", "application/pdf");
                responder.writeHeader("Content-Disposition", "attachment; filename=\"cut.pdf\"");
                responder.writeHeader("Content-Length", "1048576");
                responder.writeBody(QByteArray(64 * 1024, 'x'));
                responder.socket()->disconnectFromHost();
            });
        FServer.route("/material/report", [this](const QHttpServerRequest& request) {
            const QUrlQuery query(request.url());
            FReports.append(QJsonObject{
                {"what", query.queryItemValue(QStringLiteral("what"), QUrl::FullyDecoded)},
                {"value", query.queryItemValue(QStringLiteral("value"), QUrl::FullyDecoded)}});
            return QHttpServerResponse("text/plain", QByteArray("ok"));
        });
        FServer.route("/_dev/material/reports", [this](const QHttpServerRequest& request) {
            if (request.method() != QHttpServerRequest::Method::Get)
                FReports = QJsonArray();
            return QHttpServerResponse(QJsonDocument(FReports).toJson(QJsonDocument::Compact));
        });
    }

private:
    // The head with the whole length at once, then the body in pieces ten times a second.
    void Large(const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        const QUrlQuery query(request.url());
        int mb = query.queryItemValue(QStringLiteral("mb")).toInt();
        mb = mb > 0 ? qMin(mb, 4096) : 8;
        int kbps = query.queryItemValue(QStringLiteral("kbps")).toInt();
        if (kbps <= 0)
            kbps = 2048;
        const qint64 total = qint64(mb) * 1024 * 1024;
        const qint64 piece = qMax<qint64>(1024, qint64(kbps) * 1024 / 10);
        QPointer<QTcpSocket> socket = responder.socket();
        responder.writeStatusLine();
        responder.writeHeader("Content-Type", "application/octet-stream");
        responder.writeHeader("Content-Disposition", "attachment; filename=\"large.bin\"");
        responder.writeHeader("Content-Length", QByteArray::number(total));
        // The body's first piece ends the head.
        const qint64 first = qMin(piece, total);
        responder.writeBody(QByteArray(first, 'a'));
        auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
        auto sent = std::make_shared<qint64>(first);
        auto* timer = new QTimer(&FServer);
        timer->setInterval(100);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, socket, held, sent, total, piece] {
            if (!socket || socket->state() != QAbstractSocket::ConnectedState || *sent >= total) {
                timer->deleteLater();
                return;
            }
            // The client reads slower than this sends: wait for it.
            if (socket->bytesToWrite() > 4 * piece)
                return;
            const qint64 n = qMin(piece, total - *sent);
            socket->write(QByteArray(n, char('a' + (*sent / piece) % 26)));
            *sent += n;
        });
        timer->start();
    }

    QHttpServer& FServer;
    QByteArray FPdf, FZip;
    QJsonArray FReports;
};

void RegisterMaterial(TDevContext& context) {
    static std::unique_ptr<TMaterialService> service;
    service = std::make_unique<TMaterialService>(context);
    service->Register();
}

} // namespace

VOSTREL_DEV_MODULE("material", RegisterMaterial);
