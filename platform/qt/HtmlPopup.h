#pragma once

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <vector>

class QTextDocument;

// Where a pop-up of `size` stands while it rolls up in `workArea`: it starts with its top edge on
// the work area's bottom edge and its right edge 20 pixels left of the work area's right edge,
// rises by `step` pixels per tick until its bottom edge reaches the work area's bottom edge (never
// above its final place), and then settles `space` pixels above that edge.
struct TRollUpPlan {
    QPoint Start;
    std::vector<QPoint> Steps; // one per tick, after the wait
    QPoint Final;
};
TRollUpPlan PlanRollUp(const QRect& workArea, QSize size, int step = 20, int space = 3);

// The part of the work area the pop-up rolls up in when a window of the desktop (a tray balloon
// still shown) must stay uncovered: the area above that window when the pop-up's column at the
// area's bottom would meet it, else the whole area.
QRect RollUpArea(const QRect& workArea, QSize size, const QRect& keepClear);

// Whether the program's windows stand where it puts them: false on native Wayland, where the
// compositor places every window itself.
bool WindowsCanBePlaced();

// What the pop-up lays out for its text lines: each line in the restricted HTML
// (RestrictPopupHtml), on its own, so that nothing one line leaves open reaches into the next.
QString PopupText(const QStringList& lines);

// What a piece of HTML reads as plain text in the pop-up (restricted as the pop-up restricts
// it); loads nothing it names.
QString PopupPlainText(const QString& html);

// The hrefs of a laid-out document's anchors in their order, one per run of text they cover.
QStringList PopupLinks(const QTextDocument& document);
// The href of the first anchor a piece of HTML offers in the pop-up (restricted as the pop-up
// restricts it), as a click on it would report it; empty when it offers none.
QString PopupLink(const QString& html);

// A small always-on-top window that renders restricted HTML (PopupHtml.h) over a vertical
// gradient, rolls up into the bottom-right corner of the
// work area and reports anchor clicks. The window is mapped at its final place and never moved
// while it rolls up (window managers may ignore moves after mapping, and may keep a window
// mapped below the screen's edge there): the rise is drawn inside it, the content standing
// where the plan puts it and cut off where the plan's window would still be below the edge. It
// never takes the keyboard focus, has no taskbar entry and loads nothing while it renders: images
// and style sheets named in the text stay unloaded.
class THtmlPopup : public QWidget {
    Q_OBJECT
public:
    // A top-level window of its own (no parent widget, so it stays when its owner hides to the
    // tray); the owner deletes it.
    THtmlPopup();
    ~THtmlPopup() override;

    // Settings, as the owner's design sets them.
    int PopupWidth = 250;
    int PopupHeight = 180;
    int BorderSize = 1;
    int MarginX = 8;
    int MarginY = 4;
    bool ShadeEnable = true;
    QColor ShadeFrom = QColor(166, 202, 240);
    QColor ShadeTo = Qt::white;
    int ShadeSteps = 40;
    QColor Color = QColor(166, 202, 240); // the plain background, without the gradient
    int RollUpSpace = 3;
    int RollUpStep = 20;
    int RollUpInterval = 50; // ms between the steps
    QFont TextFont;

    // The text lines, joined without separator into one text when shown, each restricted on its
    // own (PopupText).
    QStringList Text;

    // A window of the desktop the pop-up must not cover (a tray balloon still shown); empty
    // when there is none. Read at each roll-up.
    QRect KeepClear;

    // Shows the pop-up in the bottom-right corner of the work area of the screen in use and lets
    // its content rise from the bottom edge; the event loop runs meanwhile. A roll-up in progress
    // starts again from the bottom.
    void RollUp();
    // Hides the pop-up (and stops a roll-up in progress).
    void Hide();
    bool RollingUp() const { return FTimer.isActive(); }
    // How far below its final place the content is drawn now (0 once it has settled).
    int ContentOffset() const { return FOffset; }

    // The work area the pop-up rolls up in: the available geometry of the screen under the
    // mouse, else of the primary screen.
    static QRect WorkArea();

    // The anchor's href at a point of the window; empty when there is none.
    QString AnchorAt(QPoint pos) const;
    // The rendered document (for the owner's tests and checks).
    const QTextDocument& Document() const { return *FDocument; }

signals:
    void AnchorClicked(QObject* sender, const QString& href);
    // The pop-up of the latest roll-up can be seen: the desktop has mapped and exposed it.
    void Seen();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Step();
    void ShowContentAt(QPoint place);
    void Render();
    QPoint TextOrigin() const;

    std::unique_ptr<QTextDocument> FDocument;
    QTimer FTimer;
    TRollUpPlan FPlan;
    std::size_t FNextStep = 0;
    int FOffset = 0;
    bool FSeenPending = false;
    QString FPressedHref;
    bool FMarked = false;
};
