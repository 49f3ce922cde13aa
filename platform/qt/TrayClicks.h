#pragma once

#include <QObject>
#include <QPoint>
#include <QTimer>

// Tells a tray icon's single clicks from its double clicks. Tray hosts report clicks
// differently: an XEmbed tray gives a click, then a click and a double click; a
// StatusNotifierItem host gives one activation per click and never a double click. So a click
// waits the desktop's double-click interval: a second click or a double click within it makes a
// double click (what follows it within the interval belongs to it), otherwise the click stands
// as a single click.
class TTrayClicks : public QObject {
    Q_OBJECT
public:
    // interval 0: the desktop's double-click interval, read at each click.
    explicit TTrayClicks(QObject* parent = nullptr, int interval = 0);

    // What the tray host reported, with where the mouse was.
    void Click(QPoint at);
    void DoubleClick();

signals:
    // A click that no second click followed, with the place of the click.
    void SingleClicked(QPoint at);
    void DoubleClicked();

private:
    void Elapsed();
    int Interval() const;

    enum class TState { tcIdle, tcWaiting, tcAfterDouble };
    TState FState = TState::tcIdle;
    QPoint FAt;
    QTimer FTimer;
    int FInterval;
};
