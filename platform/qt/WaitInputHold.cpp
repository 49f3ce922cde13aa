#include "platform/qt/WaitInputHold.h"

#include "platform/http/ModalWait.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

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

} // namespace

TWaitInputHold::TWaitInputHold() {
    ++TModalWait::Instance().FInputHolds;
    connect(&TModalWait::Instance(), &TModalWait::Started, this, &TWaitInputHold::Begin);
    connect(&TModalWait::Instance(), &TModalWait::Finished, this, &TWaitInputHold::End);
    if (TModalWait::IsActive())
        Begin();
}

TWaitInputHold::~TWaitInputHold() {
    --TModalWait::Instance().FInputHolds;
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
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
