/*
 * Checks the table that maps key sequences to browser commands, and the functions that move a zoom
 * factor one step up or down. Lookups go through BrowserCommandFor, which returns whether a key is
 * in the table and passes the command back by reference. One group of tests says what must be
 * found, another what must not, and two more look for keys that would clash as shortcuts. The
 * tests share no state and can run in any order.
 */
#include "app/BrowserKeys.h"

#include <QtTest>

// The key table and the zoom steps, without a window.
class TestBrowserKeys : public QObject {
    Q_OBJECT
private slots:
    void keys_data();
    void keys();
    void pageKeepsOtherKeys_data();
    void pageKeepsOtherKeys();
    void eachKeyOnce();
    void zoomSteps_data();
    void zoomSteps();
    void onePressOneKey_data();
    void onePressOneKey();
};

void TestBrowserKeys::keys_data() {
    QTest::addColumn<QKeySequence>("key");
    QTest::addColumn<int>("command");
    QTest::newRow("Ctrl+F") << QKeySequence(Qt::CTRL | Qt::Key_F) << int(bcFind);
    QTest::newRow("F3") << QKeySequence(Qt::Key_F3) << int(bcFindNext);
    QTest::newRow("Shift+F3") << QKeySequence(Qt::SHIFT | Qt::Key_F3) << int(bcFindPrevious);
    QTest::newRow("Ctrl+plus") << QKeySequence(Qt::CTRL | Qt::Key_Plus) << int(bcZoomIn);
    QTest::newRow("Ctrl+=") << QKeySequence(Qt::CTRL | Qt::Key_Equal) << int(bcZoomIn);
    // A keypad key carries an extra modifier and so makes a different QKeySequence from the main
    // key. It needs an entry of its own in the table, or Ctrl with the keypad would do nothing.
    QTest::newRow("Ctrl+keypad plus")
        << QKeySequence(Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_Plus) << int(bcZoomIn);
    QTest::newRow("Ctrl+minus") << QKeySequence(Qt::CTRL | Qt::Key_Minus) << int(bcZoomOut);
    QTest::newRow("Ctrl+keypad minus")
        << QKeySequence(Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_Minus) << int(bcZoomOut);
    QTest::newRow("Ctrl+0") << QKeySequence(Qt::CTRL | Qt::Key_0) << int(bcZoomReset);
    QTest::newRow("F5") << QKeySequence(Qt::Key_F5) << int(bcReload);
    QTest::newRow("Ctrl+R") << QKeySequence(Qt::CTRL | Qt::Key_R) << int(bcReload);
    QTest::newRow("Ctrl+Shift+R") << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R)
                                  << int(bcReloadBypassingCache);
    QTest::newRow("Alt+Left") << QKeySequence(Qt::ALT | Qt::Key_Left) << int(bcBack);
    QTest::newRow("Alt+Right") << QKeySequence(Qt::ALT | Qt::Key_Right) << int(bcForward);
    QTest::newRow("Ctrl+P") << QKeySequence(Qt::CTRL | Qt::Key_P) << int(bcPrint);
}

void TestBrowserKeys::keys() {
    QFETCH(QKeySequence, key);
    QFETCH(int, command);
    // The start value is a real command, the right one for the Ctrl+F row. The returned flag is
    // therefore checked first; the comparison alone would pass there even if nothing was found.
    TBrowserCommand found = bcFind;
    QVERIFY(BrowserCommandFor(key, found));
    QCOMPARE(int(found), command);
}

void TestBrowserKeys::pageKeepsOtherKeys_data() {
    QTest::addColumn<QKeySequence>("key");
    // Editing keys, Escape and plain letters stay the page's.
    QTest::newRow("Escape") << QKeySequence(Qt::Key_Escape);
    // Several rows sit right beside a key the table does hold: F beside Ctrl+F, Left beside
    // Alt+Left, Ctrl+1 beside Ctrl+0. They fail if a lookup ignores modifiers or matches too
    // widely.
    QTest::newRow("Ctrl+C") << QKeySequence(Qt::CTRL | Qt::Key_C);
    QTest::newRow("Ctrl+V") << QKeySequence(Qt::CTRL | Qt::Key_V);
    QTest::newRow("Ctrl+A") << QKeySequence(Qt::CTRL | Qt::Key_A);
    QTest::newRow("F") << QKeySequence(Qt::Key_F);
    QTest::newRow("Left") << QKeySequence(Qt::Key_Left);
    QTest::newRow("Backspace") << QKeySequence(Qt::Key_Backspace);
    QTest::newRow("Ctrl+1") << QKeySequence(Qt::CTRL | Qt::Key_1);
}

void TestBrowserKeys::pageKeepsOtherKeys() {
    QFETCH(QKeySequence, key);
    TBrowserCommand found = bcFind;
    QVERIFY(!BrowserCommandFor(key, found));
}

// A key in two rows would be an ambiguous shortcut, which Qt runs for neither.
void TestBrowserKeys::eachKeyOnce() {
    // Collects keys over all rows, so a key listed twice within one row fails just like one shared
    // by two commands.
    QList<QKeySequence> seen;
    for (const TBrowserKey& row : BrowserKeys()) {
        // A row without keys would be a command that no key press can reach.
        QVERIFY(!row.Keys.isEmpty());
        for (const QKeySequence& key : row.Keys) {
            QVERIFY2(!seen.contains(key), qPrintable(key.toString()));
            seen << key;
        }
    }
}

// Each row gives a factor, the step above and the step below. 1.2 lies between two steps and goes
// to its neighbours, 1.25 and 1.1. 1.0999999 has to count as 1.1: a strict comparison would zoom
// in to 1.1, which the user would see as no change. At the ends the factor stays, and 7.0 comes
// back to 5.0 in both directions.
void TestBrowserKeys::zoomSteps_data() {
    QTest::addColumn<double>("factor");
    QTest::addColumn<double>("in");
    QTest::addColumn<double>("out");
    QTest::newRow("100 %") << 1.0 << 1.1 << 0.9;
    QTest::newRow("110 %") << 1.1 << 1.25 << 1.0;
    QTest::newRow("almost 110 % from the engine") << 1.0999999 << 1.25 << 1.0;
    QTest::newRow("between steps (a wheel zoom)") << 1.2 << 1.25 << 1.1;
    QTest::newRow("67 %") << 2.0 / 3 << 0.75 << 0.5;
    QTest::newRow("lowest stays") << 0.25 << 1.0 / 3 << 0.25;
    QTest::newRow("highest stays") << 5.0 << 5.0 << 4.0;
    QTest::newRow("beyond the highest") << 7.0 << 5.0 << 5.0;
}

void TestBrowserKeys::zoomSteps() {
    QFETCH(double, factor);
    QFETCH(double, in);
    QFETCH(double, out);
    // QCOMPARE compares doubles with a small relative tolerance, so thirds such as 2.0 / 3 need no
    // exact bit match.
    QCOMPARE(ZoomedIn(factor), in);
    QCOMPARE(ZoomedOut(factor), out);
}

// Keys that one press gives together on the desktop's keyboard map (Shift+= with Ctrl is Ctrl++
// and Ctrl+Shift+= and Ctrl+Shift++ at once): the table holds at most one of them, since an
// ambiguous shortcut does nothing.
void TestBrowserKeys::onePressOneKey_data() {
    // The rows are the three pairs that can be made of three sequences. keys_data requires Ctrl++
    // to be in the table, so together they keep both Ctrl+Shift++ and Ctrl+Shift+= out of it.
    QTest::addColumn<QKeySequence>("first");
    QTest::addColumn<QKeySequence>("second");
    QTest::newRow("Ctrl++ and Ctrl+Shift++") << QKeySequence(Qt::CTRL | Qt::Key_Plus)
                                             << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Plus);
    QTest::newRow("Ctrl++ and Ctrl+Shift+=") << QKeySequence(Qt::CTRL | Qt::Key_Plus)
                                             << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Equal);
    QTest::newRow("Ctrl+Shift++ and Ctrl+Shift+=")
        << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Plus)
        << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Equal);
}

void TestBrowserKeys::onePressOneKey() {
    QFETCH(QKeySequence, first);
    QFETCH(QKeySequence, second);
    TBrowserCommand command = bcFind;
    // Fails only when both keys are found. Which command each gives does not matter, since two
    // shortcuts set off by one press clash even if they do the same thing.
    QVERIFY(!(BrowserCommandFor(first, command) && BrowserCommandFor(second, command)));
}

// Runs with a core application only, so no display is needed; key sequences are plain values.
QTEST_GUILESS_MAIN(TestBrowserKeys)
#include "tst_browserkeys.moc"
