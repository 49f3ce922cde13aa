// The link label as the keyboard and assistive technology meet it: Tab reaches it, Enter and
// Space open it, a focus mark shows where the focus is, and it is a link named by its text.
#include "platform/qt/LinkLabel.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A window with a line edit and a link after it, shown and active.
struct TWindow {
    QWidget Window;
    QLineEdit* Edit = new QLineEdit(&Window);
    TLinkLabel* Link = new TLinkLabel(QStringLiteral("找回密码"), &Window);
    TWindow() {
        auto* layout = new QVBoxLayout(&Window);
        layout->addWidget(Edit);
        layout->addWidget(Link);
        Window.show();
        Window.activateWindow();
    }
};

// The pixels of the label that differ between two pictures of it.
int Differences(const QImage& a, const QImage& b) {
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y);
    return count;
}

} // namespace

class TestLinkLabel : public QObject {
    Q_OBJECT
private slots:
    void tabReachesIt();
    void keysOpenIt_data();
    void keysOpenIt();
    void clickOpensWithoutTakingTheFocus();
    void focusMarkIsDrawn();
    void accessibleAsALink();
};

void TestLinkLabel::tabReachesIt() {
    TWindow w;
    QVERIFY(QTest::qWaitForWindowActive(&w.Window));
    w.Edit->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), w.Link);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), w.Edit);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), w.Link);
}

void TestLinkLabel::keysOpenIt_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("clicks");
    QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier) << 1;
    QTest::newRow("Enter on the keypad") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 1;
    QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier) << 1;
    QTest::newRow("a letter") << int(Qt::Key_A) << int(Qt::NoModifier) << 0;
    QTest::newRow("Ctrl+Return") << int(Qt::Key_Return) << int(Qt::ControlModifier) << 0;
}

void TestLinkLabel::keysOpenIt() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, clicks);
    TWindow w;
    QVERIFY(QTest::qWaitForWindowActive(&w.Window));
    QSignalSpy clicked(w.Link, &TLinkLabel::Clicked);
    w.Link->setFocus(Qt::TabFocusReason);
    QTest::keyClick(w.Link, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(clicked.size(), clicks);
}

void TestLinkLabel::clickOpensWithoutTakingTheFocus() {
    TWindow w;
    QVERIFY(QTest::qWaitForWindowActive(&w.Window));
    w.Edit->setFocus();
    QSignalSpy clicked(w.Link, &TLinkLabel::Clicked);
    QTest::mouseClick(w.Link, Qt::LeftButton);
    QCOMPARE(clicked.size(), 1);
    QCOMPARE(QApplication::focusWidget(), w.Edit);
    // Released outside the label: no click.
    QTest::mousePress(w.Link, Qt::LeftButton);
    QTest::mouseRelease(w.Link, Qt::LeftButton, {}, QPoint(w.Link->width() + 5, 2));
    QCOMPARE(clicked.size(), 1);
}

void TestLinkLabel::focusMarkIsDrawn() {
    TWindow w;
    QVERIFY(QTest::qWaitForWindowActive(&w.Window));
    w.Edit->setFocus();
    const QImage plain = w.Link->grab().toImage();
    w.Link->setFocus(Qt::TabFocusReason);
    QVERIFY(w.Link->hasFocus());
    const QImage marked = w.Link->grab().toImage();
    QCOMPARE(marked.size(), plain.size());
    // A frame around the text: changed pixels on its left and right edges, above and below it.
    const int changed = Differences(plain, marked);
    const QSize text = w.Link->fontMetrics().size(Qt::TextSingleLine, w.Link->text());
    QVERIFY2(changed >= text.width(), qPrintable(QString::number(changed)));
    int left = -1, right = -1;
    const int middle = marked.height() / 2;
    for (int x = 0; x < marked.width(); ++x)
        if (plain.pixel(x, middle) != marked.pixel(x, middle)) {
            if (left < 0)
                left = x;
            right = x;
        }
    QVERIFY(left >= 0);
    QVERIFY(right - left >= text.width());
    // And gone again when the focus leaves.
    w.Edit->setFocus();
    QCOMPARE(Differences(plain, w.Link->grab().toImage()), 0);
}

void TestLinkLabel::accessibleAsALink() {
    TWindow w;
    QVERIFY(QTest::qWaitForWindowActive(&w.Window));
    QAccessibleInterface* link = QAccessible::queryAccessibleInterface(w.Link);
    QVERIFY(link);
    QCOMPARE(link->role(), QAccessible::Link);
    QCOMPARE(link->text(QAccessible::Name), QStringLiteral("找回密码"));
    QVERIFY(link->state().focusable);
    QVERIFY(!link->state().focused);
    w.Link->setFocus(Qt::TabFocusReason);
    QVERIFY(link->state().focused);
    // Pressing it through the interface opens it, as a screen reader's "activate" does.
    QAccessibleActionInterface* actions = link->actionInterface();
    QVERIFY(actions);
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    QSignalSpy clicked(w.Link, &TLinkLabel::Clicked);
    actions->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(clicked.size(), 1);
    // A name given to it wins over the text.
    w.Link->setAccessibleName(QStringLiteral("密码帮助"));
    QCOMPARE(link->text(QAccessible::Name), QStringLiteral("密码帮助"));
}

QTEST_MAIN(TestLinkLabel)
#include "tst_linklabel.moc"
