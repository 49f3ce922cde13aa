#include "app/TerminationWatch.h"

#include <QSignalSpy>
#include <QTest>

#include <csignal>

// Termination signals arrive on the GUI thread as a signal, instead of ending the process.
class TestTerminationWatch : public QObject {
    Q_OBJECT
private slots:
    void signalsBecomeRequests_data();
    void signalsBecomeRequests();
};

void TestTerminationWatch::signalsBecomeRequests_data() {
    QTest::addColumn<int>("sig");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TestTerminationWatch::signalsBecomeRequests() {
    QFETCH(int, sig);
    TTerminationWatch watch;
    QSignalSpy spy(&watch, &TTerminationWatch::TerminationRequested);
    QCOMPARE(::raise(sig), 0);
    // Still alive, and told on the event loop.
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 5000);
}

QTEST_GUILESS_MAIN(TestTerminationWatch)
#include "tst_terminationwatch.moc"
