// A local stand-in for the service, for the tests and the demo. It listens on loopback only.
#include "tools/devservice/DevModule.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QTemporaryDir>
#include <QTextStream>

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
    // Modules read their own options from the arguments; unknown ones are theirs.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    parser.parse(app.arguments());
    if (parser.isSet("help")) {
        parser.showHelp(0);
    }

    QTemporaryDir scratch;
    QString dataDir = parser.value(dataOption);
    if (dataDir.isEmpty())
        dataDir = scratch.path();
    QDir().mkpath(dataDir);

    QHttpServer server;
    const quint16 wanted = parser.value(portOption).toUShort();
    const quint16 port = server.listen(QHostAddress::LocalHost, wanted);
    if (port == 0) {
        QTextStream(stderr) << "vostrel-devservice: cannot listen on port " << wanted << "\n";
        return 1;
    }

    TDevContext context{server, QDir(dataDir), port, app.arguments()};
    for (auto& entry : TDevModuleRegistry::Entries())
        entry.Register(context);

    if (parser.isSet(portFileOption)) {
        QFile file(parser.value(portFileOption));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(QByteArray::number(port) + "\n");
    }
    QTextStream(stdout) << "vostrel-devservice listening on 127.0.0.1:" << port << Qt::endl;
    return app.exec();
}
