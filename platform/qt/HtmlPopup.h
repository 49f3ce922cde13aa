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

// A small always-on-top window that renders restricted HTML (paragraphs with alignment, bold,
// anchors with href) over a vertical gradient, rolls up into the bottom-right corner of the
// work area and reports anchor clicks. It never takes the keyboard focus, has no taskbar entry
// and loads nothing while it renders: images and style sheets named in the text stay unloaded.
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

    // The text lines, joined without separator into one text when shown.
    QStringList Text;

    // Places the pop-up below the work area of the screen in use, shows it and lets it rise;
    // the event loop runs meanwhile. A roll-up in progress starts again from the bottom.
    void RollUp();
    // Hides the pop-up (and stops a roll-up in progress).
    void Hide();
    bool RollingUp() const { return FTimer.isActive(); }

    // The work area the pop-up rolls up in: the available geometry of the screen under the
    // mouse, else of the primary screen.
    static QRect WorkArea();

    // The anchor's href at a point of the window; empty when there is none.
    QString AnchorAt(QPoint pos) const;
    // The rendered document (for the owner's tests and checks).
    const QTextDocument& Document() const { return *FDocument; }

signals:
    void AnchorClick(QObject* sender, const QString& href);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void Step();
    void Render();
    QPoint TextOrigin() const;

    std::unique_ptr<QTextDocument> FDocument;
    QTimer FTimer;
    TRollUpPlan FPlan;
    std::size_t FNextStep = 0;
    QString FPressedHref;
    bool FMarked = false;
};
