/*
 * One text box drives the whole search: typing, Enter, the arrow buttons and reopening the bar all
 * end in the same routine, which passes the text to the web page's findText. That call returns
 * before the answer is known; the page reports it later by signal, and only then is the count
 * written. Because of that gap, a result can arrive after the bar was closed or emptied, so the
 * handler checks both before it shows anything.
 */
#include "app/BrowserFindBar.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>
#include <QWebEngineFindTextResult>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

// The buttons carry only an icon, so the hint doubles as the name that assistive technology reads.
QToolButton* BarButton(QWidget* parent, const char* name, QStyle::StandardPixmap icon,
                       const QString& hint) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setIcon(parent->style()->standardIcon(icon));
    button->setToolTip(hint);
    button->setAccessibleName(hint);
    button->setAutoRaise(true);
    return button;
}

} // namespace

TBrowserFindBar::TBrowserFindBar(QWebEngineView* view, QWidget* parent)
    : QWidget(parent), FView(view) {
    setObjectName(QStringLiteral("FindBar"));
    // One line under the page; the page keeps the rest of the height.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(4);
    auto* caption = new QLabel(QStringLiteral("查找："), this);
    editfind = new QLineEdit(this);
    editfind->setObjectName(QStringLiteral("editfind"));
    editfind->setAccessibleName(QStringLiteral("查找"));
    editfind->setClearButtonEnabled(true);
    editfind->setMinimumWidth(200);
    caption->setBuddy(editfind);
    lbfindcount = new QLabel(this);
    lbfindcount->setObjectName(QStringLiteral("lbfindcount"));
    lbfindcount->setMinimumWidth(60);
    btfindprevious =
        BarButton(this, "btfindprevious", QStyle::SP_ArrowUp, QStringLiteral("上一个"));
    btfindnext = BarButton(this, "btfindnext", QStyle::SP_ArrowDown, QStringLiteral("下一个"));
    btfindclose =
        BarButton(this, "btfindclose", QStyle::SP_DialogCloseButton, QStringLiteral("关闭查找栏"));
    layout->addWidget(caption);
    layout->addWidget(editfind);
    layout->addWidget(lbfindcount);
    layout->addWidget(btfindprevious);
    layout->addWidget(btfindnext);
    layout->addStretch(1);
    layout->addWidget(btfindclose);

    // textEdited reports the user's edits only; text set by code would start no search.
    connect(editfind, &QLineEdit::textEdited, this, [this] { Find(false); });
    connect(editfind, &QLineEdit::returnPressed, this, &TBrowserFindBar::FindNext);
    connect(btfindprevious, &QToolButton::clicked, this, &TBrowserFindBar::FindPrevious);
    connect(btfindnext, &QToolButton::clicked, this, &TBrowserFindBar::FindNext);
    connect(btfindclose, &QToolButton::clicked, this, &TBrowserFindBar::Close);
    // Escape closes the bar only while the bar has the focus; in the page it stays the page's.
    auto* escape = new QAction(this);
    escape->setShortcut(QKeySequence(Qt::Key_Escape));
    escape->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QAction::triggered, this, &TBrowserFindBar::Close);
    addAction(escape);
    // Shift+Enter goes back as in a browser's find bar.
    auto* back = new QAction(this);
    // Return and the keypad's Enter are separate keys in Qt, so both are listed. The shortcut
    // takes the key before the text box sees it; otherwise returnPressed would search forward.
    back->setShortcuts(
        {QKeySequence(Qt::SHIFT | Qt::Key_Return), QKeySequence(Qt::SHIFT | Qt::Key_Enter)});
    back->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(back, &QAction::triggered, this, &TBrowserFindBar::FindPrevious);
    addAction(back);
    // Connected to the page the view has now, so the view needs its final page before the bar is
    // built.
    connect(FView->page(), &QWebEnginePage::findTextFinished, this, &TBrowserFindBar::FindFinished);
    // A new page has no marks of the old one.
    connect(FView->page(), &QWebEnginePage::loadStarted, this, [this] { lbfindcount->clear(); });
    // An explicit hide keeps the bar from appearing along with its parent, and Close relies on it
    // to see the bar as closed.
    hide();
}

void TBrowserFindBar::Open() {
    show();
    editfind->setFocus(Qt::ShortcutFocusReason);
    editfind->selectAll();
    // Close removed the marks but kept the text, so searching at once brings marks and count back.
    if (!editfind->text().isEmpty())
        Find(false);
}

void TBrowserFindBar::Close() {
    // Without this, closing a closed bar would still pull the focus into the page.
    if (isHidden())
        return;
    // Hidden before the search is cancelled, so that a late result finds the bar hidden and cannot
    // refill the count.
    hide();
    lbfindcount->clear();
    FView->page()->findText(QString());
    FView->setFocus(Qt::OtherFocusReason);
}

void TBrowserFindBar::FindNext() {
    Find(false);
}

void TBrowserFindBar::FindPrevious() {
    Find(true);
}

QString TBrowserFindBar::CountText() const {
    return lbfindcount->text();
}

void TBrowserFindBar::Find(bool backward) {
    const QString text = editfind->text();
    if (text.isEmpty()) {
        lbfindcount->clear();
        // Searching for an empty string is how the engine is told to drop its marks.
        FView->page()->findText(QString());
        return;
    }
    // Without flags the search runs forward and ignores case.
    FView->page()->findText(text,
                            backward ? QWebEnginePage::FindBackward : QWebEnginePage::FindFlags());
}

void TBrowserFindBar::FindFinished(const QWebEngineFindTextResult& result) {
    if (isHidden() || editfind->text().isEmpty())
        return;
    // The active match counts from 1: the third of twelve matches reads "3/12".
    lbfindcount->setText(
        QStringLiteral("%1/%2").arg(result.activeMatch()).arg(result.numberOfMatches()));
}
