// What a notice costs the GUI thread before the pop-up shows: the restriction of its HTML, and
// the restriction with Qt's parse and layout at the pop-up's width. Ordinary notices and the
// hostile ones that held the thread for seconds to hours before the restriction.
#include "platform/qt/HtmlPopup.h"
#include "platform/qt/PopupHtml.h"

#include <benchmark/benchmark.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QTextDocument>

namespace {

QStringList Lines(const QString& title) {
    return {QStringLiteral("<P align=\"left\">Vostrel信息提示                             "
                           "<B><a href=\"close\">关闭</a></B></P>"),
            QStringLiteral(" <P align=\"center\"><B>") + title + QStringLiteral("</B></P>"),
            QStringLiteral("<P align=\"left\"><A href=\"http://u.invalid/\">打开链接看看</a></P>")};
}

QString Title(int which) {
    switch (which) {
    case 0:
        return QStringLiteral("<B>限时</B>优惠 <font color=\"#ff0000\">新课程</font><br>上线");
    case 1:
        return QStringLiteral("<table><tr><td>").repeated(30) + QStringLiteral("x");
    case 2:
        return QStringLiteral("<b>").repeated(30000) + QStringLiteral("x");
    case 3:
        return QStringLiteral("<div>").repeated(30000) + QStringLiteral("x");
    default:
        return QString(1 << 20, u'w');
    }
}

const char* const Names[] = {"ordinary", "tables_30_deep", "b_30000_deep", "div_30000_deep",
                             "word_1MB"};

void Restrict(benchmark::State& state) {
    const QStringList lines = Lines(Title(int(state.range(0))));
    state.SetLabel(Names[state.range(0)]);
    for (auto _ : state)
        benchmark::DoNotOptimize(PopupText(lines));
}

// What the pop-up does when it rolls up: restrict, parse, lay out at its text width.
void RestrictAndLayOut(benchmark::State& state) {
    const QStringList lines = Lines(Title(int(state.range(0))));
    state.SetLabel(Names[state.range(0)]);
    for (auto _ : state) {
        QTextDocument document;
        document.setDocumentMargin(0);
        document.setHtml(PopupText(lines));
        document.setTextWidth(232);
        benchmark::DoNotOptimize(document.documentLayout()->documentSize());
    }
}

// Qt alone with the text as given, as the pop-up laid it out before: for the ordinary notice
// only (the others take seconds to hours), and tables 12 deep, where the time doubles per level.
void LayOutAsGiven(benchmark::State& state) {
    const QString title =
        state.range(0) == 0 ? Title(0)
                            : QStringLiteral("<table><tr><td>").repeated(12) + QStringLiteral("x");
    const QStringList lines = Lines(title);
    state.SetLabel(state.range(0) == 0 ? "ordinary" : "tables_12_deep");
    for (auto _ : state) {
        QTextDocument document;
        document.setDocumentMargin(0);
        document.setHtml(lines.join(QString()));
        document.setTextWidth(232);
        benchmark::DoNotOptimize(document.documentLayout()->documentSize());
    }
}

} // namespace

BENCHMARK(LayOutAsGiven)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(Restrict)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(RestrictAndLayOut)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
