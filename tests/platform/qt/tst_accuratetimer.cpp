#include "platform/http/ModalWait.h"
#include "platform/qt/AccurateTimer.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <vector>

class TestAccurateTimer : public QObject {
    Q_OBJECT
private slots:
    void ticksPeriodically();
    void carriesTheRemainder();
    void disabledGivesNoTicks();
    void holdsTicksDuringAWait();
    void noHeldTickWithoutDueTime();
};

void TestAccurateTimer::ticksPeriodically() {
    TAccurateTimer timer;
    timer.SetInterval(50);
    QSignalSpy spy(&timer, &TAccurateTimer::Ticked);
    QVERIFY(!timer.Enabled());
    timer.SetEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= 3, 5000);
    timer.SetEnabled(false);
}

// A slow handler must not push the later ticks back: they stay on the start time's grid.
void TestAccurateTimer::carriesTheRemainder() {
    TAccurateTimer timer;
    timer.SetInterval(100);
    QElapsedTimer clock;
    std::vector<qint64> at;
    connect(&timer, &TAccurateTimer::Ticked, this, [&] {
        at.push_back(clock.elapsed());
        QThread::msleep(40);
    });
    clock.start();
    timer.SetEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(at.size() >= 6, 10000);
    timer.SetEnabled(false);
    // Without the carry, six ticks would need at least 6 * 140 ms.
    QVERIFY2(at[5] < 6 * 140 - 40, qPrintable(QString::number(at[5])));
    QVERIFY(at[0] >= 95);
}

void TestAccurateTimer::disabledGivesNoTicks() {
    TAccurateTimer timer;
    timer.SetInterval(20);
    QSignalSpy spy(&timer, &TAccurateTimer::Ticked);
    timer.SetEnabled(true);
    timer.SetEnabled(false);
    QTest::qWait(120);
    QCOMPARE(spy.count(), 0);
}

void TestAccurateTimer::holdsTicksDuringAWait() {
    TAccurateTimer timer;
    timer.SetInterval(30);
    QSignalSpy spy(&timer, &TAccurateTimer::Ticked);
    timer.SetEnabled(true);
    {
        TModalWait::TScope wait;
        QVERIFY(TModalWait::IsActive());
        QTest::qWait(200); // several periods fall due
        QCOMPARE(spy.count(), 0);
    }
    QVERIFY(!TModalWait::IsActive());
    // The held tick is posted, not run inside the scope's end.
    QCOMPARE(spy.count(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(spy.count(), 1);
    timer.SetEnabled(false);
}

void TestAccurateTimer::noHeldTickWithoutDueTime() {
    TAccurateTimer timer;
    timer.SetInterval(10000);
    QSignalSpy spy(&timer, &TAccurateTimer::Ticked);
    timer.SetEnabled(true);
    {
        TModalWait::TScope wait;
        QTest::qWait(20);
    }
    QTest::qWait(20);
    QCOMPARE(spy.count(), 0);
}

QTEST_MAIN(TestAccurateTimer)
#include "tst_accuratetimer.moc"
