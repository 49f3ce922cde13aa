/*
 * Runs one print job at a time: a request opens the dialog, accepting it hands FPrinter to the
 * view, and printFinished ends the job. FDialog and then FPrinting hold off further requests
 * meanwhile.
 */
#include "app/BrowserPrint.h"

#include <QDeadlineTimer>
#include <QPrintDialog>
#include <QPrinter>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>

TBrowserPrint::TBrowserPrint(QWebEngineView* view) : QObject(view), FView(view) {
    connect(view, &QWebEngineView::printRequested, this, &TBrowserPrint::PageRequested);
    connect(view, &QWebEngineView::printFinished, this, [this](bool success) {
        FPrinting = false;
        emit Printed(success);
    });
}

TBrowserPrint::~TBrowserPrint() {
    // The dialog is a child of the view's window and works on FPrinter, so it must go before the
    // printer does.
    delete FDialog;
}

// Doubles with each cancel up to the fifth: 1 gives 2000 ms, 2 gives 4000, 5 or more give 2000 <<
// 4 = 32000.
qint64 TBrowserPrint::PageQuietMs(int cancels) {
    if (cancels <= 0)
        return 0;
    return qint64(2000) << std::min(cancels - 1, 4);
}

// The quiet time is not looked at here; it holds back only PageRequested.
void TBrowserPrint::Print() {
    if (FPrinting)
        return;
    if (FDialog) {
        FDialog->raise();
        FDialog->activateWindow();
        return;
    }
    OpenDialog(false);
}

void TBrowserPrint::PageRequested() {
    if (FPrinting || FDialog)
        return;
    if (QDeadlineTimer::current().deadline() < FQuietUntilMs)
        return;
    OpenDialog(true);
}

void TBrowserPrint::OpenDialog(bool fromPage) {
    FDialogFromPage = fromPage;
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
    if (result != QDialog::Accepted) {
        // Only dialogs the page opened count as cancels; an accepted dialog of either kind clears
        // the count.
        if (FDialogFromPage) {
            ++FPageCancels;
            FQuietUntilMs = QDeadlineTimer::current().deadline() + PageQuietMs(FPageCancels);
        }
        return;
    }
    FPageCancels = 0;
    FQuietUntilMs = 0;
    FPrinting = true;
    FView->print(FPrinter.get());
}
