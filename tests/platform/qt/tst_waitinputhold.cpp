#include "platform/qt/ModalWait.h"
#include "platform/qt/WaitInputHold.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

class TestWaitInputHold : public QObject {
    Q_OBJECT

private slots:
    // Typed keys and clicks of a wait come once it has ended, in order; a click on a control
    // let through counts at once.
    void holdsInputUntilTheWaitEnds();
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

QTEST_MAIN(TestWaitInputHold)
#include "tst_waitinputhold.moc"
