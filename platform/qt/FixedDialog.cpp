#include "platform/qt/FixedDialog.h"

#include <QCloseEvent>
#include <QKeyEvent>

TFixedDialog::TFixedDialog(QWidget* parent)
    : TDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
    Form()->SetPosition(poScreenCenter);
}

void TFixedDialog::Design(const char* name, const QString& caption, int width, int height,
                          const QString& fontFamily, int fontPixels) {
    setObjectName(QLatin1String(name));
    setWindowTitle(caption);
    QFont font(fontFamily);
    font.setPixelSize(fontPixels);
    setFont(font);
    setFixedSize(width, height);
}

void TFixedDialog::keyPressEvent(QKeyEvent* event) {
    // Without a Cancel of its own, Escape does not end the dialog.
    if (event->key() == Qt::Key_Escape && !FEscapeCancels) {
        event->accept();
        return;
    }
    TDialog::keyPressEvent(event);
}

void TFixedDialog::closeEvent(QCloseEvent* event) {
    // No close button: the window manager's close does not end it either, unless it cancels.
    if (event->spontaneous() && !FEscapeCancels) {
        event->ignore();
        return;
    }
    TDialog::closeEvent(event);
}
