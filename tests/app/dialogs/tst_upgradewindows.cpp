// The update's windows as the upgrader's signals drive them: the question waits while a modal
// dialog is open and then shows without taking the keyboard and without blocking the program;
// the progress window comes with the download and goes with its end.
#include "app/UpgradeWindows.h"
#include "platform/update/AutoUpgrader.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

namespace {

// Finds the box by object name and counts it only while it is visible, so a closed question gives
// null whether it was hidden or deleted.
QMessageBox* Question() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("UpgradeQuestion") && widget->isVisible())
            return qobject_cast<QMessageBox*>(widget);
    return nullptr;
}

// Looks the window up by type instead of by name, and skips a hidden one in the same way.
TUpgradeWindow* ProgressWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<TUpgradeWindow*>(widget); window && window->isVisible())
            return window;
    return nullptr;
}

} // namespace

class TestUpgradeWindows : public QObject {
    Q_OBJECT
private slots:
    void questionWaitsForTheModalDialogs();
    // Keys of the first moments were meant for another window; later ones answer it.
    void freshQuestionIgnoresTheKeyboard();
    void progressWindowFollowsTheDownload_data();
    void progressWindowFollowsTheDownload();
};

void TestUpgradeWindows::questionWaitsForTheModalDialogs() {
    QWidget owner;
    TacAutoUpgrader upgrader(&owner);
    new TUpgradeWindows(&upgrader, &owner);
    // The login dialog with a message box over it, both modal.
    QDialog login;
    login.setModal(true);
    bool seenUnderDialogs = false;
    // A zero timer fires only once login.exec() below runs its event loop, so the signal arrives
    // while the dialog is already modal.
    QTimer::singleShot(0, &login, [&] {
        emit upgrader.AskUpgrade(QStringLiteral("1.3.0.1"), QStringLiteral("1.3.0.0"));
        QMessageBox* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("错误"),
                                           QStringLiteral("x"), QMessageBox::Ok, &login);
        // Runs inside the nested loop of box->exec(). It looks while two modal dialogs are open,
        // closes the box, and 100 ms later looks again with only the login dialog left; a sighting
        // at either moment is kept in the flag.
        QTimer::singleShot(100, box, [&, box] {
            seenUnderDialogs = Question() != nullptr;
            box->button(QMessageBox::Ok)->click();
            QTimer::singleShot(100, &login, [&] {
                seenUnderDialogs = seenUnderDialogs || Question() != nullptr;
                login.accept();
            });
        });
        box->exec();
    });
    login.exec();
    QVERIFY(!seenUnderDialogs);
    // Polls, because the question may come up only some event loop turns after the last modal
    // dialog has closed.
    QTRY_VERIFY(Question());
    QMessageBox* question = Question();
    QVERIFY(question->text().contains(QStringLiteral("1.3.0.1")));
    QVERIFY(question->text().contains(QStringLiteral("1.3.0.0")));
    QCOMPARE(question->windowModality(), Qt::NonModal);
    QVERIFY(question->testAttribute(Qt::WA_ShowWithoutActivating));
    QVERIFY(!QApplication::activeModalWidget());
}

void TestUpgradeWindows::freshQuestionIgnoresTheKeyboard() {
    QWidget owner;
    TacAutoUpgrader upgrader(&owner);
    new TUpgradeWindows(&upgrader, &owner);
    emit upgrader.AskUpgrade(QStringLiteral("1.3.0.1"), QStringLiteral("1.3.0.0"));
    QTRY_VERIFY(Question());
    QMessageBox* question = Question();
    question->activateWindow();
    // Three ways to answer a message box from the keyboard: Return for the default button, Space
    // on Yes, Escape to reject. None may close it yet.
    QTest::keyClick(question, Qt::Key_Return);
    QTest::keyClick(question->button(QMessageBox::Yes), Qt::Key_Space);
    QTest::keyClick(question, Qt::Key_Escape);
    // Gives a wrongly accepted key time to close the box before the check.
    QTest::qWait(200);
    QVERIFY(Question());
    // The full grace period passes here on top of the 200 ms above, so the next Escape falls
    // outside it.
    QTest::qWait(kUpgradeQuestionKeyGraceMs);
    QTest::keyClick(question, Qt::Key_Escape);
    QTRY_VERIFY(!Question());
}

void TestUpgradeWindows::progressWindowFollowsTheDownload_data() {
    QTest::addColumn<bool>("installed"); // else refused
    QTest::newRow("installed") << true;
    QTest::newRow("refused") << false;
}

void TestUpgradeWindows::progressWindowFollowsTheDownload() {
    QFETCH(bool, installed);
    QWidget owner;
    TacAutoUpgrader upgrader(&owner);
    new TUpgradeWindows(&upgrader, &owner);
    QVERIFY(!ProgressWindow());
    emit upgrader.Progress(0, 1000, 1, 2);
    // No polling here: the window must exist as soon as the emit returns.
    TUpgradeWindow* window = ProgressWindow();
    QVERIFY(window);
    auto* bar = window->findChild<QProgressBar*>();
    auto* cancel = window->findChild<QPushButton*>();
    QVERIFY(bar && cancel);
    emit upgrader.Progress(500, 1000, 2, 2);
    // The bar carries the raw amount: 500 of 1000 reads 500, not 50.
    QCOMPARE(bar->value(), 500);
    QVERIFY(cancel->isEnabled());
    emit upgrader.Installing();
    QVERIFY(!cancel->isEnabled());
    if (installed)
        emit upgrader.Installed(QStringLiteral("1.3.0.1"));
    else
        emit upgrader.Refused(TacAutoUpgrader::urInstallFailed, QString());
    // Both endings, success and refusal, must take the window away.
    QTRY_VERIFY(!ProgressWindow());
}

QTEST_MAIN(TestUpgradeWindows)
#include "tst_upgradewindows.moc"
