/*
 * Finds out which program an autostart entry launches, and rewrites the entry when that program is
 * gone or is another copy. The file is held as lines together with the bounds of its main group,
 * and key lookups stay within those bounds. The Exec value is unescaped, unquoted and resolved to
 * a path before it is compared with the asking program. Repointing classifies the entry first,
 * then reads it again, changes its lines in memory and replaces the file in one step.
 */
#include "platform/desktop/AutostartEntry.h"

#include "platform/desktop/ShellUtils.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

namespace {

// A string value with the desktop-entry escapes (\s \n \t \r \\) undone.
QString UnescapeString(const QString& value) {
    // Done in one pass, because an escaped backslash followed by n must give a backslash and an n;
    // replacing one escape after another could make a line break of it.
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept.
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

// The lines of an entry's main group, as key and value, with their line numbers.
struct TEntryLines {
    // Raw lines without their line feeds; joining them with line feeds gives back the file's
    // bytes, so untouched lines survive a rewrite exactly.
    QList<QByteArray> Lines;
    qsizetype GroupStart = -1; // the "[Desktop Entry]" line
    qsizetype GroupEnd = -1;   // the line after the group's last line
    // A key given twice counts as desktops read it: the last line wins.
    qsizetype Find(const QByteArray& key) const {
        // With both bounds still at -1 the loop does not run, so an entry without a main group has
        // no keys.
        for (qsizetype i = GroupEnd - 1; i > GroupStart; --i) {
            const QByteArray& line = Lines[i];
            const qsizetype eq = line.indexOf('=');
            // Spaces around the key are ignored, and a line that begins with '=' has no key. A
            // commented line does not match, since its '#' counts as part of the key.
            if (eq > 0 && line.left(eq).trimmed() == key)
                return i;
        }
        return -1;
    }
    QString Value(const QByteArray& key) const {
        const qsizetype at = Find(key);
        if (at < 0)
            return {};
        const QByteArray& line = Lines[at];
        return QString::fromUtf8(line.mid(line.indexOf('=') + 1).trimmed());
    }
};

bool ReadEntry(const QString& path, TEntryLines& entry) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    entry.Lines = file.readAll().split('\n');
    for (qsizetype i = 0; i < entry.Lines.size(); ++i) {
        const QByteArray line = entry.Lines[i].trimmed();
        if (!line.startsWith('['))
            continue;
        // The next header of whatever name closes the main group, so keys of later groups, such as
        // actions with an Exec of their own, are not found.
        if (entry.GroupStart >= 0) {
            entry.GroupEnd = i;
            break;
        }
        if (line == "[Desktop Entry]")
            entry.GroupStart = i;
    }
    if (entry.GroupStart >= 0 && entry.GroupEnd < 0)
        entry.GroupEnd = entry.Lines.size();
    return entry.GroupStart >= 0;
}

// Vostrel's executables carry its version note; no other program does.
bool IsVostrelProgram(const QString& path) {
    // Both an empty text and "-1" count as having no version note.
    const QString version = GetFileVersionText(path);
    return !version.isEmpty() && version != QStringLiteral("-1");
}

} // namespace

QString DesktopExecProgram(const QString& execValue) {
    const QString text = UnescapeString(execValue).trimmed();
    QString program;
    if (text.startsWith(u'"')) {
        // Quoting is a second layer below the string escapes already undone: inside the quotes a
        // backslash makes the next character literal, so an escaped quote does not end the program
        // name. Spaces are kept, and "/opt/my app/run" --tray gives /opt/my app/run.
        qsizetype i = 1;
        for (; i < text.size() && text[i] != u'"'; ++i) {
            if (text[i] == u'\\' && i + 1 < text.size())
                ++i;
            program += text[i];
        }
        if (i == text.size())
            return {}; // unterminated quote
    } else {
        program = text.section(u' ', 0, 0);
    }
    // A literal percent sign is written twice in Exec, because a single one begins a field code.
    program.replace(QStringLiteral("%%"), QStringLiteral("%"));
    if (program.isEmpty() || program.contains(u'/'))
        return program;
    const QString found = QStandardPaths::findExecutable(program);
    // A name not found on PATH is returned bare; StartupShortcutTarget then reports a missing
    // program, because the name is not an absolute path.
    return found.isEmpty() ? program : found;
}

TStartupEntryTarget StartupShortcutTarget(const QString& name, const QString& program) {
    if (!StartupShortcutExists(name))
        return TStartupEntryTarget::etNoEntry;
    const QString path = StartupEntryPath(name);
    TEntryLines entry;
    if (!ReadEntry(path, entry))
        return TStartupEntryTarget::etOtherProgram;
    const QString started = DesktopExecProgram(entry.Value("Exec"));
    if (started.isEmpty())
        return TStartupEntryTarget::etOtherProgram;
    const QFileInfo startedFile(started);
    if (!startedFile.isAbsolute() || !startedFile.exists())
        return TStartupEntryTarget::etMissingProgram;
    // Links are resolved on both sides, so an entry that starts this program through a symbolic
    // link still counts as this program.
    const QString canonical = startedFile.canonicalFilePath();
    if (canonical == QFileInfo(program).canonicalFilePath())
        return TStartupEntryTarget::etThisProgram;
    return IsVostrelProgram(canonical) ? TStartupEntryTarget::etOtherCopy
                                       : TStartupEntryTarget::etOtherProgram;
}

bool RepointStartupShortcut(const QString& target, const QString& workDir, const QString& name,
                            TRepointWhen when) {
    // The target plays the part of the asking program here, so an entry that already starts it is
    // left alone.
    const TStartupEntryTarget now = StartupShortcutTarget(name, target);
    if (now != TStartupEntryTarget::etMissingProgram &&
        !(now == TStartupEntryTarget::etOtherCopy &&
          when == TRepointWhen::rwMissingProgramOrOtherCopy))
        return false;
    if (!DesktopValueRepresentable(target) || !DesktopValueRepresentable(workDir))
        return false;
    const QString exec = DesktopExecValue(target);
    const QString path = StartupEntryPath(name);
    TEntryLines entry;
    if (!ReadEntry(path, entry))
        return false;

    // Each value in its own line; a key the entry lacks goes after its Exec line.
    qsizetype after = entry.Find("Exec");
    auto put = [&](const QByteArray& key, const QString& value) {
        const QByteArray line = key + '=' + value.toUtf8();
        const qsizetype at = entry.Find(key);
        if (at >= 0) {
            entry.Lines[at] = line;
        } else {
            // With Exec at index 3 and both other keys absent, TryExec goes to index 4 and Path to
            // 5. GroupEnd moves along, so that later lookups still cover the whole group.
            entry.Lines.insert(++after, line);
            ++entry.GroupEnd;
        }
    };
    put("Exec", exec);
    put("TryExec", DesktopStringValue(target));
    put("Path", DesktopStringValue(workDir));

    // A whole new file in its place: never half an entry.
    QSaveFile file(path);
    // Without this, QSaveFile may write straight into the existing file when it cannot create its
    // temporary one.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text = entry.Lines.join('\n');
    // Leaving before commit discards the temporary file and keeps the old entry.
    if (file.write(text) != text.size())
        return false;
    return file.commit();
}
