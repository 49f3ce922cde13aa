#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// A periodic timer whose ticks keep to the grid of its start time: each period is measured from
// when the last tick was due, not from when it ran, so a late tick does not push the next one
// back. A tick that falls due while a request of ours waits (TModalWait) is held and runs right
// after the wait ends; several missed periods give one tick, as with any message-driven timer.
class TAccurateTimer : public QObject {
    Q_OBJECT
public:
    explicit TAccurateTimer(QObject* parent = nullptr);

    int Interval() const { return FInterval; }
    void SetInterval(int ms);
    bool Enabled() const { return FEnabled; }
    // Enabling an enabled timer changes nothing; enabling starts a new period.
    void SetEnabled(bool enabled);

signals:
    void Ticked();

private:
    void Arm();
    void Due();
    void RunHeld();

    QTimer FTimer;
    QElapsedTimer FClock;
    qint64 FNextDue = 0; // ms on FClock
    int FInterval = 1000;
    bool FEnabled = false;
    bool FHeld = false;
};
