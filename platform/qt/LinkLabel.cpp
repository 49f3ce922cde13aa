#include "platform/qt/LinkLabel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

namespace {

// The link as assistive technology sees it: role link, its text as the name, a press action.
class TLinkLabelAccessible : public QAccessibleWidget {
public:
    explicit TLinkLabelAccessible(TLinkLabel* label)
        : QAccessibleWidget(label, QAccessible::Link) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<const TLinkLabel*>(widget())->text();
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override {
        if (name == pressAction())
            emit static_cast<TLinkLabel*>(widget())->Click();
        else
            QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface* LinkLabelAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("TLinkLabel") && object && object->isWidgetType())
        return new TLinkLabelAccessible(static_cast<TLinkLabel*>(object));
    return nullptr;
}

} // namespace

TLinkLabel::TLinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    // Before any interface of a link is asked for.
    static const bool accessible = (QAccessible::installFactory(&LinkLabelAccessible), true);
    Q_UNUSED(accessible);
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
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit Click();
}

void TLinkLabel::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
            event->key() == Qt::Key_Enter) {
            event->accept();
            emit Click();
            return;
        }
    }
    QLabel::keyPressEvent(event);
}

QRect TLinkLabel::FocusFrame() const {
    const QSize textSize = fontMetrics().size(Qt::TextSingleLine, text());
    const QRect textRect =
        QStyle::alignedRect(layoutDirection(), alignment(), textSize, contentsRect());
    return textRect.adjusted(-kFocusRoom, 0, kFocusRoom - 1, -1).intersected(rect());
}

void TLinkLabel::paintEvent(QPaintEvent* event) {
    if (!hasFocus()) {
        QLabel::paintEvent(event);
        return;
    }
    // The focus mark: a light ground behind the text and a dotted frame around it.
    const QRect frame = FocusFrame();
    {
        QPainter painter(this);
        QColor ground = palette().color(QPalette::Highlight);
        ground.setAlpha(48);
        painter.fillRect(frame, ground);
    }
    QLabel::paintEvent(event);
    QPainter painter(this);
    painter.setPen(QPen(palette().color(foregroundRole()), 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(frame);
}

void TLinkLabel::focusInEvent(QFocusEvent* event) {
    QLabel::focusInEvent(event);
    update();
}

void TLinkLabel::focusOutEvent(QFocusEvent* event) {
    QLabel::focusOutEvent(event);
    update();
}
