/*
 * Rejects the active modal dialog, then asks Qt again, since closing one uncovers the next.
 */
#include "platform/qt/ModalDialogs.h"

#include <QApplication>
#include <QDialog>

void RejectModalDialogs() {
    QDialog* last = nullptr;
    while (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        if (dialog == last)
            break;
        last = dialog;
        dialog->reject();
    }
}
