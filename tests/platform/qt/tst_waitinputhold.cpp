#include "platform/http/ModalWait.h"
#include "platform/qt/WaitInputHold.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

class TestWaitInputHold : public QObject {
    Q_OBJECT

private slots:
    // Typed keys and clicks of a wait come once it has ended, in order; a click on a control
    // let through counts at once, and a click elsewhere after it is held whole (press and
    // release).
    void holdsInputUntilTheWaitEnds_data();
    void holdsInputUntilTheWaitEnds();
    // A menu let through works during the wait (the tray menu's 退出); another one waits.
    void menuLetThroughWorksDuringTheWait_data();
    void menuLetThroughWorksDuringTheWait();
    // A wait that starts before the held input of the last one came: the older input first.
    void orderHoldsAcrossWaits();
    // Last: the program's end is for good. Input held then is dropped, not replayed.
    void heldInputIsDroppedOnceTheProgramEnds();
};

namespace {

// Counts the presses and releases a widget receives.
class TButtonEvents : public QObject {
public:
    explicit TButtonEvents(QWidget* widget) { widget->installEventFilter(this); }
    int Count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress ||
            event->type() == QEvent::MouseButtonRelease)
            ++Count;
        return false;
    }
};

} // namespace

void TestWaitInputHold::holdsInputUntilTheWaitEnds_data() {
    QTest::addColumn<bool>("exitFirst");
    QTest::newRow("plain, then exit") << false;
    QTest::newRow("exit, then plain") << true;
}

void TestWaitInputHold::holdsInputUntilTheWaitEnds() {
    QFETCH(bool, exitFirst);
    TWaitInputHold hold;
    QWidget window;
    window.resize(200, 120);
    auto* edit = new QLineEdit(&window);
    auto* plain = new QPushButton(QStringLiteral("plain"), &window);
    plain->setGeometry(0, 40, 100, 30);
    auto* exit = new QPushButton(QStringLiteral("exit"), &window);
    exit->setGeometry(0, 80, 100, 30);
    TWaitInputHold::LetThrough(exit);
    // The keys stay the line edit's.
    plain->setFocusPolicy(Qt::NoFocus);
    exit->setFocusPolicy(Qt::NoFocus);
    int plainClicks = 0, exitClicks = 0;
    connect(plain, &QPushButton::clicked, this, [&] { ++plainClicks; });
    connect(exit, &QPushButton::clicked, this, [&] { ++exitClicks; });
    TButtonEvents plainEvents(plain);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    edit->setFocus();
    QWindow* handle = window.windowHandle();
    QString textMeanwhile = QStringLiteral("unset");
    int plainMeanwhile = -1, exitMeanwhile = -1, plainEventsMeanwhile = -1;
    bool resultFirst = false;
    {
        TModalWait::TScope wait;
        QEventLoop loop;
        QTimer::singleShot(0, &loop, [&] {
            QTest::keyClick(handle, Qt::Key_A);
            QTest::keyClick(handle, Qt::Key_B);
            const QPoint first = (exitFirst ? exit : plain)->geometry().center();
            const QPoint second = (exitFirst ? plain : exit)->geometry().center();
            QTest::mouseClick(handle, Qt::LeftButton, {}, first);
            QTest::mouseClick(handle, Qt::LeftButton, {}, second);
            QTimer::singleShot(100, &loop, [&] {
                textMeanwhile = edit->text();
                plainMeanwhile = plainClicks;
                exitMeanwhile = exitClicks;
                plainEventsMeanwhile = plainEvents.Count;
                loop.quit();
            });
        });
        TModalWait::Run(loop);
    }
    // The code that waited goes on before the held input comes.
    resultFirst = edit->text().isEmpty() && plainClicks == 0;
    QCOMPARE(textMeanwhile, QString());
    QCOMPARE(plainMeanwhile, 0);
    QCOMPARE(exitMeanwhile, 1);
    QCOMPARE(plainEventsMeanwhile, 0);
    QVERIFY(resultFirst);
    QTRY_COMPARE(edit->text(), QStringLiteral("ab"));
    QTRY_COMPARE(plainClicks, 1);
    QCOMPARE(plainEvents.Count, 2);
    QCOMPARE(exitClicks, 1);
}

void TestWaitInputHold::menuLetThroughWorksDuringTheWait_data() {
    QTest::addColumn<bool>("letThrough");
    QTest::newRow("let through") << true;
    QTest::newRow("not let through") << false;
}

void TestWaitInputHold::menuLetThroughWorksDuringTheWait() {
    QFETCH(bool, letThrough);
    TWaitInputHold hold;
    QMenu menu;
    QAction* exit = menu.addAction(QStringLiteral("exit"));
    if (letThrough)
        TWaitInputHold::LetThroughWindow(&menu);
    int triggered = 0;
    connect(exit, &QAction::triggered, this, [&] { ++triggered; });
    int triggeredMeanwhile = -1;
    {
        TModalWait::TScope wait;
        QEventLoop loop;
        QTimer::singleShot(0, &loop, [&] {
            menu.popup(QPoint(20, 20));
            QTimer::singleShot(50, &loop, [&] {
                // The menu has its window only after popup, so the handle is fetched here and not
                // before the wait.
                QWindow* handle = menu.windowHandle();
                const QPoint at = menu.actionGeometry(exit).center();
                QTest::mouseMove(handle, at);
                QTest::mouseClick(handle, Qt::LeftButton, {}, at);
                QTimer::singleShot(100, &loop, [&] {
                    triggeredMeanwhile = triggered;
                    loop.quit();
                });
            });
        });
        TModalWait::Run(loop);
    }
    QCOMPARE(triggeredMeanwhile, letThrough ? 1 : 0);
    // Held, the click comes after the wait.
    QTRY_COMPARE(triggered, 1);
}

void TestWaitInputHold::orderHoldsAcrossWaits() {
    TWaitInputHold hold;
    QLineEdit edit;
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    edit.activateWindow();
    edit.setFocus();
    QWindow* handle = edit.windowHandle();
    QString textInSecond = QStringLiteral("unset");
    {
        TModalWait::TScope wait;
        QEventLoop loop;
        QTimer::singleShot(0, &loop, [&] {
            QTest::keyClick(handle, Qt::Key_A);
            loop.quit();
        });
        TModalWait::Run(loop);
    }
    // The code that waited asks again at once, before the event loop replays the "a".
    {
        TModalWait::TScope wait;
        QTest::keyClick(handle, Qt::Key_B);
        QEventLoop loop;
        QTimer::singleShot(100, &loop, [&] {
            textInSecond = edit.text();
            loop.quit();
        });
        TModalWait::Run(loop);
    }
    QCOMPARE(textInSecond, QString());
    QTRY_COMPARE(edit.text(), QStringLiteral("ab"));
}

void TestWaitInputHold::heldInputIsDroppedOnceTheProgramEnds() {
    TWaitInputHold hold;
    QLineEdit edit;
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    edit.activateWindow();
    edit.setFocus();
    QWindow* handle = edit.windowHandle();
    {
        TModalWait::TScope wait;
        QEventLoop loop;
        QTimer::singleShot(0, &loop, [&] {
            QTest::keyClick(handle, Qt::Key_A);
            // 退出 during the request: the wait ends with the program.
            TModalWait::EndAll();
        });
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        TModalWait::Run(loop);
    }
    QVERIFY(TModalWait::Ended());
    QTest::qWait(200);
    QCOMPARE(edit.text(), QString());
    // Input of the program's last moments still goes where it goes.
    QTest::keyClick(handle, Qt::Key_C);
    QCOMPARE(edit.text(), QStringLiteral("c"));
}

QTEST_MAIN(TestWaitInputHold)
#include "tst_waitinputhold.moc"
