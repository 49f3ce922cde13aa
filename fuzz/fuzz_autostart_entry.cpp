// Any autostart entry on disk, pointed at any program path: the rewrite leaves every line but
// the main group's Exec, TryExec and Path (the last of each, which desktops read) byte for byte
// and in order; each of those reads back, as a desktop reads it, as exactly the program (Exec:
// its first argument) or its folder; an entry it does not rewrite stays as it was. The input is the
// program's path after a
// '/', a line feed, then the entry's bytes.
#include "FuzzCheck.h"
#include "platform/desktop/AutostartEntry.h"
#include "platform/desktop/ShellUtils.h"

#include <QByteArrayList>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

const QString EntryName = QStringLiteral("vostrel-fuzz");
const QByteArrayList RewrittenKeys{"Exec", "TryExec", "Path"};

[[noreturn]] void Finding(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

// The key of a key=value line, as desktops read it (blanks around it dropped); empty for any
// other line.
QByteArray KeyOf(const QByteArray& line) {
    const qsizetype eq = line.indexOf('=');
    return eq > 0 ? line.left(eq).trimmed() : QByteArray();
}

// A string value as desktops read it: the blanks after '=' dropped, the escapes undone.
QString StringValue(const QByteArray& line) {
    QByteArray raw = line.mid(line.indexOf('=') + 1);
    while (!raw.isEmpty() && (raw.front() == ' ' || raw.front() == '\t'))
        raw.remove(0, 1);
    const QString value = QString::fromUtf8(raw);
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != u'\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const QChar c = value[++i];
        out += c == u's'   ? QChar(u' ')
               : c == u'n' ? QChar(u'\n')
               : c == u't' ? QChar(u'\t')
               : c == u'r' ? QChar(u'\r')
                           : c;
    }
    return out;
}

// The first argument of an Exec value by the desktop-entry rules, read strictly: one quoted
// argument in which only ", `, $ and \ are escaped and every % is doubled (no field code), then
// the end or a blank. False when the value is not so.
bool StrictExecProgram(const QString& value, QString& program) {
    qsizetype i = 0;
    while (i < value.size() && value[i] == u' ')
        ++i;
    if (i == value.size() || value[i] != u'"')
        return false;
    program.clear();
    for (++i; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == u'"')
            return i + 1 == value.size() || value[i + 1] == u' ';
        if (c == u'`' || c == u'$')
            return false;
        if (c == u'\\') {
            if (++i == value.size() || !QStringView(u"\"`$\\").contains(value[i]))
                return false;
            program += value[i];
        } else if (c == u'%') {
            if (++i == value.size() || value[i] != u'%')
                return false;
            program += u'%';
        } else {
            program += c;
        }
    }
    return false; // no closing quote
}

// The main group's lines: from after its "[Desktop Entry]" line to the next group's line.
bool GroupOf(const QByteArrayList& lines, qsizetype& start, qsizetype& end) {
    start = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (!line.startsWith('['))
            continue;
        if (start >= 0) {
            end = i;
            return true;
        }
        if (line == "[Desktop Entry]")
            start = i;
    }
    end = lines.size();
    return start >= 0;
}

// The line of key in the main group that desktops read: the last one; -1 when there is none.
qsizetype LineOf(const QByteArrayList& lines, qsizetype start, qsizetype end,
                 const QByteArray& key) {
    for (qsizetype i = end - 1; i > start; --i)
        if (KeyOf(lines[i]) == key)
            return i;
    return -1;
}

// The lines without those that desktops read for the rewritten keys.
QByteArrayList Kept(QByteArrayList lines) {
    qsizetype start = 0, end = 0;
    if (!GroupOf(lines, start, end))
        return lines;
    QList<qsizetype> read;
    for (const QByteArray& key : RewrittenKeys)
        if (const qsizetype at = LineOf(lines, start, end, key); at >= 0)
            read << at;
    std::sort(read.begin(), read.end());
    for (auto at = read.rbegin(); at != read.rend(); ++at)
        lines.removeAt(*at);
    return lines;
}

QTemporaryDir& Home() {
    static QTemporaryDir* home = [] {
        auto* dir = new QTemporaryDir;
        if (!dir->isValid())
            std::abort();
        qputenv("XDG_CONFIG_HOME", dir->path().toLocal8Bit());
        return dir;
    }();
    return *home;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int argc = 1;
    static char name[] = "fuzz_autostart_entry";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    Home();

    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype feed = input.indexOf('\n');
    if (feed < 0)
        return 0;
    // An absolute path, so that no PATH look-up decides what the Exec value starts.
    const QString target = u'/' + QString::fromUtf8(input.left(feed));
    const QString workDir = QFileInfo(target).path();
    const QByteArray before = input.mid(feed + 1);

    const QString path = StartupEntryPath(EntryName);
    QDir().mkpath(QFileInfo(path).path());
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(before) != before.size())
            std::abort();
    }
    const bool rewritten = RepointStartupShortcut(target, workDir, EntryName,
                                                  TRepointWhen::rwMissingProgramOrOtherCopy);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        Finding("the entry is gone");
    const QByteArray after = file.readAll();
    file.close();
    QFile::remove(path);

    if (!rewritten) {
        if (after != before)
            Finding("an entry not rewritten has changed");
        return 0;
    }
    const QByteArrayList oldLines = before.split('\n');
    const QByteArrayList newLines = after.split('\n');
    if (Kept(newLines) != Kept(oldLines))
        Finding("a line besides Exec, TryExec and Path has changed");
    qsizetype start = 0, end = 0;
    if (!GroupOf(newLines, start, end))
        Finding("the main group is gone");
    for (const QByteArray& key : RewrittenKeys) {
        const qsizetype at = LineOf(newLines, start, end, key);
        if (at < 0)
            Finding("a rewritten entry without one of its keys");
        const QByteArray& line = newLines[at];
        if (key == "Exec") {
            // Its first argument, by the Exec rules, is the program itself: as the program
            // reads it and as the rules read it strictly.
            if (DesktopExecProgram(QString::fromUtf8(line.mid(line.indexOf('=') + 1))) != target)
                Finding("an Exec value that does not start the program");
            QString program;
            if (!StrictExecProgram(StringValue(line), program) || program != target)
                Finding("an Exec value that is not one quoted argument naming the program");
        } else if (StringValue(line) != (key == "TryExec" ? target : workDir)) {
            Finding("a TryExec or Path value that is not the program's");
        }
    }
    return 0;
}
