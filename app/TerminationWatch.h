#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into a signal on the GUI thread, so the program can end the
// orderly way (settings written) instead of dying where it stands.
class TTerminationWatch : public QObject {
    Q_OBJECT
public:
    explicit TTerminationWatch(QObject* parent = nullptr);
    ~TTerminationWatch() override;

signals:
    void TerminationRequested();

private:
    void Read();
    QSocketNotifier* FNotifier = nullptr;
};
