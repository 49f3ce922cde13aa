#include "platform/qt/WaitInputHold.h"

#include "platform/http/ModalWait.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace {

constexpr char LetThroughProperty[] = "vostrelLetThroughWaits";
constexpr char LetThroughWindowProperty[] = "vostrelLetThroughWaitsWindow";
// More input than a learner types during one request is dropped, not held.
constexpr std::size_t MaxHeld = 4096;

const QPointingDevice* DeviceOr(const QPointer<const QPointingDevice>& device) {
    return device ? device.get() : QPointingDevice::primaryPointingDevice();
}

// How to make the event again at its turn. Pointer events are made anew then, from the values
// they had: Qt shares a device's point among its events and updates it with each new one.
std::function<std::unique_ptr<QEvent>()> Remake(const QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease: {
        const auto* m = static_cast<const QMouseEvent*>(event);
        return [type = m->type(), local = m->position(), scene = m->scenePosition(),
                global = m->globalPosition(), button = m->button(), buttons = m->buttons(),
                modifiers = m->modifiers(),
                device = QPointer<const QPointingDevice>(m->pointingDevice())] {
            return std::make_unique<QMouseEvent>(type, local, scene, global, button, buttons,
                                                 modifiers, DeviceOr(device));
        };
    }
    case QEvent::Wheel: {
        const auto* w = static_cast<const QWheelEvent*>(event);
        return [local = w->position(), global = w->globalPosition(), pixels = w->pixelDelta(),
                angle = w->angleDelta(), buttons = w->buttons(), modifiers = w->modifiers(),
                phase = w->phase(), inverted = w->inverted(), source = w->source(),
                device = QPointer<const QPointingDevice>(w->pointingDevice())] {
            return std::make_unique<QWheelEvent>(local, global, pixels, angle, buttons, modifiers,
                                                 phase, inverted, source, DeviceOr(device));
        };
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ContextMenu: {
        std::shared_ptr<const QEvent> copy(event->clone());
        return [copy] { return std::unique_ptr<QEvent>(copy->clone()); };
    }
    default:
        return {}; // touch and pen input of that time is dropped
    }
}

// The window's pointer input is not held: a window let through, or the tray icon's own window
// (Qt's XEmbed icon, a widget of its own class that the program cannot reach otherwise), whose
// clicks open the tray menu.
bool IsLetThroughWindow(QObject* receiver) {
    auto* window = qobject_cast<QWindow*>(receiver);
    if (!window || !window->handle())
        return false;
    const QWidget* widget = QWidget::find(window->winId());
    return widget && (widget->property(LetThroughWindowProperty).toBool() ||
                      widget->inherits("QSystemTrayIconSys"));
}

// Whether a modal window blocks window's input, as Qt decides it.
bool IsBlockedByModal(const QWindow* window) {
    const auto isAncestor = [](const QWindow* of, const QWindow* w) {
        for (; of; of = of->parent(QWindow::IncludeTransients))
            if (of == w)
                return true;
        return false;
    };
    for (const QWindow* modal : QGuiApplication::topLevelWindows()) {
        if (modal == window || !modal->isVisible() || modal->modality() == Qt::NonModal ||
            isAncestor(window, modal))
            continue;
        if (modal->modality() == Qt::ApplicationModal || isAncestor(modal, window))
            return true;
    }
    return false;
}

} // namespace

// Qt drops a blocked window's clicks before any event filter sees them, so those on a control let
// through are taken from X11 and given to the control directly.
class TWaitInputHold::TBlockedClicks : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* generic = static_cast<const xcb_generic_event_t*>(message);
        const uint8_t kind = generic->response_type & 0x7f;
        bool press = false;
        xcb_window_t window = 0;
        QPoint global;
        if (kind == XCB_BUTTON_PRESS || kind == XCB_BUTTON_RELEASE) {
            const auto* button = static_cast<const xcb_button_press_event_t*>(message);
            if (button->detail != XCB_BUTTON_INDEX_1)
                return false;
            press = kind == XCB_BUTTON_PRESS;
            window = button->event;
            global = QPoint(button->root_x, button->root_y);
        } else if (kind == XCB_GE_GENERIC) {
            // Qt takes the pointer through XInput 2, whose header Debian keeps apart; its device
            // event's fields, as X11 lays them out.
            const auto* bytes = static_cast<const uint8_t*>(message);
            const auto field = [bytes](std::size_t at) {
                uint32_t v;
                std::memcpy(&v, bytes + at, sizeof v);
                return v;
            };
            uint16_t event;
            std::memcpy(&event, bytes + 8, sizeof event);
            if (bytes[1] != XInputOpcode() ||
                (event != XiButtonPress && event != XiButtonRelease) || field(16) != 1)
                return false;
            press = event == XiButtonPress;
            window = field(24);
            global = QPoint(static_cast<int32_t>(field(36)) >> 16,
                            static_cast<int32_t>(field(40)) >> 16);
        } else {
            return false;
        }
        if (!press) {
            if (!FPressed)
                return false;
            QPointer<QWidget> target = FPressed;
            FPressed.clear();
            Send(target, QEvent::MouseButtonRelease, global, Qt::NoButton);
            return true;
        }
        QWidget* found = QWidget::find(window);
        QWidget* top = found ? found->window() : nullptr;
        if (!top || !top->windowHandle() || !IsBlockedByModal(top->windowHandle()))
            return false;
        QWidget* target = top->childAt(top->mapFromGlobal(global));
        if (!target || !target->property(LetThroughProperty).toBool())
            return false;
        FPressed = target;
        Send(target, QEvent::MouseButtonPress, global, Qt::LeftButton);
        return true;
    }

private:
    static void Send(QWidget* target, QEvent::Type type, QPoint global, Qt::MouseButtons buttons) {
        if (!target)
            return;
        const QPointF local = target->mapFromGlobal(QPointF(global));
        QMouseEvent event(type, local, local, QPointF(global), Qt::LeftButton, buttons,
                          QGuiApplication::keyboardModifiers());
        QCoreApplication::sendEvent(target, &event);
    }

    static constexpr uint16_t XiButtonPress = 4;
    static constexpr uint16_t XiButtonRelease = 5;

    static uint8_t XInputOpcode() {
        static const uint8_t opcode = [] {
            auto* x11 =
                qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
            xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
            if (!connection)
                return uint8_t(0);
            constexpr char name[] = "XInputExtension";
            xcb_query_extension_reply_t* reply = xcb_query_extension_reply(
                connection, xcb_query_extension(connection, sizeof name - 1, name), nullptr);
            const uint8_t major = reply && reply->present ? reply->major_opcode : 0;
            std::free(reply);
            return major;
        }();
        return opcode;
    }

    QPointer<QWidget> FPressed;
};

TWaitInputHold::TWaitInputHold() : FBlockedClicks(std::make_unique<TBlockedClicks>()) {
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installNativeEventFilter(FBlockedClicks.get());
    ++TModalWait::Instance().FInputHolds;
    connect(&TModalWait::Instance(), &TModalWait::Started, this, &TWaitInputHold::Begin);
    connect(&TModalWait::Instance(), &TModalWait::Finished, this, &TWaitInputHold::End);
    if (TModalWait::IsActive())
        Begin();
}

TWaitInputHold::~TWaitInputHold() {
    --TModalWait::Instance().FInputHolds;
    if (QCoreApplication::instance()) {
        QCoreApplication::instance()->removeEventFilter(this);
        QCoreApplication::instance()->removeNativeEventFilter(FBlockedClicks.get());
    }
}

void TWaitInputHold::LetThrough(QWidget* control) {
    control->setProperty(LetThroughProperty, true);
}

void TWaitInputHold::LetThroughWindow(QWidget* window) {
    window->setProperty(LetThroughWindowProperty, true);
}

void TWaitInputHold::Begin() {
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

// The held input comes from the event loop, not from the end of the wait, so that the code that
// waited sees its request's result first.
void TWaitInputHold::End() {
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    FLetThroughPress = false;
    if (FHeld.empty())
        return;
    for (THeldInput& input : FHeld)
        FReplay.push_back(std::move(input));
    FHeld.clear();
    QMetaObject::invokeMethod(this, &TWaitInputHold::Replay, Qt::QueuedConnection);
}

void TWaitInputHold::Replay() {
    while (!FReplay.empty()) {
        if (TModalWait::IsActive()) {
            // Another wait began first: this input comes before what that one holds.
            FHeld.insert(FHeld.begin(), std::make_move_iterator(FReplay.begin()),
                         std::make_move_iterator(FReplay.end()));
            FReplay.clear();
            return;
        }
        THeldInput input = std::move(FReplay.front());
        FReplay.pop_front();
        if (input.Receiver && !TModalWait::Ended()) {
            const std::unique_ptr<QEvent> event = input.Make();
            QCoreApplication::sendEvent(input.Receiver, event.get());
        }
    }
}

// Input reaches the windows first and the widgets from there: it is held at the window, except
// a click on a control let through (its press, its release, the moves between). A close comes
// through: the program closes its own windows that way too (QWidget::close), and the window
// manager's close is for a window to refuse.
bool TWaitInputHold::eventFilter(QObject* receiver, QEvent* event) {
    switch (event->type()) {
    case QEvent::Shortcut:
        return Hold(receiver, event);
    case QEvent::MouseMove:
        // Hover moves are dropped; the next one brings the windows up to date.
        return receiver->isWindowType() && !FLetThroughPress && !IsLetThroughWindow(receiver);
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease: {
        if (!receiver->isWindowType() || IsLetThroughWindow(receiver))
            return false;
        const auto* mouse = static_cast<const QMouseEvent*>(event);
        const bool widgets = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
        const QWidget* target =
            widgets ? QApplication::widgetAt(mouse->globalPosition().toPoint()) : nullptr;
        const bool release = event->type() == QEvent::MouseButtonRelease;
        if ((target && target->property(LetThroughProperty).toBool()) ||
            (release && FLetThroughPress)) {
            FLetThroughPress = !release;
            return false;
        }
        return Hold(receiver, event);
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
        return receiver->isWindowType() && Hold(receiver, event);
    default:
        return false;
    }
}

bool TWaitInputHold::Hold(QObject* receiver, const QEvent* event) {
    if (FHeld.size() < MaxHeld)
        if (auto remake = Remake(event))
            FHeld.push_back({receiver, std::move(remake)});
    return true;
}
