/*
 * Makes a text label act as a link for mouse, keyboard and assistive technology alike: a left
 * click, an opening key and the accessible press action end in the same Clicked() signal. While
 * the label has the focus, painting is split into ground, text and frame, with both focus parts
 * sharing one rectangle worked out from the text. A shared list of class names decides which
 * labels the accessibility factory serves; it starts with this class and SeeAsLink() adds others.
 */
#include "platform/qt/LinkLabel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

namespace {

// The link as assistive technology sees it: role link, its text as the name, a press action
// that emits the label's Clicked().
class TLinkLabelAccessible : public QAccessibleWidget {
public:
    explicit TLinkLabelAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::Link) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<const QLabel*>(widget())->text();
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override {
        // widget() may be a label class listed through SeeAsLink(), so Clicked is looked up by
        // name at run time instead of being called through TLinkLabel.
        if (name == pressAction())
            QMetaObject::invokeMethod(widget(), "Clicked");
        else
            QAccessibleWidget::doAction(name);
    }
};

QStringList& LinkClasses() {
    static QStringList classes{QStringLiteral("TLinkLabel")};
    return classes;
}

// Qt asks with the object's class name and then with those of its base classes, so a subclass of a
// listed label is served too. A null return lets Qt go on to other factories.
QAccessibleInterface* LinkLabelAccessible(const QString& className, QObject* object) {
    if (LinkClasses().contains(className) && qobject_cast<QLabel*>(object))
        return new TLinkLabelAccessible(static_cast<QLabel*>(object));
    return nullptr;
}

// Before any interface of a link is asked for.
void InstallLinkFactory() {
    static const bool installed = (QAccessible::installFactory(&LinkLabelAccessible), true);
    Q_UNUSED(installed);
}

} // namespace

void TLinkLabel::SeeAsLink(const char* className) {
    InstallLinkFactory();
    if (!LinkClasses().contains(QLatin1String(className)))
        LinkClasses() << QLatin1String(className);
}

TLinkLabel::TLinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    InstallLinkFactory();
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
    // Tab reaches it; a click opens it without taking the focus from where the learner types.
    setFocusPolicy(Qt::TabFocus);
    // Room beside the text for the focus mark.
    setContentsMargins(kFocusRoom, 0, kFocusRoom, 0);
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // A release after dragging off the label does not count. The signal comes last, so nothing
    // here touches the label after the slots have run.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit Clicked();
}

bool TLinkLabel::OpensLink(const QKeyEvent& event) {
    return (event.modifiers() == Qt::NoModifier || event.modifiers() == Qt::KeypadModifier) &&
           (event.key() == Qt::Key_Space || event.key() == Qt::Key_Return ||
            event.key() == Qt::Key_Enter);
}

void TLinkLabel::keyPressEvent(QKeyEvent* event) {
    if (OpensLink(*event)) {
        event->accept();
        emit Clicked();
        return;
    }
    QLabel::keyPressEvent(event);
}

QRect TLinkLabel::FocusFrame(const QLabel& label) {
    const QSize textSize = label.fontMetrics().size(Qt::TextSingleLine, label.text());
    const QRect textRect = QStyle::alignedRect(label.layoutDirection(), label.alignment(), textSize,
                                               label.contentsRect());
    // A 50 by 16 text at x 2 in a label 54 wide gives a frame from 0 to 52. The pen draws one
    // pixel beyond a rectangle's right and bottom, so the outline ends at 53, the label's last
    // column.
    return textRect.adjusted(-kFocusRoom, 0, kFocusRoom - 1, -1).intersected(label.rect());
}

void TLinkLabel::paintEvent(QPaintEvent* event) {
    if (!hasFocus()) {
        QLabel::paintEvent(event);
        return;
    }
    // The focus mark: a light ground behind the text and a dotted frame around it.
    const QRect frame = FocusFrame(*this);
    // Each helper ends its own painter before QLabel opens one, as a widget takes one active
    // painter at a time.
    PaintFocusGround(*this, frame);
    QLabel::paintEvent(event);
    PaintFocusFrame(*this, frame);
}

void TLinkLabel::PaintFocusGround(QLabel& label, const QRect& frame) {
    QPainter painter(&label);
    QColor ground = label.palette().color(QPalette::Highlight);
    ground.setAlpha(48);
    painter.fillRect(frame, ground);
}

void TLinkLabel::PaintFocusFrame(QLabel& label, const QRect& frame) {
    QPainter painter(&label);
    painter.setPen(QPen(label.palette().color(label.foregroundRole()), 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(frame);
}

void TLinkLabel::focusInEvent(QFocusEvent* event) {
    QLabel::focusInEvent(event);
    // paintEvent() chooses by hasFocus(), so a focus change needs a repaint.
    update();
}

void TLinkLabel::focusOutEvent(QFocusEvent* event) {
    QLabel::focusOutEvent(event);
    update();
}
