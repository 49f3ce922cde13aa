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
class TBrowserPrint : public QObject {
    Q_OBJECT
public:
    explicit TBrowserPrint(QWebEngineView* view);
    ~TBrowserPrint() override;

    // Opens the dialog; a dialog already open is brought up instead, a print still running
    // takes no other.
    void Print();
    // The dialog while it is open.
    QPrintDialog* Dialog() const { return FDialog; }
    bool Printing() const { return FPrinting; }

signals:
    void Printed(bool success);

private:
    void DialogFinished(int result);

    QWebEngineView* FView;
    std::unique_ptr<QPrinter> FPrinter;
    QPointer<QPrintDialog> FDialog;
    bool FPrinting = false;
};
