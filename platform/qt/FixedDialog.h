#pragma once

#include "platform/qt/Form.h"

// A fixed-size dialog box without caption buttons. By default only its own buttons end it:
// Escape and the window manager's close request do nothing, so the form's closing (and a property
// saver hooked onto it) runs only when a button ends the dialog. With SetEscapeCancels, both end
// it as a Cancel would (reject(), through the form's closing).
class TFixedDialog : public TDialog {
    Q_OBJECT
public:
    explicit TFixedDialog(QWidget* parent = nullptr);
    // The design's name, caption, fixed client size and default font (a family at a pixel size).
    void Design(const char* name, const QString& caption, int width, int height,
                const QString& fontFamily, int fontPixels);

    void SetEscapeCancels(bool value) { FEscapeCancels = value; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool FEscapeCancels = false;
};

// Names a control and puts it at its place in the client area; returns it.
template <class T> T* PlaceControl(T* control, const char* name, int x, int y, int w, int h) {
    control->setObjectName(QLatin1String(name));
    control->setGeometry(x, y, w, h);
    return control;
}
