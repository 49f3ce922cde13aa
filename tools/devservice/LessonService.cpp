// A lesson as the site shows it in the browser, for the browser's own tools: a handout PDF that
// opens inside the page, a print button, a video player with a full-screen button and a text to
// look for. The parts lie at fixed places, so a test or a benchmark can click them:
//
//   GET /lesson/index.html    the lesson: the handout link over (0,0)-(320,80), 打印
//   (window.print())
//                             over (340,0)-(460,80), 全屏 (the player full screen) over
//                             (480,0)-(600,80), the player (a drawn animation) over
//                             (0,100)-(480,370), and "课程" three times below it
//   GET /lesson/handout.pdf   two pages shown inline (no attachment); the first is filled with
//                             HandoutBlue (#1e5aa8) from its top to two thirds down
//   GET /lesson/frame.html    the handout in an <iframe>
//   GET /lesson/handout.html  one link to the handout over the whole page
#include "tools/devservice/DevModule.h"
#include "tools/devservice/HandPdf.h"

#include <QList>

#include <memory>

namespace {

// A PDF written out by hand: coloured areas need no fonts.
QByteArray MakeHandout() {
    const QByteArray first = "0.1176 0.3529 0.6588 rg 0 280 595 562 re f";
    const QByteArray second = "0.2353 0.7059 0.549 rg 0 421 595 421 re f";
    return PdfOf({"<< /Type /Catalog /Pages 2 0 R >>",
                  "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R >>",
                  PdfStream(first),
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 6 0 R >>",
                  PdfStream(second)});
}

const char LessonHtml[] =
    R"html(<!doctype html><html><head><meta charset="utf-8"><title>第一课</title>
<style>
body{margin:0;font:16px sans-serif}
.at{position:absolute;box-sizing:border-box}
#handout{left:0;top:0;width:320px;height:80px;background:#eef3fa;display:flex;align-items:center;justify-content:center}
#print{left:340px;top:0;width:120px;height:80px}
#full{left:480px;top:0;width:120px;height:80px}
#player{left:0;top:100px;width:480px;height:270px;background:#000}
#player canvas{width:100%;height:100%;display:block}
#text{left:0;top:390px}
</style></head><body>
<a id="handout" class="at" href="/lesson/handout.pdf">讲义（PDF）</a>
<button id="print" class="at" onclick="window.print()">打印</button>
<button id="full" class="at" onclick="document.getElementById('player').requestFullscreen()">全屏</button>
<div id="player" class="at"><canvas id="video" width="480" height="270"></canvas></div>
<p id="text" class="at">本节课程讲解选择题。课程的练习在讲义里。课程结束。</p>
<script>
(function(){
  var canvas=document.getElementById('video'),g=canvas.getContext('2d');
  function frame(now){
    var t=now/1000;
    g.fillStyle='#102040';g.fillRect(0,0,480,270);
    g.fillStyle='#3cb48c';g.beginPath();
    g.arc(240+180*Math.sin(t),135+80*Math.cos(t*1.3),30,0,2*Math.PI);g.fill();
    g.fillStyle='#fff';g.font='20px sans-serif';g.fillText('第一课 '+t.toFixed(1)+' s',16,32);
    requestAnimationFrame(frame);
  }
  requestAnimationFrame(frame);
})();
</script></body></html>)html";

const char FrameHtml[] =
    R"(<!doctype html><html><head><meta charset="utf-8"><title>讲义</title></head>
<body style="margin:0"><iframe src="/lesson/handout.pdf" style="border:0;width:100%;height:90vh"></iframe>
</body></html>)";

const char HandoutLinkHtml[] =
    R"(<!doctype html><html><head><meta charset="utf-8"><title>讲义</title>
<style>html,body{margin:0;height:100%}a{display:block;height:100%;font:32px sans-serif}</style>
</head><body><a href="/lesson/handout.pdf">讲义（PDF）</a></body></html>)";

void RegisterLesson(TDevContext& context) {
    static const QByteArray handout = MakeHandout();
    context.Server.route("/lesson/index.html", [](const QHttpServerRequest&) {
        return QHttpServerResponse("text/html; charset=utf-8", QByteArray(LessonHtml));
    });
    context.Server.route("/lesson/frame.html", [](const QHttpServerRequest&) {
        return QHttpServerResponse("text/html; charset=utf-8", QByteArray(FrameHtml));
    });
    context.Server.route("/lesson/handout.html", [](const QHttpServerRequest&) {
        return QHttpServerResponse("text/html; charset=utf-8", QByteArray(HandoutLinkHtml));
    });
    context.Server.route("/lesson/handout.pdf", [](const QHttpServerRequest&) {
        return QHttpServerResponse("application/pdf", handout);
    });
}

} // namespace

VOSTREL_DEV_MODULE("lesson", RegisterLesson);
