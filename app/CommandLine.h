#pragma once

#include <QString>
#include <QStringList>

// The program's command line, read before anything needs a display: the program itself takes no
// argument but the restart argument its update hands the new program; the rest are commands
// that print or do their work and end.
enum class TCommandKind { ckRun, ckForget, ckHelp, ckVersion, ckError };

struct TCommandLine {
    TCommandKind Kind = TCommandKind::ckRun;
    // For ckError: what was wrong, naming the argument.
    QString Error;
};

// The arguments after the program's name.
TCommandLine ParseCommandLine(const QStringList& arguments);
// The usage text, one switch a line.
QString CommandLineUsage();

// Runs a command that prints and ends (help, version, error): its exit status (0, or 2 for an
// error); the version is that of the program's file.
int RunInfoCommand(const TCommandLine& command, const QString& version);
