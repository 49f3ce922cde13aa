#pragma once

#include <QLabel>

// A label that behaves as a link: hand cursor, underlined, a click signal (also for Space and
// Return, where it has the focus).
class TLinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit TLinkLabel(const QString& text, QWidget* parent = nullptr);

signals:
    void Click();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
