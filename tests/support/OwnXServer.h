#pragma once

// An X server of the test's own (Xvfb on the first free display) for the tests that need real X
// events: windows mapped by a window system, clicks made through xdotool.

#include <QApplication>
#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTest>

#include <cstdio>

class TOwnXServer {
public:
    TOwnXServer() = default;
    TOwnXServer(const TOwnXServer&) = delete;
    TOwnXServer& operator=(const TOwnXServer&) = delete;
    ~TOwnXServer() {
        FX.terminate();
        FX.waitForFinished(5000);
    }

    // Starts the server and points DISPLAY and the platform at it; false when it did not start.
    bool Start() {
        // -noreset: a server that resets when its last client leaves refuses the next one for a
        // moment.
        FX.start(QStringLiteral("Xvfb"),
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                  QStringLiteral("tcp"), QStringLiteral("-noreset")});
        QDeadlineTimer deadline(15000);
        while (!FX.canReadLine() && !deadline.hasExpired() && FX.state() != QProcess::NotRunning)
            FX.waitForReadyRead(100);
        const QByteArray display = FX.canReadLine() ? FX.readLine().trimmed() : QByteArray();
        if (display.isEmpty())
            return false;
        qputenv("DISPLAY", ":" + display);
        qputenv("QT_QPA_PLATFORM", "xcb");
        return true;
    }

private:
    QProcess FX;
};

// The main function of a test class that runs on an X server of its own.
#define VOSTREL_TEST_ON_OWN_X_SERVER(TestClass)                                                    \
    int main(int argc, char* argv[]) {                                                             \
        TOwnXServer x;                                                                             \
        if (!x.Start()) {                                                                          \
            std::fprintf(stderr, "Xvfb did not start\n");                                          \
            return 1;                                                                              \
        }                                                                                          \
        QApplication app(argc, argv);                                                              \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
