// A local stand-in for the service, for the tests and the demo. It listens on loopback only.
#include "tools/devservice/DevModule.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTextStream>

#include <csignal>
#include <memory>
#include <optional>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// The handler writes to index 1 and the event loop reads from index 0. The pair is global because
// a signal handler receives no context pointer.
int gSignalPipe[2] = {-1, -1};

// Only async-signal-safe calls are allowed here, which rules out calling quit() directly; one
// written byte hands the work to the event loop.
void OnTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(gSignalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the event loop, so that the service's own scratch folder is removed as
// on any other end.
std::unique_ptr<QSocketNotifier> QuitOnTerminationSignals() {
    // The pair must exist before the handlers are installed, since they write to it. On failure
    // the signals keep their previous handling and the service still runs.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) != 0)
        return nullptr;
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    // System calls interrupted by these signals are resumed where possible instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    // A signal that comes before the event loop runs is not lost: its byte waits in the socket and
    // the notifier fires once exec() starts.
    auto notifier = std::make_unique<QSocketNotifier>(gSignalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [] {
        char byte;
        [[maybe_unused]] const ssize_t got = ::read(gSignalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    return notifier;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("vostrel-devservice");

    QCommandLineParser parser;
    parser.setApplicationDescription("Local dev service for the Vostrel client");
    parser.addHelpOption();
    QCommandLineOption portOption("port", "Port to listen on (0 picks a free one).", "port", "0");
    QCommandLineOption dataOption("data-dir", "Folder for the service's files.", "dir");
    QCommandLineOption portFileOption("port-file", "Write the chosen port to this file.", "file");
    parser.addOptions({portOption, dataOption, portFileOption});
    // Module options must be added before parsing, so that their values are recognised and the
    // help text lists them.
    for (const auto& entry : TDevModuleRegistry::Entries())
        for (const TDevOption& option : entry.Options)
            parser.addOption(QCommandLineOption(QString::fromLatin1(option.Name),
                                                QString::fromUtf8(option.Description),
                                                QString::fromLatin1(option.ValueName)));
    // Modules read their own options from the arguments; unknown ones are theirs.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    // Unlike process(), parse() does not exit on unknown options; it does not act on --help
    // either, hence the check below.
    parser.parse(app.arguments());
    if (parser.isSet("help")) {
        parser.showHelp(0);
    }

    // Keep this in scope until main returns, because destroying the notifier stops the watch.
    const auto signalWatch = QuitOnTerminationSignals();
    // A scratch folder only when no data folder is given; it goes when the service ends.
    std::optional<QTemporaryDir> scratch;
    QString dataDir = parser.value(dataOption);
    if (dataDir.isEmpty()) {
        scratch.emplace(QDir::tempPath() + QStringLiteral("/vostrel-devservice-XXXXXX"));
        if (!scratch->isValid()) {
            QTextStream(stderr) << "vostrel-devservice: cannot make a scratch folder\n";
            return 1;
        }
        dataDir = scratch->path();
    }
    QDir().mkpath(dataDir);

    QHttpServer server;
    const quint16 wanted = parser.value(portOption).toUShort();
    // With 0 the system picks a free port, so use the returned number from here on, not the wanted
    // one.
    const quint16 port = server.listen(QHostAddress::LocalHost, wanted);
    if (port == 0) {
        QTextStream(stderr) << "vostrel-devservice: cannot listen on port " << wanted << "\n";
        return 1;
    }

    // Listening comes first because modules are given the real port. Requests are handled only
    // once exec() runs, after the routes are registered.
    TDevContext context{server, QDir(dataDir), port, app.arguments()};
    for (auto& entry : TDevModuleRegistry::Entries())
        entry.Register(context);

    // Written after registration, so whoever waits for the port finds the modules in place.
    if (parser.isSet(portFileOption)) {
        QFile file(parser.value(portFileOption));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(QByteArray::number(port) + "\n");
    }
    // Qt::endl also flushes, so a parent process reading through a pipe sees the line before
    // exec() blocks.
    QTextStream(stdout) << "vostrel-devservice listening on 127.0.0.1:" << port << Qt::endl;
    return app.exec();
}
