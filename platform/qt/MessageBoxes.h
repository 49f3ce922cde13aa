#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

// Modal message box of the application with one OK button.
void ShowMessageBox(const QString& text, const QString& title, QMessageBox::Icon icon,
                    QWidget* owner = nullptr);
void ShowErrorBox(const QString& text, const QString& title, QWidget* owner = nullptr);
