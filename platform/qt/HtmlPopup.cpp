#include "platform/qt/HtmlPopup.h"

#include "platform/qt/PopupHtml.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextObjectInterface>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

namespace {

// A picture takes no room and draws as nothing. Qt's own handler reads the file a picture names
// itself when the document gives it no data: a bare path, a resource path, a FIFO or a device
// would be opened on the GUI thread.
class TNoPictures : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    using QObject::QObject;
    QSizeF intrinsicSize(QTextDocument*, int, const QTextFormat&) override { return {0, 0}; }
    void drawObject(QPainter*, const QRectF&, QTextDocument*, int, const QTextFormat&) override {}
};

// Renders the text as it stands: nothing it names is fetched, neither pictures nor style sheets,
// from files, resources or the network.
class TSealedDocument : public QTextDocument {
public:
    TSealedDocument() {
        // The layout is made here, so no text is ever laid out with Qt's picture handler.
        documentLayout()->registerHandler(QTextFormat::ImageObject, new TNoPictures(this));
    }

protected:
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

#if QT_CONFIG(xcb)
xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}
#endif

// On X11 the window says what it is before it is first mapped: a notification, kept out of
// taskbars and pagers. Qt has no setting for either, so the properties are written here; Qt
// keeps them and adds its own states (above the others) when it maps the window.
void MarkAsNotification(QWidget& window) {
#if QT_CONFIG(xcb)
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t* connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t type = Atom(connection, "_NET_WM_WINDOW_TYPE_NOTIFICATION");
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id,
                        Atom(connection, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &type);
    const xcb_atom_t states[] = {Atom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                                 Atom(connection, "_NET_WM_STATE_SKIP_PAGER")};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, Atom(connection, "_NET_WM_STATE"),
                        XCB_ATOM_ATOM, 32, 2, states);
    xcb_flush(connection);
#else
    Q_UNUSED(window);
#endif
}

} // namespace

TRollUpPlan PlanRollUp(const QRect& workArea, QSize size, int step, int space) {
    // Edges as the desktop counts them: the bottom and right edges lie just outside the area.
    const int bottom = workArea.y() + workArea.height();
    const int right = workArea.x() + workArea.width();
    const int left = right - 20 - size.width();
    const int finalTop = bottom - space - size.height();
    TRollUpPlan plan;
    plan.Start = QPoint(left, bottom);
    plan.Final = QPoint(left, finalTop);
    int top = bottom;
    while (step > 0 && top + size.height() > bottom) {
        top = std::max(top - step, finalTop);
        plan.Steps.emplace_back(left, top);
    }
    return plan;
}

QString PopupText(const QStringList& lines) {
    QString text;
    for (const QString& line : lines)
        text += RestrictPopupHtml(line);
    return text;
}

QString PopupPlainText(const QString& html) {
    TSealedDocument document;
    document.setHtml(RestrictPopupHtml(html));
    // Pictures stand as object characters in the plain text; they say nothing.
    return document.toPlainText().remove(QChar::ObjectReplacementCharacter).trimmed();
}

QStringList PopupLinks(const QTextDocument& document) {
    QStringList links;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QString last;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            const QString href = format.isAnchor() ? format.anchorHref() : QString();
            if (!href.isEmpty() && href != last)
                links << href;
            last = href;
        }
    }
    return links;
}

QString PopupLink(const QString& html) {
    TSealedDocument document;
    document.setHtml(RestrictPopupHtml(html));
    const QStringList links = PopupLinks(document);
    return links.isEmpty() ? QString() : links.first();
}

bool WindowsCanBePlaced() {
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

QRect RollUpArea(const QRect& workArea, QSize size, const QRect& keepClear) {
    const int bottom = workArea.y() + workArea.height();
    const int right = workArea.x() + workArea.width() - 20;
    const QRect corner(right - size.width(), bottom - size.height(), size.width(), size.height());
    if (keepClear.isEmpty() || !corner.intersects(keepClear) || keepClear.top() <= workArea.top())
        return workArea;
    QRect area = workArea;
    area.setBottom(keepClear.top() - 1);
    return area;
}

// An X11 window manager puts the pop-up where it asks and keeps it above the other windows
// (_NET_WM_STATE_ABOVE). Under XWayland (a Wayland session: WAYLAND_DISPLAY beside DISPLAY) the
// compositor's window manager may place a new window where it likes and ignore moves after
// mapping (weston's puts it at 64,64): there only a window it leaves alone stands where it is
// put, so the window manager is bypassed.
Qt::WindowFlags PopupWindowFlags() {
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                            Qt::WindowDoesNotAcceptFocus;
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        flags |= Qt::X11BypassWindowManagerHint;
    return flags;
}

THtmlPopup::THtmlPopup()
    : QWidget(nullptr, PopupWindowFlags()), FDocument(std::make_unique<TSealedDocument>()) {
    // No decoration, and showing it activates nothing.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    TextFont.setPixelSize(12);
    FTimer.setTimerType(Qt::PreciseTimer);
    connect(&FTimer, &QTimer::timeout, this, &THtmlPopup::Step);
}

THtmlPopup::~THtmlPopup() = default;

QRect THtmlPopup::WorkArea() {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void THtmlPopup::Hide() {
    FTimer.stop();
    FSeenPending = false;
    hide();
}

void THtmlPopup::RollUp() {
    FTimer.stop();
    // A window made anew maps at its new place; one still shown would have to be moved.
    hide();
    setFixedSize(PopupWidth, PopupHeight);
    Render();
    FPlan = PlanRollUp(RollUpArea(WorkArea(), size(), KeepClear), size(), RollUpStep, RollUpSpace);
    FNextStep = 0;
    move(FPlan.Final);
    if (!FMarked) {
        // The window is made here, at the first roll-up.
        winId();
        MarkAsNotification(*this);
        windowHandle()->installEventFilter(this);
        FMarked = true;
    }
    ShowContentAt(FPlan.Steps.empty() ? FPlan.Final : FPlan.Start);
    FSeenPending = true;
    show();
    raise();
    if (!FPlan.Steps.empty())
        FTimer.start(RollUpInterval);
}

void THtmlPopup::Step() {
    if (FNextStep < FPlan.Steps.size())
        ShowContentAt(FPlan.Steps[FNextStep++]);
    if (FNextStep >= FPlan.Steps.size()) {
        FTimer.stop();
        ShowContentAt(FPlan.Final);
    }
}

// The content stands where the plan's moving window would stand; what that window would show
// is what lies above the work area's bottom edge, so only that part of ours is shown. At least
// one row stays shown: an empty mask would mean no mask at all.
void THtmlPopup::ShowContentAt(QPoint place) {
    FOffset = std::clamp(place.y() - FPlan.Final.y(), 0, std::max(0, height() - 1));
    if (FOffset == 0)
        clearMask();
    else
        setMask(QRegion(0, FOffset, width(), height() - FOffset));
    update();
}

bool THtmlPopup::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Expose && FSeenPending && watched == windowHandle() &&
        windowHandle()->isExposed()) {
        FSeenPending = false;
        emit Seen();
    }
    return QWidget::eventFilter(watched, event);
}

void THtmlPopup::Render() {
    FDocument->setDefaultFont(TextFont);
    FDocument->setDocumentMargin(0);
    // Our own rule for the links' colour; the text brings no style sheet.
    FDocument->setDefaultStyleSheet(QStringLiteral("a { color: #1a5fb4; }"));
    FDocument->setHtml(PopupText(Text));
    FDocument->setTextWidth(std::max(0, PopupWidth - 2 * (BorderSize + MarginX)));
}

QPoint THtmlPopup::TextOrigin() const {
    return QPoint(BorderSize + MarginX, BorderSize + MarginY + FOffset);
}

QString THtmlPopup::AnchorAt(QPoint pos) const {
    return FDocument->documentLayout()->anchorAt(QPointF(pos - TextOrigin()));
}

void THtmlPopup::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The whole pop-up, drawn as far down as the roll-up has it; the mask cuts off the rest.
    p.translate(0, FOffset);
    const QRect all = rect();
    if (ShadeEnable && ShadeSteps > 0) {
        // Bands of flat colour from top to bottom, as many as there are steps.
        for (int i = 0; i < ShadeSteps; ++i) {
            const int y0 = all.height() * i / ShadeSteps;
            const int y1 = all.height() * (i + 1) / ShadeSteps;
            const int span = std::max(1, ShadeSteps - 1);
            auto mix = [&](int a, int b) { return a + (b - a) * i / span; };
            p.fillRect(QRect(0, y0, all.width(), y1 - y0),
                       QColor(mix(ShadeFrom.red(), ShadeTo.red()),
                              mix(ShadeFrom.green(), ShadeTo.green()),
                              mix(ShadeFrom.blue(), ShadeTo.blue())));
        }
    } else {
        p.fillRect(all, Color);
    }
    if (BorderSize > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x6f, 0x83, 0x9c));
        for (int i = 0; i < BorderSize; ++i) {
            const QRect r = all.adjusted(i, i, -i, -i);
            p.fillRect(QRect(r.left(), r.top(), r.width(), 1), p.brush());
            p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), p.brush());
            p.fillRect(QRect(r.left(), r.top(), 1, r.height()), p.brush());
            p.fillRect(QRect(r.right(), r.top(), 1, r.height()), p.brush());
        }
    }
    const QRect text = all.adjusted(BorderSize + MarginX, BorderSize + MarginY,
                                    -(BorderSize + MarginX), -(BorderSize + MarginY));
    p.setClipRect(text);
    p.translate(text.topLeft());
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    context.palette.setColor(QPalette::Text, Qt::black);
    context.clip = QRectF(0, 0, text.width(), text.height());
    FDocument->documentLayout()->draw(&p, context);
}

void THtmlPopup::mouseMoveEvent(QMouseEvent* event) {
    const bool overAnchor = !AnchorAt(event->position().toPoint()).isEmpty();
    setCursor(overAnchor ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QWidget::mouseMoveEvent(event);
}

void THtmlPopup::leaveEvent(QEvent* event) {
    unsetCursor();
    QWidget::leaveEvent(event);
}

void THtmlPopup::mousePressEvent(QMouseEvent* event) {
    FPressedHref =
        event->button() == Qt::LeftButton ? AnchorAt(event->position().toPoint()) : QString();
    QWidget::mousePressEvent(event);
}

void THtmlPopup::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    // A click is a press and a release on the same anchor.
    const QString href = AnchorAt(event->position().toPoint());
    const QString pressed = std::exchange(FPressedHref, QString());
    if (!href.isEmpty() && href == pressed)
        emit AnchorClicked(this, href);
}

#include "HtmlPopup.moc"
