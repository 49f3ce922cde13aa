/*
 * Each call blocks in exec until the box is closed; being application modal, it holds off the
 * program's other windows even without an owner.
 */
#include "platform/qt/MessageBoxes.h"

void ShowMessageBox(const QString& text, const QString& title, QMessageBox::Icon icon,
                    QWidget* owner) {
    QMessageBox box(icon, title, text, QMessageBox::Ok, owner);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

void ShowErrorBox(const QString& text, const QString& title, QWidget* owner) {
    ShowMessageBox(text, title, QMessageBox::Critical, owner);
}
