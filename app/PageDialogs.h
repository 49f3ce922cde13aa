#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QDialog;
class QWidget;

// Which of a page's dialogs (alert, confirm, prompt, the question before leaving it) are shown.
// From the second one of a document on, the dialog offers to stop the document's further
// dialogs; once the learner took that, they answer at once as if cancelled (an alert as if
// confirmed), until another document loads. While the program ends none is shown.
class TPageDialogRule {
public:
    static constexpr int OfferStopFrom = 2; // the dialog of this number and later ones offer it

    bool Shows() const { return !FStopped; }
    bool OffersStop() const { return FShown + 1 >= OfferStopFrom; }
    // A dialog was answered; stop: the learner asked for no more.
    void Answered(bool stop);
    // Another document loaded in the page.
    void NewDocument();

private:
    int FShown = 0;
    bool FStopped = false;
};

// The dialogs of one page. Each is a window of the page's own, over the page's window but modal
// to nothing, so the toolbar, the tray menu and the other windows stay usable while the page's
// script waits for the answer; it closes unanswered when the page loads another document, its
// window closes, or the program ends.
class TPageDialogs : public QObject {
    Q_OBJECT
public:
    enum TKind { pdAlert, pdConfirm, pdPrompt };

    explicit TPageDialogs(QObject* parent = nullptr) : QObject(parent) {}

    // Shows the dialog over `owner` (may be null) and waits for the answer: true for OK (with
    // the prompt's text in `value`). False at once when the rule shows none.
    bool Run(TKind kind, const QUrl& origin, const QString& message, QString* value,
             QWidget* owner);
    // The page loaded another document: an open dialog closes unanswered.
    void NewDocument();
    // Closes the open dialog unanswered (its window goes).
    void CloseOpen();
    bool IsOpen() const { return !FOpen.isNull(); }

signals:
    // A dialog is shown (the tests find it so).
    void DialogShown(QDialog* dialog);

private:
    TPageDialogRule FRule;
    QPointer<QDialog> FOpen;
};
