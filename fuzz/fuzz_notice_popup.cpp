// A notice from the network in the pop-up: title, content and link separated by U+0001. The
// pop-up lays it out within its time bound as a shallow, short document; the anchors it offers
// are those of its lines one by one (nothing one line leaves open reaches into the next); the
// link of its link line is the desktop notice's link, and the desktop's link rule decides alone
// whether that goes to the desktop, as an http or https address with a host.
#include "app/MainNotices.h"
#include "fuzz/FuzzCheck.h"
#include "notices/NoticePopup.h"
#include "platform/qt/HtmlPopup.h"
#include "platform/qt/PopupHtml.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QTextDocument>
#include <QTextFrame>
#include <QUrl>

#include <cstdint>
#include <cstdlib>

namespace {

// The desktop's default handler, as the program would reach it.
class TOpened : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Urls;
public slots:
    void Open(const QUrl& url) { Urls << url; }
};

// Kept to the process's end: Qt's own state outlives any order of static destruction.
QApplication* App = nullptr;
TOpened* Opened = nullptr;
THtmlPopup* Popup = nullptr;

QStringList LinksOfLine(const QString& line) {
    // Restricted markup names nothing to load, so Qt's own document will do.
    QTextDocument document;
    document.setHtml(RestrictPopupHtml(line));
    return PopupLinks(document);
}

} // namespace

// fontconfig keeps its caches for the process's life (as in cmake/lsan.supp for the tests).
// NOLINTNEXTLINE(bugprone-reserved-identifier): the sanitizer's own hook
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's word on each odd colour name or each raise() of the offscreen window says nothing.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    App = new QApplication(*argc, *argv);
    Opened = new TOpened;
    for (const char* scheme : {"http", "https", "file", "ftp", "mailto", "smb", "javascript"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), Opened, "Open");
    Popup = new THtmlPopup;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QStringList parts =
        QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)).split(QChar(1));
    const TNotice notice{"F", parts.value(0), parts.value(1), parts.value(2)};
    const QStringList lines = EventPopupLines(notice);

    // Laid out and drawn within a second, as a document without tables and of bounded length.
    QElapsedTimer clock;
    clock.start();
    Popup->Text = lines;
    Popup->RollUp();
    const QSizeF laidOut = Popup->Document().documentLayout()->documentSize();
    const QImage drawn = Popup->grab().toImage();
    Check(clock.elapsed() < 1000);
    Popup->Hide();
    Check(laidOut.width() >= 0 && drawn.size() == QSize(250, 180));
    Check(Popup->Document().rootFrame()->childFrames().isEmpty());
    Check(Popup->Document().characterCount() <= lines.size() * TPopupHtmlLimits::MaxText + 1);

    // The anchors shown are those of the lines, in order; the header's close link first.
    QStringList byLine;
    qsizetype beforeLinkLine = 0;
    QStringList linkLine;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringList links = LinksOfLine(lines[i]);
        if (i == 2)
            linkLine = links;
        else
            beforeLinkLine += links.size();
        byLine += links;
    }
    const QStringList shown = PopupLinks(Popup->Document());
    Check(shown == byLine);
    Check(shown.value(0) == QStringLiteral("close"));

    // The desktop notice's action is the pop-up's link line's link, or none without one (the
    // content's own anchors in a plain content line are the pop-up's alone).
    const TDesktopNotice desktop = DesktopNoticeOf(notice);
    const bool linked = !EventLinkLine(notice).isEmpty();
    Check(!linked || lines.value(2) == EventLinkLine(notice));
    Check(desktop.Link == (linked ? linkLine.value(0) : QString()));
    Check(desktop.Link.isEmpty() || shown.value(beforeLinkLine) == desktop.Link);
    Check(desktop.ActionLabel.isEmpty() == desktop.Link.isEmpty());

    // The rule alone decides what reaches the desktop, and then it is a web address.
    Opened->Urls.clear();
    const bool handed = OpenNoticeLink(desktop.Link);
    Check(handed == IsDesktopLink(desktop.Link));
    Check(Opened->Urls.size() == (handed ? 1 : 0));
    if (handed) {
        const QUrl url = Opened->Urls.first();
        Check((url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
              !url.host().isEmpty());
    }
    return 0;
}

#include "fuzz_notice_popup.moc"
