// On an X server of its own: a window-modal dialog (a page's print dialog or upload chooser)
// blocks its window; the controls let through (the exit buttons) still take real clicks, the
// others do not.
#include "platform/qt/WaitInputHold.h"
#include "tests/support/OwnXServer.h"

#include <QApplication>
#include <QDialog>
#include <QProcess>
#include <QPushButton>
#include <QTest>

namespace {

// A real click: the X server's pointer moves there and presses, as the learner's mouse does.
bool ClickAt(QPoint global) {
    QProcess xdo;
    xdo.start(QStringLiteral("xdotool"),
              {QStringLiteral("mousemove"), QString::number(global.x()),
               QString::number(global.y()), QStringLiteral("click"), QStringLiteral("1")});
    return xdo.waitForFinished(10000) && xdo.exitCode() == 0;
}

} // namespace

class TestBlockedExit : public QObject {
    Q_OBJECT

private slots:
    void letThroughClickPassesTheDialog_data() {
        QTest::addColumn<bool>("letThrough");
        QTest::newRow("let through") << true;
        QTest::newRow("not let through") << false;
    }

    void letThroughClickPassesTheDialog() {
        QFETCH(bool, letThrough);
        TWaitInputHold hold;
        QWidget window;
        window.setGeometry(0, 0, 400, 300);
        auto* plain = new QPushButton(QStringLiteral("plain"), &window);
        plain->setGeometry(10, 10, 100, 30);
        auto* exit = new QPushButton(QStringLiteral("exit"), &window);
        exit->setGeometry(10, 60, 100, 30);
        if (letThrough)
            TWaitInputHold::LetThrough(exit);
        int plainClicks = 0, exitClicks = 0;
        connect(plain, &QPushButton::clicked, this, [&] { ++plainClicks; });
        connect(exit, &QPushButton::clicked, this, [&] { ++exitClicks; });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QDialog dialog(&window);
        dialog.setGeometry(200, 150, 150, 100);
        dialog.open(); // window-modal, as the page's dialogs are
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTRY_VERIFY(QGuiApplication::modalWindow() == dialog.windowHandle());

        QVERIFY(ClickAt(plain->mapToGlobal(plain->rect().center())));
        QVERIFY(ClickAt(exit->mapToGlobal(exit->rect().center())));
        if (letThrough)
            QTRY_COMPARE(exitClicks, 1);
        QTest::qWait(200);
        QCOMPARE(exitClicks, letThrough ? 1 : 0);
        QCOMPARE(plainClicks, 0);
        QVERIFY(dialog.isVisible());

        // Once the dialog is gone, one click is one click.
        dialog.reject();
        QTRY_VERIFY(!QGuiApplication::modalWindow());
        QVERIFY(ClickAt(exit->mapToGlobal(exit->rect().center())));
        QTRY_COMPARE(exitClicks, letThrough ? 2 : 1);
        QTest::qWait(200);
        QCOMPARE(exitClicks, letThrough ? 2 : 1);
    }
};

VOSTREL_TEST_ON_OWN_X_SERVER(TestBlockedExit)

#include "tst_blockedexit.moc"
