// The pop-up on an X server of its own: the desktop unmaps a window when the learner goes to
// another workspace and maps it again on the way back. The pop-up counts as seen once per
// roll-up, so the way back is no second sighting (the notice is recorded once it is seen).
#include "platform/qt/HtmlPopup.h"
#include "tests/support/OwnXServer.h"

#include <QApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <xcb/xcb.h>

namespace {

// As a window manager does it, from an X client of its own.
class TDesktop {
public:
    TDesktop() : FConnection(xcb_connect(nullptr, nullptr)) {}
    ~TDesktop() { xcb_disconnect(FConnection); }
    bool Connected() const { return !xcb_connection_has_error(FConnection); }
    void Unmap(WId window) {
        xcb_unmap_window(FConnection, xcb_window_t(window));
        xcb_aux_sync();
    }
    void Map(WId window) {
        xcb_map_window(FConnection, xcb_window_t(window));
        xcb_aux_sync();
    }

private:
    // Waits until the server has done what was asked.
    void xcb_aux_sync() {
        std::free(
            xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection), nullptr));
    }
    xcb_connection_t* FConnection;
};

} // namespace

class TestHtmlPopupMapping : public QObject {
    Q_OBJECT
private slots:
    void seenOncePerRollUp() {
        THtmlPopup popup;
        popup.Text = QStringList{QStringLiteral("<P><B>标题</B></P>")};
        QSignalSpy seen(&popup, &THtmlPopup::Seen);
        popup.RollUp();
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        QTRY_COMPARE(seen.size(), 1);
        QTRY_VERIFY(!popup.RollingUp());

        // Another workspace and back, twice: the window goes and comes, still the one roll-up.
        TDesktop desktop;
        QVERIFY(desktop.Connected());
        for (int i = 0; i < 2; ++i) {
            desktop.Unmap(popup.winId());
            QTRY_VERIFY(!popup.windowHandle()->isExposed());
            desktop.Map(popup.winId());
            QTRY_VERIFY(popup.windowHandle()->isExposed());
        }
        QTest::qWait(200);
        QCOMPARE(seen.size(), 1);
        QVERIFY(popup.isVisible());

        // A new roll-up is seen again, once.
        popup.Hide();
        popup.RollUp();
        QTRY_COMPARE(seen.size(), 2);
        desktop.Unmap(popup.winId());
        QTRY_VERIFY(!popup.windowHandle()->isExposed());
        desktop.Map(popup.winId());
        QTRY_VERIFY(popup.windowHandle()->isExposed());
        QTest::qWait(200);
        QCOMPARE(seen.size(), 2);
    }

    // Hidden before it could be seen: no sighting, not even when the window shows up later.
    void hiddenBeforeItIsSeen() {
        THtmlPopup popup;
        QSignalSpy seen(&popup, &THtmlPopup::Seen);
        popup.RollUp();
        popup.Hide();
        QTest::qWait(300);
        QCOMPARE(seen.size(), 0);
    }
};

VOSTREL_TEST_ON_OWN_X_SERVER(TestHtmlPopupMapping)

#include "tst_htmlpopupmapping.moc"
