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
    // let through counts at once.
    void holdsInputUntilTheWaitEnds();
    // A menu let through works during the wait (the tray menu's 退出); another one waits.
    void menuLetThroughWorksDuringTheWait_data();
    void menuLetThroughWorksDuringTheWait();
};

void TestWaitInputHold::holdsInputUntilTheWaitEnds() {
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
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    edit->setFocus();
    QWindow* handle = window.windowHandle();
    QString textMeanwhile = QStringLiteral("unset");
    int plainMeanwhile = -1, exitMeanwhile = -1;
    bool resultFirst = false;
    {
        TModalWait::TScope wait;
        QEventLoop loop;
        QTimer::singleShot(0, &loop, [&] {
            QTest::keyClick(handle, Qt::Key_A);
            QTest::keyClick(handle, Qt::Key_B);
            QTest::mouseClick(handle, Qt::LeftButton, {}, plain->geometry().center());
            QTest::mouseClick(handle, Qt::LeftButton, {}, exit->geometry().center());
            QTimer::singleShot(100, &loop, [&] {
                textMeanwhile = edit->text();
                plainMeanwhile = plainClicks;
                exitMeanwhile = exitClicks;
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
    QVERIFY(resultFirst);
    QTRY_COMPARE(edit->text(), QStringLiteral("ab"));
    QTRY_COMPARE(plainClicks, 1);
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

QTEST_MAIN(TestWaitInputHold)
#include "tst_waitinputhold.moc"
