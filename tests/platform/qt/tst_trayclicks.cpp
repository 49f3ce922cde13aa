#include "platform/qt/TrayClicks.h"

#include <QGuiApplication>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>

// Reports as the tray hosts give them: c a click, d a double click, a number a pause in ms.
class TestTrayClicks : public QObject {
    Q_OBJECT
private slots:
    void sorts_data() {
        QTest::addColumn<QString>("reports");
        QTest::addColumn<int>("singles");
        QTest::addColumn<int>("doubles");
        QTest::newRow("one click") << "c" << 1 << 0;
        QTest::newRow("XEmbed double click") << "c 40 c d" << 0 << 1;
        QTest::newRow("XEmbed double click, double only") << "c 40 d" << 0 << 1;
        QTest::newRow("StatusNotifierItem double click") << "c 60 c" << 0 << 1;
        QTest::newRow("double click reported alone") << "d" << 0 << 1;
        QTest::newRow("two slow clicks") << "c 500 c" << 2 << 0;
        QTest::newRow("triple click") << "c 40 c d 40 c" << 0 << 1;
        QTest::newRow("double click, then a click later") << "c 40 c d 500 c" << 1 << 1;
        QTest::newRow("two double clicks") << "c 40 c 500 c 40 c" << 0 << 2;
        // The double click's interval runs from the double click, not from its first click.
        QTest::newRow("third click soon after a slow double click") << "c 200 c 150 c" << 0 << 1;
        // Once that interval is over, a click begins a sequence of its own.
        QTest::newRow("double click just after a double click")
            << "c 40 c d 300 c 40 c d" << 0 << 2;
    }
    void sorts() {
        QFETCH(QString, reports);
        QFETCH(int, singles);
        QFETCH(int, doubles);
        TTrayClicks clicks(nullptr, 250);
        QSignalSpy single(&clicks, &TTrayClicks::SingleClicked);
        QSignalSpy twice(&clicks, &TTrayClicks::DoubleClicked);
        for (const QString& report : reports.split(u' ')) {
            if (report == QLatin1String("c"))
                clicks.Click(QPoint(5, 7));
            else if (report == QLatin1String("d"))
                clicks.DoubleClick();
            else
                QTest::qWait(report.toInt());
        }
        QTest::qWait(400);
        QCOMPARE(single.size(), singles);
        QCOMPARE(twice.size(), doubles);
        if (singles)
            QCOMPARE(single.first().first().toPoint(), QPoint(5, 7));
    }

    // Interval 0 is the desktop's double-click interval, as it is at each click.
    void desktopInterval_data() {
        QTest::addColumn<int>("desktopMs");
        QTest::addColumn<int>("pauseMs");
        QTest::addColumn<int>("singles");
        QTest::addColumn<int>("doubles");
        QTest::newRow("slow desktop, within") << 600 << 350 << 0 << 1;
        QTest::newRow("quick desktop, past it") << 150 << 350 << 2 << 0;
    }
    void desktopInterval() {
        QFETCH(int, desktopMs);
        QFETCH(int, pauseMs);
        QFETCH(int, singles);
        QFETCH(int, doubles);
        QStyleHints* hints = QGuiApplication::styleHints();
        const int was = hints->mouseDoubleClickInterval();
        const auto restore = qScopeGuard([&] { hints->setMouseDoubleClickInterval(was); });
        TTrayClicks clicks(nullptr, 0);
        hints->setMouseDoubleClickInterval(desktopMs);
        QSignalSpy single(&clicks, &TTrayClicks::SingleClicked);
        QSignalSpy twice(&clicks, &TTrayClicks::DoubleClicked);
        clicks.Click(QPoint(1, 1));
        QTest::qWait(pauseMs);
        clicks.Click(QPoint(1, 1));
        QTest::qWait(desktopMs + 300);
        QCOMPARE(single.size(), singles);
        QCOMPARE(twice.size(), doubles);
    }

    // The single click waits the interval and no longer: then the menu opens.
    void singleClickWaitsTheInterval() {
        TTrayClicks clicks(nullptr, 300);
        QSignalSpy single(&clicks, &TTrayClicks::SingleClicked);
        clicks.Click(QPoint(1, 1));
        // Half the interval: a click let out at once would already be counted here.
        QTest::qWait(150);
        QCOMPARE(single.size(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(single.size(), 1, 1000);
    }
};

QTEST_MAIN(TestTrayClicks)
#include "tst_trayclicks.moc"
