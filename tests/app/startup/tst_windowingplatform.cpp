/*
 * Runs ChooseWindowingPlatform on a table of environments and checks what it leaves in
 * QT_QPA_PLATFORM. Each row holds WAYLAND_DISPLAY, DISPLAY and QT_QPA_PLATFORM as text, with a
 * dash for a variable that is absent, which is not the same as one set to empty. The test body
 * writes all three into its own process environment before the call, so no row inherits values
 * from the row before it.
 */
#include "app/Startup.h"

#include <QTest>

// Under Wayland with XWayland at hand the program runs on X11, unless the user chose.
class TestWindowingPlatform : public QObject {
    Q_OBJECT
private slots:
    void choice_data();
    void choice();
};

void TestWindowingPlatform::choice_data() {
    QTest::addColumn<QString>("wayland");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("chosen"); // "-" for unset
    QTest::addColumn<QString>("result"); // "-" for unset
    QTest::newRow("wayland with xwayland") << "wayland-0"
                                           << ":0"
                                           << "-"
                                           << "xcb";
    QTest::newRow("user chose wayland") << "wayland-0"
                                        << ":0"
                                        << "wayland"
                                        << "wayland";
    // An empty value still counts as the user's choice: the variable must stay set and empty, not
    // become xcb.
    QTest::newRow("user chose empty") << "wayland-0"
                                      << ":0"
                                      << ""
                                      << "";
    QTest::newRow("wayland only") << "wayland-0"
                                  << "-"
                                  << "-"
                                  << "-";
    QTest::newRow("x11 only") << "-"
                              << ":0"
                              << "-"
                              << "-";
    // For WAYLAND_DISPLAY, by contrast, empty counts as absent, so DISPLAY alone decides nothing
    // and QT_QPA_PLATFORM stays unset.
    QTest::newRow("empty wayland variable") << ""
                                            << ":0"
                                            << "-"
                                            << "-";
}

void TestWindowingPlatform::choice() {
    QFETCH(QString, wayland);
    QFETCH(QString, display);
    QFETCH(QString, chosen);
    QFETCH(QString, result);
    const auto set = [](const char* name, const QString& value) {
        if (value == QLatin1String("-"))
            qunsetenv(name);
        else
            qputenv(name, value.toUtf8());
    };
    set("WAYLAND_DISPLAY", wayland);
    set("DISPLAY", display);
    set("QT_QPA_PLATFORM", chosen);
    ChooseWindowingPlatform();
    if (result == QLatin1String("-"))
        QVERIFY(!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"));
    else
        QCOMPARE(qEnvironmentVariable("QT_QPA_PLATFORM"), result);
}

// No application object is made, so the displays named in the rows need not exist.
QTEST_APPLESS_MAIN(TestWindowingPlatform)
#include "tst_windowingplatform.moc"
