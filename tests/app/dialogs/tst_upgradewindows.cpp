// The update's windows as the upgrader's signals drive them: the question waits while a modal
// dialog is open and then shows without taking the keyboard and without blocking the program;
// the progress window comes with the download and goes with its end.
#include "app/UpgradeWindows.h"
#include "platform/update/AutoUpgrader.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <algorithm>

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
    QTimer::singleShot(0, &login, [&] {
        emit upgrader.UpgradeFound(QStringLiteral("1.3.0.1"), QStringLiteral("1.3.0.0"));
        QMessageBox* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("错误"),
                                           QStringLiteral("x"), QMessageBox::Ok, &login);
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
    QTRY_VERIFY(Question());
    QMessageBox* question = Question();
    QVERIFY(question->text().contains(QStringLiteral("1.3.0.1")));
    QVERIFY(question->text().contains(QStringLiteral("1.3.0.0")));
    QCOMPARE(question->windowModality(), Qt::NonModal);
    QVERIFY(question->testAttribute(Qt::WA_ShowWithoutActivating));
    QVERIFY(!QApplication::activeModalWidget());
}

// The grace time as the update's documentation gives it to the learner ("its first 1.5 s"),
// not the constant: a changed constant must fail here. Keys are tried well inside it and well
// past it, so a loaded machine's timers cannot blur the two.
constexpr int DocumentedGraceMs = 1500;
constexpr int GraceMarginMs = 300;

void TestUpgradeWindows::freshQuestionIgnoresTheKeyboard() {
    QWidget owner;
    TacAutoUpgrader upgrader(&owner);
    new TUpgradeWindows(&upgrader, &owner);
    QElapsedTimer sinceAsked; // the question's own clock starts later
    sinceAsked.start();
    emit upgrader.UpgradeFound(QStringLiteral("1.3.0.1"), QStringLiteral("1.3.0.0"));
    QTRY_VERIFY(Question());
    QElapsedTimer sinceShown; // and earlier than this one
    sinceShown.start();
    QMessageBox* question = Question();
    question->activateWindow();
    const auto tryAllKeys = [question] {
        QTest::keyClick(question, Qt::Key_Return);
        QTest::keyClick(question->button(QMessageBox::Yes), Qt::Key_Space);
        QTest::keyClick(question, Qt::Key_Escape);
    };
    tryAllKeys();
    QTest::qWait(100);
    QVERIFY(Question());
    // Late in the grace time the keys are still ignored.
    QTest::qWait(
        int(std::max<qint64>(0, DocumentedGraceMs - GraceMarginMs - sinceAsked.elapsed())));
    QVERIFY(sinceAsked.elapsed() < DocumentedGraceMs);
    tryAllKeys();
    QTest::qWait(50);
    QVERIFY(Question());
    // Once it is over, the question answers the keyboard as any dialog does.
    QTest::qWait(
        int(std::max<qint64>(0, DocumentedGraceMs + GraceMarginMs - sinceShown.elapsed())));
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
