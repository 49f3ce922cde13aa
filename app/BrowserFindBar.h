#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;
class QWebEngineFindTextResult;
class QWebEngineView;

// The find bar under a browser view: the text is looked for as it is typed, the count shows the
// current match and how many there are, Enter and the arrows go to the next and previous one,
// Escape closes the bar and clears the marks.
class TBrowserFindBar : public QWidget {
    Q_OBJECT
public:
    TBrowserFindBar(QWebEngineView* view, QWidget* parent);

    // Shows the bar with its text selected, ready for typing.
    void Open();
    void Close();
    void FindNext();
    void FindPrevious();
    // "current/total" as shown; "0/0" for no match.
    QString CountText() const;

private:
    void Find(bool backward);
    void FindFinished(const QWebEngineFindTextResult& result);

    QWebEngineView* FView;
    QLineEdit* editfind;
    QLabel* lbfindcount;
    QToolButton* btfindprevious;
    QToolButton* btfindnext;
    QToolButton* btfindclose;
};
