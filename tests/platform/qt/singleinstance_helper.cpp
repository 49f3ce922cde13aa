// A program that claims the single-instance slot, for the tests: prints "first" and then
// "activated" (and the activation token) for every activation until its standard input ends, or
// "second delivered" / "second undelivered" and ends.
#include "platform/qt/SingleInstance.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    TSingleInstance instance(QString::fromLocal8Bit(argv[1]));
    QObject::connect(&instance, &TSingleInstance::ActivationRequested, [](const QString& token) {
        std::printf(token.isEmpty() ? "activated\n" : "activated %s\n", qPrintable(token));
        std::fflush(stdout);
    });
    if (!instance.Claim(5000)) {
        std::printf(instance.ActivationDelivered() ? "second delivered\n" : "second undelivered\n");
        return 0;
    }
    std::printf("first\n");
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[64];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0 || buffer[0] == 'q')
            app.quit();
    });
    return app.exec();
}
