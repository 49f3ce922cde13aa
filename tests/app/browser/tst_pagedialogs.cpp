/*
 * Checks when a page's dialogs are shown or suppressed, and how a dialog behaves while the caller
 * waits for its answer. Run() returns only when its dialog is done, so a test first arms
 * OnNextDialog() with what to do and then calls Run(); the armed work runs from the event loop
 * inside that call. The work presses a button, starts a new document, deletes the owner window or
 * ends all waits, and the test then checks what Run() returned. The rule for stopping dialogs is
 * also tested alone, without a window.
 */
#include "app/PageDialogs.h"
#include "platform/http/ModalWait.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

// A page's dialogs: the rule of when they stop, and the dialog itself, which leaves the rest of
// the program usable while the page's script waits for it.
class TestPageDialogs : public QObject {
    Q_OBJECT
private slots:
    void rule_data();
    void rule();
    void answers_data();
    void answers();
    void programStaysUsable();
    void stopOfferedFromTheSecond();
    void closedWhenAnotherDocumentLoads();
    void longTextIsCut();
    // Last: the program's end cannot be undone in this process.
    void programEndClosesAndStopsDialogs();

private:
    // Answers the next dialog shown by `dialogs` with `work`.
    static void OnNextDialog(TPageDialogs& dialogs, std::function<void(QDialog*)> work) {
        // The handler must disconnect itself, but its connection is known only after connect()
        // returns. The shared pointer gives the handler a place to read it from later and keeps
        // that place alive after this function has returned.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = connect(&dialogs, &TPageDialogs::DialogShown, &dialogs,
                              [connection, work](QDialog* dialog) {
                                  // Each handler serves one dialog. Left connected, it would also
                                  // act on the next dialog of the same test, which arms its own.
                                  QObject::disconnect(*connection);
                                  // The zero timer lets the signal's emission finish before the
                                  // work closes or destroys anything. With the dialog as context,
                                  // the call is dropped if the dialog is gone by then.
                                  QTimer::singleShot(0, dialog, [dialog, work] { work(dialog); });
                              });
    }
    // A failed QVERIFY here marks the test as failed but returns only from this helper, not from
    // the test that called it.
    static void Press(QDialog* dialog, const char* button) {
        auto* b = dialog->findChild<QPushButton*>(QLatin1String(button));
        QVERIFY(b);
        QTest::mouseClick(b, Qt::LeftButton);
    }
};

// Dialogs answered in order (s: stop asked, a: answered plainly, n: new document) and whether the
// next one would be shown and would offer the stop.
void TestPageDialogs::rule_data() {
    QTest::addColumn<QString>("steps");
    QTest::addColumn<bool>("shows");
    QTest::addColumn<bool>("offers");
    QTest::newRow("first") << "" << true << false;
    QTest::newRow("second offers") << "a" << true << true;
    QTest::newRow("many without stopping") << "aaaaaaaa" << true << true;
    // The two answers are independent: after a stop no dialog shows, yet the offer still reads
    // true because this document has already had a dialog answered.
    QTest::newRow("stopped") << "as" << false << true;
    // Traced: "a" counts one answer, "s" stops the dialogs, "n" clears both, so the next dialog
    // shows and makes no offer, as for a first one.
    QTest::newRow("new document starts afresh") << "asn" << true << false;
    QTest::newRow("after a new document the second offers again") << "asna" << true << true;
}

void TestPageDialogs::rule() {
    QFETCH(QString, steps);
    QFETCH(bool, shows);
    QFETCH(bool, offers);
    TPageDialogRule rule;
    // Every character but "n" is an answer, and only "s" carries the request to stop.
    for (QChar step : steps) {
        if (step == u'n')
            rule.NewDocument();
        else
            rule.Answered(step == u's');
    }
    QCOMPARE(rule.Shows(), shows);
    QCOMPARE(rule.OffersStop(), offers);
}

void TestPageDialogs::answers_data() {
    // The kind travels as an int and is cast back to the enum in the test. The value column is
    // compared only for a prompt that was accepted.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("value");
    QTest::newRow("alert") << int(TPageDialogs::pdAlert) << "PageDialogOk" << true << "";
    QTest::newRow("confirm yes") << int(TPageDialogs::pdConfirm) << "PageDialogOk" << true << "";
    QTest::newRow("confirm no") << int(TPageDialogs::pdConfirm) << "PageDialogCancel" << false
                                << "";
    QTest::newRow("prompt typed") << int(TPageDialogs::pdPrompt) << "PageDialogOk" << true
                                  << "default typed";
    QTest::newRow("prompt cancelled")
        << int(TPageDialogs::pdPrompt) << "PageDialogCancel" << false << "default";
}

void TestPageDialogs::answers() {
    QFETCH(int, kind);
    QFETCH(QString, button);
    QFETCH(bool, accepted);
    QFETCH(QString, value);
    TPageDialogs dialogs;
    QWidget owner;
    owner.show();
    bool hadCancel = false;
    // The captured locals outlive this work because it runs while Run() is still waiting further
    // down in this same function.
    OnNextDialog(dialogs, [&](QDialog* dialog) {
        hadCancel = dialog->findChild<QPushButton*>(QStringLiteral("PageDialogCancel"));
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("PageDialogText"))->text(),
                 QStringLiteral("question?"));
        // The edit field is present only in some kinds, so it is looked up and skipped when
        // absent. The cursor goes to the end without a selection, so typing adds to the preset
        // text: "default" becomes "default typed".
        if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("PageDialogEdit"))) {
            QCOMPARE(edit->text(), QStringLiteral("default"));
            edit->end(false);
            QTest::keyClicks(edit, QStringLiteral(" typed"));
        }
        Press(dialog, button.toLatin1().constData());
    });
    // The text goes both ways: it presets the field, and after an accepted prompt it holds what
    // was typed.
    QString text = QStringLiteral("default");
    const bool got =
        dialogs.Run(TPageDialogs::TKind(kind), QUrl(QStringLiteral("http://a.example")),
                    QStringLiteral("question?"), &text, &owner);
    QCOMPARE(got, accepted);
    // An alert has nothing to decline, so it is the one kind that must come without a cancel
    // button.
    QCOMPARE(hadCancel, kind != TPageDialogs::pdAlert);
    if (kind == TPageDialogs::pdPrompt && accepted)
        QCOMPARE(text, value);
    QVERIFY(!dialogs.IsOpen());
}

// While the page waits for its dialog, the program's own windows take clicks: no modal dialog is
// active and a button of another window works.
void TestPageDialogs::programStaysUsable() {
    TPageDialogs dialogs;
    QWidget owner;
    owner.show();
    QPushButton exitButton(QStringLiteral("退出"));
    exitButton.show();
    QVERIFY(QTest::qWaitForWindowExposed(&exitButton));
    QSignalSpy clicked(&exitButton, &QPushButton::clicked);
    // Starts at the failing value, so the test also fails if the work never runs.
    bool modal = true;
    OnNextDialog(dialogs, [&](QDialog* dialog) {
        // This has to be read while the dialog is open; after Run() has returned, no dialog would
        // be left to be modal.
        modal = QApplication::activeModalWidget() != nullptr || dialog->isModal();
        QTest::mouseClick(&exitButton, Qt::LeftButton);
        Press(dialog, "PageDialogOk");
    });
    dialogs.Run(TPageDialogs::pdAlert, QUrl(QStringLiteral("http://a.example")),
                QStringLiteral("x"), nullptr, &owner);
    QVERIFY(!modal);
    QCOMPARE(clicked.count(), 1);
}

// The first dialog does not offer the stop, the second does; once taken, the next dialogs are
// answered at once without a window (alert as if confirmed: nothing; confirm and prompt: no).
void TestPageDialogs::stopOfferedFromTheSecond() {
    TPageDialogs dialogs;
    QSignalSpy shown(&dialogs, &TPageDialogs::DialogShown);
    // Both flags start at the value the test rejects, true here and false for the second dialog,
    // so work that never ran cannot pass for a result.
    bool offeredFirst = true;
    OnNextDialog(dialogs, [&](QDialog* dialog) {
        offeredFirst = dialog->findChild<QCheckBox*>(QStringLiteral("PageDialogStop"));
        Press(dialog, "PageDialogOk");
    });
    QVERIFY(dialogs.Run(TPageDialogs::pdConfirm, QUrl(), QStringLiteral("1"), nullptr, nullptr));
    QVERIFY(!offeredFirst);
    bool offeredSecond = false;
    OnNextDialog(dialogs, [&](QDialog* dialog) {
        auto* stop = dialog->findChild<QCheckBox*>(QStringLiteral("PageDialogStop"));
        offeredSecond = stop;
        if (stop)
            stop->setChecked(true);
        Press(dialog, "PageDialogOk");
    });
    QVERIFY(dialogs.Run(TPageDialogs::pdConfirm, QUrl(), QStringLiteral("2"), nullptr, nullptr));
    QVERIFY(offeredSecond);
    QCOMPARE(shown.count(), 2);
    QString value = QStringLiteral("kept");
    // No work is armed for this call or the next, so both must return without waiting for a
    // dialog. The prompt leaves the caller's text as it was, and the count of shown dialogs stays
    // at two.
    QVERIFY(!dialogs.Run(TPageDialogs::pdConfirm, QUrl(), QStringLiteral("3"), nullptr, nullptr));
    QVERIFY(!dialogs.Run(TPageDialogs::pdPrompt, QUrl(), QStringLiteral("4"), &value, nullptr));
    QCOMPARE(value, QStringLiteral("kept"));
    QCOMPARE(shown.count(), 2);
    // Another document: shown again.
    dialogs.NewDocument();
    OnNextDialog(dialogs, [&](QDialog* dialog) { Press(dialog, "PageDialogOk"); });
    QVERIFY(dialogs.Run(TPageDialogs::pdConfirm, QUrl(), QStringLiteral("5"), nullptr, nullptr));
    QCOMPARE(shown.count(), 3);
}

// Covers two ways a wait ends with no button pressed, a new document and the loss of the owner
// window. Both must come back as a refusal; a confirm is used because its refusal can be told from
// its acceptance.
void TestPageDialogs::closedWhenAnotherDocumentLoads() {
    TPageDialogs dialogs;
    OnNextDialog(dialogs, [&](QDialog*) { dialogs.NewDocument(); });
    QVERIFY(!dialogs.Run(TPageDialogs::pdConfirm, QUrl(), QStringLiteral("x"), nullptr, nullptr));
    QVERIFY(!dialogs.IsOpen());
    // Its owner window going also ends it.
    auto* owner = new QWidget;
    owner->show();
    // The owner is destroyed while Run() is still on the stack below, so Run() must return
    // normally without its owner and report no open dialog afterwards.
    OnNextDialog(dialogs, [&](QDialog*) { delete owner; });
    QVERIFY(!dialogs.Run(TPageDialogs::pdConfirm, QUrl(), QStringLiteral("y"), nullptr, owner));
    QVERIFY(!dialogs.IsOpen());
}

void TestPageDialogs::longTextIsCut() {
    TPageDialogs dialogs;
    qsizetype shownLength = 0;
    // Starts as the format the test rejects. The tag in the text stands beyond the cut, so the
    // label's text cannot show how markup is treated and the format is checked by itself.
    Qt::TextFormat format = Qt::RichText;
    OnNextDialog(dialogs, [&](QDialog* dialog) {
        auto* label = dialog->findChild<QLabel*>(QStringLiteral("PageDialogText"));
        shownLength = label->text().size();
        format = label->textFormat();
        Press(dialog, "PageDialogOk");
    });
    // The page's text has 1,000,003 characters, a million letters and the three of the tag, of
    // which the label may hold 2001.
    dialogs.Run(TPageDialogs::pdAlert, QUrl(), QString(1000000, u'w') + QStringLiteral("<b>"),
                nullptr, nullptr);
    QCOMPARE(shownLength, 2001);
    QCOMPARE(format, Qt::PlainText);
}

// The program's end (退出, a termination signal) closes the open dialog unanswered, and no other
// dialog opens after it.
void TestPageDialogs::programEndClosesAndStopsDialogs() {
    TPageDialogs dialogs;
    QSignalSpy shown(&dialogs, &TPageDialogs::DialogShown);
    // The end comes while the first Run() is waiting, which must return a refusal. The second
    // Run() has no work armed, so it can return only if no dialog opens, and the count of one
    // confirms it.
    OnNextDialog(dialogs, [](QDialog*) { TModalWait::EndAll(); });
    QVERIFY(!dialogs.Run(TPageDialogs::pdConfirm, QUrl(), QStringLiteral("x"), nullptr, nullptr));
    QVERIFY(!dialogs.IsOpen());
    QVERIFY(!dialogs.Run(TPageDialogs::pdConfirm, QUrl(), QStringLiteral("y"), nullptr, nullptr));
    QCOMPARE(shown.count(), 1);
}

// Widgets need a full QApplication, which this macro creates before running the tests.
QTEST_MAIN(TestPageDialogs)
#include "tst_pagedialogs.moc"
