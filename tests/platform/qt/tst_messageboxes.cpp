/*
 * Runs each message box for real and inspects it from inside its own modal event loop. The "error"
 * column picks the call; a zero timer queued beforehand fires once the box's loop turns, copies
 * its text, title, icon, button count and modality into locals and presses OK, so that the
 * blocking call returns. The comparisons come afterwards, on those copies.
 */
#include "platform/qt/MessageBoxes.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

class TestMessageBoxes : public QObject {
    Q_OBJECT
private slots:
    void messageBoxes_data() {
        QTest::addColumn<bool>("error");
        QTest::newRow("information") << false;
        QTest::newRow("error") << true;
    }
    void messageBoxes() {
        QFETCH(bool, error);
        const QString text = QString::fromUtf8("\xe4\xb8\x8d\xe8\x83\xbd\xe8\xbf\x9e\xe6\x8e\xa5");
        const QString title = QString::fromUtf8("\xe9\x94\x99\xe8\xaf\xaf");
        QString seenText, seenTitle;
        QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
        // These starting values match no expected result, so a box that is never found fails the
        // comparisons.
        int buttons = -1;
        bool modal = false;
        QTimer::singleShot(0, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            seenText = box->text();
            seenTitle = box->windowTitle();
            seenIcon = box->icon();
            buttons = int(box->buttons().size());
            modal = box->isModal();
            box->button(QMessageBox::Ok)->click();
        });
        if (error)
            ShowErrorBox(text, title);
        else
            ShowMessageBox(text, title, QMessageBox::Information);
        QCOMPARE(seenText, text);
        QCOMPARE(seenTitle, title);
        QCOMPARE(seenIcon, error ? QMessageBox::Critical : QMessageBox::Information);
        QCOMPARE(buttons, 1);
        QVERIFY(modal);
    }
};

QTEST_MAIN(TestMessageBoxes)
#include "tst_messageboxes.moc"
