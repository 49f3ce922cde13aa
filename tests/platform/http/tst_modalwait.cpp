#include "platform/http/HttpClient.h"
#include "platform/http/ModalWait.h"
#include "platform/qt/ModalDialogs.h"
#include "tests/support/RawHttpServer.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

#include <memory>

// A dialog that will not be rejected, as one busy with something it must finish.
class TStubbornDialog : public QDialog {
public:
    using QDialog::QDialog;
    void reject() override { ++Refused; }
    int Refused = 0;
};

class TestModalWait : public QObject {
    Q_OBJECT

private slots:
    void runsAtOnceWithoutAWait();
    void runsWhenTheWaitEnds();
    void waitsForAWaitStartedAsTheLastOneEnds();
    void droppedWithItsContext();
    void rejectsNestedDialogsInnermostFirst();
    void stopsAtADialogThatStaysOpen();
    // Last: the program's end is for good.
    void endAllEndsTheWaitsForGood();
};

void TestModalWait::runsAtOnceWithoutAWait() {
    QObject context;
    int runs = 0;
    RunAfterModalWait(&context, [&] { ++runs; });
    QCOMPARE(runs, 1);
}

void TestModalWait::runsWhenTheWaitEnds() {
    QObject context;
    int runs = 0;
    {
        TModalWait::TScope outer;
        {
            TModalWait::TScope inner;
            RunAfterModalWait(&context, [&] {
                QVERIFY(!TModalWait::IsActive());
                ++runs;
            });
        }
        // Only the outermost wait's end counts.
        QCOMPARE(runs, 0);
    }
    QCOMPARE(runs, 1);
    // Once only.
    TModalWait::TScope again;
    { TModalWait::TScope nested; }
    QCOMPARE(runs, 1);
}

// A handler of Finished that starts the next request (connected first, so it runs first): the
// work waits for that one too.
void TestModalWait::waitsForAWaitStartedAsTheLastOneEnds() {
    QObject context;
    std::unique_ptr<TModalWait::TScope> next;
    const auto connection = connect(
        &TModalWait::Instance(), &TModalWait::Finished, &context,
        [&] { next = std::make_unique<TModalWait::TScope>(); }, Qt::SingleShotConnection);
    int runs = 0;
    {
        TModalWait::TScope first;
        RunAfterModalWait(&context, [&] { ++runs; });
    }
    QVERIFY(next);
    QCOMPARE(runs, 0);
    next.reset();
    QCOMPARE(runs, 1);
    disconnect(connection);
}

void TestModalWait::droppedWithItsContext() {
    int runs = 0;
    {
        TModalWait::TScope wait;
        QObject context;
        RunAfterModalWait(&context, [&] { ++runs; });
    }
    QCOMPARE(runs, 0);
}

void TestModalWait::rejectsNestedDialogsInnermostFirst() {
    QStringList rejected;
    QDialog outer;
    outer.setObjectName(QStringLiteral("outer"));
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("t"), QStringLiteral("x"),
                                QMessageBox::Ok, &outer);
    box->setObjectName(QStringLiteral("inner"));
    for (QDialog* dialog : {static_cast<QDialog*>(&outer), static_cast<QDialog*>(box)})
        connect(dialog, &QDialog::rejected, this,
                [&rejected, dialog] { rejected << dialog->objectName(); });
    int outerResult = -1, innerResult = -1;
    QTimer::singleShot(0, &outer, [&] {
        QTimer::singleShot(0, &outer, [&] {
            QCOMPARE(QApplication::activeModalWidget(), box);
            RejectModalDialogs();
        });
        innerResult = box->exec();
    });
    outerResult = outer.exec();
    QCOMPARE(rejected, (QStringList{QStringLiteral("inner"), QStringLiteral("outer")}));
    QCOMPARE(outerResult, int(QDialog::Rejected));
    QVERIFY(innerResult != int(QMessageBox::Ok));
    QVERIFY(!QApplication::activeModalWidget());
}

void TestModalWait::stopsAtADialogThatStaysOpen() {
    TStubbornDialog dialog;
    QTimer::singleShot(0, &dialog, [&] {
        RejectModalDialogs();
        QCOMPARE(dialog.Refused, 1);
        QVERIFY(dialog.isVisible());
        dialog.done(QDialog::Accepted);
    });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
}

// The program's end: a request that trickles in ends at once (not at its deadline), and from
// then on nothing is sent and no wait waits.
void TestModalWait::endAllEndsTheWaitsForGood() {
    TRawHttpServer server;
    server.Answer.Pieces = {"HTTP/1.1 200 OK\r\nContent-Length: 32\r\n\r\n", "x"};
    server.Answer.PieceMs = 200;
    server.Answer.RepeatLast = true;
    THttpClient http;
    http.SetReadTimeout(5000);
    http.SetTotalTimeout(30000);
    QTimer::singleShot(600, [] { TModalWait::EndAll(); });
    QElapsedTimer clock;
    clock.start();
    const THttpResult cut = http.Get(QUrl("http://" + server.Host() + "/"));
    QVERIFY(!cut.Ok);
    QVERIFY(!cut.TimedOut);
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(TModalWait::Ended());
    QVERIFY(!TModalWait::IsActive());

    QVERIFY(!http.Get(QUrl("http://" + server.Host() + "/")).Ok);
    QTest::qWait(200);
    QCOMPARE(server.Requests.size(), 1);
    TModalWait::TScope wait;
    QEventLoop loop;
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    clock.restart();
    TModalWait::Run(loop);
    QVERIFY(clock.elapsed() < 1000);
}

QTEST_MAIN(TestModalWait)
#include "tst_modalwait.moc"
