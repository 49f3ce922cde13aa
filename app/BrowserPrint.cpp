#include "app/BrowserPrint.h"

#include <QPrintDialog>
#include <QPrinter>
#include <QWebEnginePage>
#include <QWebEngineView>

TBrowserPrint::TBrowserPrint(QWebEngineView* view) : QObject(view), FView(view) {
    connect(view, &QWebEngineView::printRequested, this, &TBrowserPrint::Print);
    connect(view, &QWebEngineView::printFinished, this, [this](bool success) {
        FPrinting = false;
        emit Printed(success);
    });
}

TBrowserPrint::~TBrowserPrint() {
    delete FDialog;
}

void TBrowserPrint::Print() {
    if (FPrinting)
        return;
    if (FDialog) {
        FDialog->raise();
        FDialog->activateWindow();
        return;
    }
    // The printer lives until the engine has printed on it (printFinished).
    if (!FPrinter)
        FPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
    FDialog = new QPrintDialog(FPrinter.get(), FView->window());
    FDialog->setAttribute(Qt::WA_DeleteOnClose);
    FDialog->setOption(QAbstractPrintDialog::PrintSelection, false);
    FDialog->setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    // Only the view's window waits for the answer; the other windows and the page go on.
    FDialog->setWindowModality(Qt::WindowModal);
    connect(FDialog, &QDialog::finished, this, &TBrowserPrint::DialogFinished);
    FDialog->open();
}

void TBrowserPrint::DialogFinished(int result) {
    if (result != QDialog::Accepted)
        return;
    FPrinting = true;
    FView->print(FPrinter.get());
}
