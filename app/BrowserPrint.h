#pragma once

#include <QObject>
#include <QPointer>
#include <QPrintDialog>

#include <memory>

class QPrinter;
class QWebEngineView;

// Printing a browser view: Ctrl+P or the page's window.print() opens the print dialog (the
// desktop's printers, or a PDF file) over the view's window without blocking it, then the page
// is printed while the window goes on. The print support is made only here, on the first print.
// A page that asks again after the learner cancelled its dialog is not answered for a while, so
// a page calling print() in a loop cannot keep its window behind the dialog.
class TBrowserPrint : public QObject {
    Q_OBJECT
public:
    explicit TBrowserPrint(QWebEngineView* view);
    ~TBrowserPrint() override;

    // How long a page's print requests go unanswered after the learner cancelled `cancels`
    // of its dialogs in a row: none, then 2 s doubling up to 32 s.
    static qint64 PageQuietMs(int cancels);

    // The learner's print (Ctrl+P): opens the dialog; a dialog already open is brought up
    // instead, a print still running takes no other.
    void Print();
    // The page's window.print(): as Print(), unless the page is in its quiet time; a dialog
    // already open stays where it is.
    void PageRequested();
    // The dialog while it is open.
    QPrintDialog* Dialog() const { return FDialog; }
    bool Printing() const { return FPrinting; }

signals:
    void Printed(bool success);

private:
    void OpenDialog(bool fromPage);
    void DialogFinished(int result);

    QWebEngineView* FView;
    std::unique_ptr<QPrinter> FPrinter;
    QPointer<QPrintDialog> FDialog;
    bool FPrinting = false;
    bool FDialogFromPage = false;
    int FPageCancels = 0;     // the page's dialogs the learner cancelled in a row
    qint64 FQuietUntilMs = 0; // steady clock
};
