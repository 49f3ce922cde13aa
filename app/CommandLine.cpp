/*
 * Turns the arguments into one command value and carries out the commands that only print.
 * ParseCommandLine writes nothing itself: a bad argument comes back as ckError with its text,
 * which RunInfoCommand later prints with the usage and turns into status 2. A plain start and the
 * forget command get no output here.
 */
#include "app/CommandLine.h"

#include <cstdio>

namespace {

// The update starts the new program with it (TacAutoUpgrader's restart parameters).
const QLatin1String kRestartArgument("/silent");

// Text leaves as UTF-8 whatever the locale, and is flushed at once so that it is out before the
// program ends.
void Print(std::FILE* stream, const QString& text) {
    std::fputs(text.toUtf8().constData(), stream);
    std::fflush(stream);
}

} // namespace

TCommandLine ParseCommandLine(const QStringList& arguments) {
    // The restart argument counts only when it stands alone. With "/silent --help" the list
    // differs, and "/silent", having no leading dash, ends below as an unexpected argument.
    if (arguments.isEmpty() || arguments == QStringList{kRestartArgument})
        return {};
    const QString& first = arguments.first();
    // The first argument is judged before the count: "--bad x" is reported for "--bad", while
    // "--help x" passes the chain and is then reported for "x".
    TCommandLine command;
    if (first == QLatin1String("--help") || first == QLatin1String("-h"))
        command.Kind = TCommandKind::ckHelp;
    else if (first == QLatin1String("--version") || first == QLatin1String("-v"))
        command.Kind = TCommandKind::ckVersion;
    else if (first == QLatin1String("--forget"))
        command.Kind = TCommandKind::ckForget;
    else if (first.startsWith(QLatin1Char('-')))
        return {TCommandKind::ckError, QStringLiteral("unknown option '%1'").arg(first)};
    else
        return {TCommandKind::ckError, QStringLiteral("unexpected argument '%1'").arg(first)};
    // Each command stands alone.
    if (arguments.size() > 1)
        return {TCommandKind::ckError,
                QStringLiteral("unexpected argument '%1' after %2").arg(arguments.at(1), first)};
    return command;
}

QString CommandLineUsage() {
    return QStringLiteral("Usage: vostrel [OPTION]\n"
                          "Desktop client of the Vostrel exam-preparation service.\n"
                          "\n"
                          "  -h, --help     show this help and end\n"
                          "  -v, --version  show the program's version and end\n"
                          "      --forget   remove the passwords the program saved in the\n"
                          "                 desktop's credential store, and end\n"
                          "\n"
                          "Without an option the program starts (it needs a display).\n");
}

int RunInfoCommand(const TCommandLine& command, const QString& version) {
    switch (command.Kind) {
    case TCommandKind::ckHelp:
        Print(stdout, CommandLineUsage());
        return 0;
    case TCommandKind::ckVersion:
        Print(stdout, QStringLiteral("Vostrel %1\n")
                          .arg(version.isEmpty() ? QStringLiteral("(unknown version)") : version));
        return 0;
    case TCommandKind::ckError:
        Print(stderr, QStringLiteral("vostrel: %1\n").arg(command.Error) + CommandLineUsage());
        return 2;
    // Neither kind prints anything here, so the 0 returned below says nothing about how a start or
    // a removal went.
    case TCommandKind::ckRun:
    case TCommandKind::ckForget:
        break;
    }
    return 0;
}
