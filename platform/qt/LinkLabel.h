#pragma once

#include <QLabel>

class QKeyEvent;

// A label that behaves as a link: hand cursor, underlined, a click signal. The keyboard reaches
// it with Tab and opens it with Enter or Space, a dotted frame marks it while it has the focus,
// and assistive technology sees a link named by its text that can be pressed.
class TLinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit TLinkLabel(const QString& text, QWidget* parent = nullptr);

    // Another label class that acts as a link (the status bar's) is seen so too: role link,
    // named by its accessible name or else its text, its signal Clicked() as the press action.
    static void SeeAsLink(const char* className);
    // The focus mark around a label's text: a light ground (before the label paints) and a
    // dotted frame (after it).
    static void PaintFocusGround(QLabel& label, const QRect& frame);
    static void PaintFocusFrame(QLabel& label, const QRect& frame);
    // Where a label's focus mark goes: around its text, inside the label.
    static QRect FocusFrame(const QLabel& label);
    // Whether a key opens a link: Enter or Space, without modifiers (the keypad's Enter too).
    static bool OpensLink(const QKeyEvent& event);

signals:
    void Clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    static constexpr int kFocusRoom = 2;
};
