/*
 * Checks the desktop side of the program: reading the version note from ELF files, writing and
 * renewing autostart entries, choosing the folder for program files, opening addresses and
 * converting text. Small ELF files are built in memory by Note, VersionDesc and MakeElf and read
 * back through VersionOf. Entries are read back with UnescapeString, ParseExec and ReadEntry,
 * which follow the format's rules apart from the code under test, so an error in the writer is not
 * mirrored by the reader. Before each row init() points XDG_CONFIG_HOME at a folder of that row's
 * own, while the temporary folder around it lasts for the whole run.
 */
#include "platform/desktop/AutostartEntry.h"
#include "platform/desktop/ShellUtils.h"

#include "VostrelConfig.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <optional>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// --- a small ELF writer for files the toolchain would not make --------------------------------

struct TElfSpec {
    bool Is64 = true;
    // Sets the order of the header and table fields only. Notes are copied as they stand, so they
    // must have been built with the same order.
    bool BigEndian = false;
    QByteArray Notes;          // the content of the one note section / segment
    bool InSection = true;     // as an SHT_NOTE section, else as a PT_NOTE segment
    quint64 NoteSizeExtra = 0; // claims more note bytes than there are
};

// Writes the low n bytes of v at offset at, first growing the array with zeros if it is too short.
// With v = 0x0102 and n = 2, big-endian gives 01 02 and little-endian 02 01. Bytes that are there
// already are overwritten, which lets a test damage one field of a finished note.
void Put(QByteArray& b, qsizetype at, quint64 v, int n, bool be) {
    if (b.size() < at + n)
        b.resize(at + n, '\0');
    for (int i = 0; i < n; ++i)
        b[at + (be ? n - 1 - i : i)] = char((v >> (8 * i)) & 0xff);
}

// Builds one note: three 4-byte words for name size, content size and type, then the name and the
// content, each padded to a multiple of 4. The sizes leave the padding out. For "Vostrel" with 8
// bytes of content that is 12 + 8 + 8 = 28 bytes, with the content at offset 20.
QByteArray Note(const QByteArray& owner, quint32 type, const QByteArray& desc, bool be) {
    QByteArray n;
    // The closing NUL is part of the name and is counted in its size, so "GNU" has size 4 and
    // "Vostrel" size 8.
    const QByteArray name = owner + '\0';
    Put(n, 0, quint64(name.size()), 4, be);
    Put(n, 4, quint64(desc.size()), 4, be);
    Put(n, 8, type, 4, be);
    n += name;
    while (n.size() % 4)
        n += '\0';
    n += desc;
    while (n.size() % 4)
        n += '\0';
    return n;
}

// Packs the four version parts into two 32-bit words, the earlier part in the upper half. 65535,
// 2, 30, 4 become 0xFFFF0002 and 0x001E0004.
QByteArray VersionDesc(quint16 a, quint16 b, quint16 c, quint16 d, bool be) {
    QByteArray desc;
    // Widened before the shift: a quint16 is promoted to int, and 65535 shifted left by 16 does
    // not fit into one.
    Put(desc, 0, (quint64(a) << 16) | b, 4, be);
    Put(desc, 4, (quint64(c) << 16) | d, 4, be);
    return desc;
}

// Lays the file out as ELF header, notes, padding, then one header table. Fields not set here stay
// zero, among them the offset and count of the other table, so a reader can find the notes in one
// way only: through the section headers or through the program headers.
QByteArray MakeElf(const TElfSpec& s) {
    const bool be = s.BigEndian;
    // The sizes of the file header, a section header and a program header are fixed by the ELF
    // format for each class.
    const int ehsize = s.Is64 ? 64 : 52;
    const int shsize = s.Is64 ? 64 : 40;
    const int phsize = s.Is64 ? 56 : 32;
    QByteArray f(ehsize, '\0');
    f[0] = 0x7f;
    f[1] = 'E';
    f[2] = 'L';
    f[3] = 'F';
    // The class byte is 2 for 64-bit and 1 for 32-bit; the next byte is 2 for big-endian and 1 for
    // little-endian; the third is the format version.
    f[4] = char(s.Is64 ? 2 : 1);
    f[5] = char(be ? 2 : 1);
    f[6] = 1;
    const quint64 notesAt = quint64(f.size());
    f += s.Notes;
    // Aligns the table that follows to 8 bytes. With one 28-byte version note in a 64-bit file the
    // notes end at 92 and the table starts at 96.
    while (f.size() % 8)
        f += '\0';
    const quint64 tableAt = quint64(f.size());
    // The extra amount is claimed in the header without any bytes being added for it, so the notes
    // seem to run on past the end of the file.
    const quint64 noteSize = quint64(s.Notes.size()) + s.NoteSizeExtra;
    if (s.InSection) {
        // Section 0 is the null section, section 1 the notes.
        f.resize(f.size() + 2 * shsize, '\0');
        // Skips the null header, which stays all zero, and points at the second one.
        const qsizetype sh = qsizetype(tableAt) + shsize;
        Put(f, sh + 4, 7, 4, be); // SHT_NOTE
        if (s.Is64) {
            // In the 64-bit section header, 24 is the file offset, 32 the size and 48 the
            // alignment. In the file header, 40 holds the table's offset, 58 the size of one entry
            // and 60 their number.
            Put(f, sh + 24, notesAt, 8, be);
            Put(f, sh + 32, noteSize, 8, be);
            Put(f, sh + 48, 4, 8, be);
            Put(f, 40, tableAt, 8, be);
            Put(f, 58, quint64(shsize), 2, be);
            Put(f, 60, 2, 2, be);
        } else {
            // The same fields in the 32-bit layout, where offsets and sizes take 4 bytes and so
            // lie closer together.
            Put(f, sh + 16, notesAt, 4, be);
            Put(f, sh + 20, noteSize, 4, be);
            Put(f, sh + 32, 4, 4, be);
            Put(f, 32, tableAt, 4, be);
            Put(f, 46, quint64(shsize), 2, be);
            Put(f, 48, 2, 2, be);
        }
    } else {
        f.resize(f.size() + phsize, '\0');
        const qsizetype ph = qsizetype(tableAt);
        Put(f, ph, 4, 4, be); // PT_NOTE
        if (s.Is64) {
            // In the 64-bit program header, 8 is the file offset, 32 the size in the file and 48
            // the alignment. In the file header, 32 holds the table's offset, 54 the size of one
            // entry and 56 their number.
            Put(f, ph + 8, notesAt, 8, be);
            Put(f, ph + 32, noteSize, 8, be);
            Put(f, ph + 48, 4, 8, be);
            Put(f, 32, tableAt, 8, be);
            Put(f, 54, quint64(phsize), 2, be);
            Put(f, 56, 1, 2, be);
        } else {
            // The 32-bit program header has its file offset at 4, right after the type, so this is
            // not simply the 64-bit layout with narrower fields.
            Put(f, ph + 4, notesAt, 4, be);
            Put(f, ph + 16, noteSize, 4, be);
            Put(f, ph + 28, 4, 4, be);
            Put(f, 28, tableAt, 4, be);
            Put(f, 42, quint64(phsize), 2, be);
            Put(f, 44, 1, 2, be);
        }
    }
    return f;
}

// Reads the version from bytes in memory. Three outcomes matter to the tests: a version text, an
// empty string when there is no version note, and "-1" when the file is damaged.
QString VersionOf(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return ReadFileVersionText(buffer);
}

// --- the desktop-entry reading rules, written from the format's description --------------------

QString UnescapeString(const QString& v) {
    QString out;
    for (qsizetype i = 0; i < v.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (v[i] != u'\\' || i + 1 == v.size()) {
            out += v[i];
            continue;
        }
        // Takes the escaped character along with its backslash, so pairs are read from left to
        // right: two backslashes and an s give a backslash and an s, not a backslash and a blank.
        const QChar e = v[++i];
        if (e == u's')
            out += u' ';
        else if (e == u'n')
            out += u'\n';
        else if (e == u't')
            out += u'\t';
        else if (e == u'r')
            out += u'\r';
        else if (e == u'\\')
            out += u'\\';
        else
            out += QString(u'\\') + e; // not a general escape: left for the Exec rules
    }
    return out;
}

// The arguments of an Exec value; nullopt when it is malformed or uses a field code.
std::optional<QStringList> ParseExec(const QString& value) {
    // An Exec value is escaped twice, and the general string layer has to come off before the
    // quoting rules apply. A single backslash in a path is therefore four in the file: two after
    // this line, and one once the quotes are read.
    const QString s = UnescapeString(value);
    // Characters that may stand in an argument only inside quotes. The blank is handled before
    // this list is looked at.
    const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QStringList args;
    QString cur;
    // Tells an empty quoted argument from no argument at all; the text in cur is empty in both
    // cases.
    bool inArg = false;
    qsizetype i = 0;
    while (i < s.size()) {
        const QChar c = s[i];
        // A quote does not start a new argument but continues the current one, so a"b c" is the
        // single argument "ab c".
        if (c == u'"') {
            inArg = true;
            ++i;
            while (i < s.size() && s[i] != u'"') {
                if (s[i] == u'\\') {
                    // Inside quotes a backslash may stand only before a double quote, a backtick,
                    // a dollar or a backslash. Before anything else the value counts as malformed.
                    if (i + 1 < s.size() && QStringLiteral("\"`$\\").contains(s[i + 1])) {
                        cur += s[i + 1];
                        i += 2;
                        continue;
                    }
                    return std::nullopt;
                }
                if (s[i] == u'`' || s[i] == u'$')
                    return std::nullopt; // must be escaped inside quotes too
                // A doubled percent is a literal one. A single percent would start a field code,
                // which a launcher replaces with something else or drops.
                if (s[i] == u'%') {
                    if (i + 1 < s.size() && s[i + 1] == u'%') {
                        cur += u'%';
                        i += 2;
                        continue;
                    }
                    return std::nullopt;
                }
                cur += s[i++];
            }
            // Reaching the end here means that the inner loop never met the closing quote.
            if (i == s.size())
                return std::nullopt; // unterminated quote
            // Steps over the closing quote. The increment at the end of the outer loop is skipped
            // by the continue, so nothing is passed over twice.
            ++i;
            continue;
        }
        // Of several blanks in a row only the first ends an argument, since inArg is false for
        // those after it.
        if (c == u' ') {
            if (inArg)
                args << cur;
            cur.clear();
            inArg = false;
        } else if (reserved.contains(c)) {
            return std::nullopt; // must have been quoted
        } else if (c == u'%') {
            // This increment and the one at the end of the loop together step over both percent
            // signs.
            if (i + 1 < s.size() && s[i + 1] == u'%') {
                cur += u'%';
                inArg = true;
                ++i;
            } else {
                return std::nullopt;
            }
        } else {
            cur += c;
            inArg = true;
        }
        ++i;
    }
    // The last argument has no blank after it, so it is added here.
    if (inArg)
        args << cur;
    return args;
}

// Returns the keys of the main group with their raw values, still escaped. A key given twice keeps
// its last value, because insert replaces the earlier one, and a file that cannot be opened gives
// an empty map.
QMap<QString, QString> ReadEntry(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QMap<QString, QString> keys;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    bool inGroup = false;
    for (const QString& line : lines) {
        if (line.startsWith(u'[')) {
            // Any other group header switches reading off, so the Exec of an action group cannot
            // take the place of the main one.
            inGroup = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // Splits at the first equals sign, so a value may contain more of them. Lines without one,
        // or with nothing before it, are passed over.
        if (inGroup && eq > 0)
            keys.insert(line.left(eq), line.mid(eq + 1));
    }
    return keys;
}

} // namespace

// The temporary folder is shared by the whole run, so a file made for one row is still there for
// the next. Tests that reuse a name therefore truncate the file or remove it first.
class TestShellUtils : public QObject {
    Q_OBJECT

    QTemporaryDir FTemp;
    // Set by init() and not created there: the code under test, or the test itself, has to make
    // the folder.
    QString FConfig;
    QList<QUrl> FOpened;

public slots:
    // Called by name through QDesktopServices, which needs a slot. It is public because Qt Test
    // would run a private one as a test.
    void recordUrl(const QUrl& url) { FOpened << url; }

private slots:
    void init() {
        QVERIFY(FTemp.isValid());
        // The function name and row tag make the folder unique, so an entry written by one row
        // cannot be found by another. For a test without rows the tag part is empty.
        FConfig = FTemp.path() + QStringLiteral("/config-") +
                  QString::fromLatin1(QTest::currentTestFunction()) + u'-' +
                  QString::fromLatin1(QTest::currentDataTag());
        qputenv("XDG_CONFIG_HOME", FConfig.toLocal8Bit());
    }

    // --- version note ---

    void ownExecutableCarriesTheProjectVersion() {
        const QString expected = QStringLiteral("%1.%2.%3.%4")
                                     .arg(VOSTREL_VERSION_MAJOR)
                                     .arg(VOSTREL_VERSION_MINOR)
                                     .arg(VOSTREL_VERSION_PATCH)
                                     .arg(VOSTREL_VERSION_TWEAK);
        // The four numbers and the ready-made text come from the same configuration header; if
        // they differed, the comparisons below would not say which one the note holds.
        QCOMPARE(expected, QStringLiteral(VOSTREL_VERSION_TEXT));
        QCOMPARE(GetFileVersionText(QCoreApplication::applicationFilePath()), expected);
        QCOMPARE(GetAppVersionText(), expected);
    }

    // What packaging does to the executable: stripping keeps the note.
    void strippedExecutableKeepsItsVersion() {
        const QString objcopy = QStandardPaths::findExecutable(QStringLiteral("objcopy"));
        // The tool is not part of the program, so a machine without it skips this test rather than
        // failing it.
        if (objcopy.isEmpty())
            QSKIP("no objcopy on this machine");
        const QString copy = FTemp.filePath(QStringLiteral("stripped"));
        QFile::remove(copy);
        QProcess tool;
        tool.start(objcopy,
                   {QStringLiteral("--strip-all"), QCoreApplication::applicationFilePath(), copy});
        QVERIFY(tool.waitForFinished(60000));
        QCOMPARE(tool.exitCode(), 0);
        QCOMPARE(GetFileVersionText(copy), QStringLiteral(VOSTREL_VERSION_TEXT));
    }

    // Without any section headers (as the smallest strippers leave a file) the note segment
    // still carries the version.
    void executableWithoutSectionHeaders() {
        QFile self(QCoreApplication::applicationFilePath());
        QVERIFY(self.open(QIODevice::ReadOnly));
        QByteArray bytes = self.readAll();
        // The offsets zeroed below are those of a 64-bit little-endian header, so the test first
        // makes sure it has one. The literal is in two parts because the E would otherwise be read
        // as a further digit of \x7f.
        QCOMPARE(bytes.left(6), QByteArray("\x7f"
                                           "ELF\x02\x01")); // 64-bit little-endian
        for (int at = 40; at < 48; ++at)
            bytes[at] = 0; // e_shoff
        for (int at = 60; at < 64; ++at)
            bytes[at] = 0; // e_shnum, e_shstrndx
        // With the section table's offset and count gone, only the program headers still lead to
        // the note.
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        QCOMPARE(ReadFileVersionText(buffer), QStringLiteral(VOSTREL_VERSION_TEXT));
    }

    // A sound ELF file without the note gives an empty text and not "-1", which stands for a file
    // that cannot be read properly.
    void programWithoutNoteHasNoVersion() {
        QVERIFY(QFileInfo::exists(QStringLiteral(PLAIN_PROGRAM)));
        QCOMPARE(GetFileVersionText(QStringLiteral(PLAIN_PROGRAM)), QString());
    }

    // Files that do not begin as ELF have no version but are not errors either. Even an empty
    // file, or one shorter than the four magic bytes, gives an empty text.
    void nonElfFilesHaveNoVersion_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("text") << QByteArray("[Desktop Entry]\nName=x\n");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("two bytes") << QByteArray("MZ");
        // The length is passed along because the bytes contain NULs, at the first of which the
        // array would otherwise end.
        QTest::newRow("pe header") << QByteArray("MZ\x90\0\x03\0\0\0\x04\0\0\0\xff\xff\0\0", 16);
    }
    void nonElfFilesHaveNoVersion() {
        QFETCH(QByteArray, content);
        const QString path = FTemp.filePath(QStringLiteral("plain.bin"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        QCOMPARE(GetFileVersionText(path), QString());
    }

    // Each cut leaves the ELF magic in place, so the file is recognised and then found incomplete,
    // which has to give "-1" rather than an empty text.
    void truncatedExecutableFails_data() {
        QTest::addColumn<int>("keep");
        QTest::newRow("inside the identification") << 10;
        QTest::newRow("inside the header") << 40;
        // The whole 64-byte header is there, but the tables it points to lie beyond the end of the
        // file.
        QTest::newRow("header only") << 64;
        // A marker, not a length: the test replaces it with half the size of the executable.
        QTest::newRow("half") << -2;
    }
    void truncatedExecutableFails() {
        QFETCH(int, keep);
        QFile self(QCoreApplication::applicationFilePath());
        QVERIFY(self.open(QIODevice::ReadOnly));
        QByteArray bytes = self.readAll();
        bytes.truncate(keep == -2 ? bytes.size() / 2 : keep);
        const QString path = FTemp.filePath(QStringLiteral("cut.bin"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        QCOMPARE(GetFileVersionText(path), QStringLiteral("-1"));
    }

    // A folder exists but cannot be read as a file, so it gives the same result as a path that is
    // missing.
    void unreadablePathFails_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("missing") << QStringLiteral("no-such-file");
        QTest::newRow("directory") << QStringLiteral(".");
    }
    void unreadablePathFails() {
        QFETCH(QString, path);
        QCOMPARE(GetFileVersionText(FTemp.filePath(path)), QStringLiteral("-1"));
    }

    void builtElfFiles_data() {
        QTest::addColumn<bool>("is64");
        QTest::addColumn<bool>("bigEndian");
        QTest::addColumn<bool>("inSection");
        // Two classes, two byte orders and two places for the note give eight rows, with tags such
        // as "64 le section".
        for (bool is64 : {false, true})
            for (bool be : {false, true})
                for (bool sec : {true, false})
                    QTest::addRow("%s %s %s", is64 ? "64" : "32", be ? "be" : "le",
                                  sec ? "section" : "segment")
                        << is64 << be << sec;
    }
    void builtElfFiles() {
        QFETCH(bool, is64);
        QFETCH(bool, bigEndian);
        QFETCH(bool, inSection);
        TElfSpec spec;
        spec.Is64 = is64;
        spec.BigEndian = bigEndian;
        spec.InSection = inSection;
        // Another owner's note with the same type comes first and must be skipped.
        spec.Notes = Note("GNU", 1, QByteArray(16, '\x11'), bigEndian) +
                     Note("Vostrel", 1, VersionDesc(65535, 2, 30, 4, bigEndian), bigEndian);
        // The first part uses all 16 bits, so reading it as a signed number would show here, and
        // the unequal values reveal swapped halves or words.
        QCOMPARE(VersionOf(MakeElf(spec)), QStringLiteral("65535.2.30.4"));
    }

    // These rows separate "no version" from "damaged". A foreign owner, another type or content
    // that is too short means that the note is passed over; a size that reaches past the end of
    // the file is an error.
    void noteVariants_data() {
        QTest::addColumn<QByteArray>("notes");
        QTest::addColumn<quint64>("extra");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no notes") << QByteArray() << quint64(0) << QString();
        QTest::newRow("other owner only")
            << Note("GNU", 3, QByteArray(20, 'x'), false) << quint64(0) << QString();
        QTest::newRow("other type")
            << Note("Vostrel", 2, VersionDesc(1, 2, 3, 4, false), false) << quint64(0) << QString();
        // The content has 4 bytes where the version takes 8. The note is whole in itself, so this
        // counts as no version and not as damage.
        QTest::newRow("fixed part missing")
            << Note("Vostrel", 1, QByteArray(4, '\1'), false) << quint64(0) << QString();
        // Four zeros are a version like any other and must not be taken for a missing one.
        QTest::newRow("zeros") << Note("Vostrel", 1, VersionDesc(0, 0, 0, 0, false), false)
                               << quint64(0) << QStringLiteral("0.0.0.0");
        // The section holds 28 bytes but claims 4124, more than the rest of the file has.
        QTest::newRow("section runs past the file")
            << Note("Vostrel", 1, VersionDesc(1, 3, 0, 0, false), false) << quint64(4096)
            << QStringLiteral("-1");
    }
    void noteVariants() {
        QFETCH(QByteArray, notes);
        QFETCH(quint64, extra);
        QFETCH(QString, expected);
        // The defaults give a 64-bit little-endian file with a note section, which is why the rows
        // build their notes with big-endian off.
        TElfSpec spec;
        spec.Notes = notes;
        spec.NoteSizeExtra = extra;
        QCOMPARE(VersionOf(MakeElf(spec)), expected);
    }

    void noteRunningPastItsSectionFails() {
        QByteArray note = Note("Vostrel", 1, VersionDesc(1, 3, 0, 0, false), false);
        // Offset 4 is the content size inside the note. The section header keeps its true size, so
        // here the note disagrees with its section, not the section with the file.
        Put(note, 4, 4000, 4, false); // descsz far beyond the section
        TElfSpec spec;
        spec.Notes = note;
        QCOMPARE(VersionOf(MakeElf(spec)), QStringLiteral("-1"));
    }

    // --- autostart entry ---

    void startupFolderFollowsXdgConfigHome() {
        QCOMPARE(GetSpecialFolderPath(sfStartup), FConfig + QStringLiteral("/autostart"));
        // HOME is changed so that the default folder can be predicted. Both answers are collected
        // first and compared after HOME is back, so a failed comparison cannot leave it changed.
        const QByteArray home = qgetenv("HOME");
        qputenv("HOME", FTemp.path().toLocal8Bit());
        // A relative XDG path counts as not set, so this must give the same folder as the unset
        // variable below.
        qputenv("XDG_CONFIG_HOME", "relative/dir");
        const QString relative = GetSpecialFolderPath(sfStartup);
        qunsetenv("XDG_CONFIG_HOME");
        const QString unset = GetSpecialFolderPath(sfStartup);
        qputenv("HOME", home);
        QCOMPARE(relative, FTemp.path() + QStringLiteral("/.config/autostart"));
        QCOMPARE(unset, FTemp.path() + QStringLiteral("/.config/autostart"));
    }

    // Each name holds something that one of the two escaping layers, a launcher or a shell would
    // treat as special if it were written out plainly.
    void entryStartsExactlyThePath_data() {
        QTest::addColumn<QString>("dirName");
        QTest::newRow("plain") << QStringLiteral("app");
        QTest::newRow("blanks") << QStringLiteral("my  app ");
        QTest::newRow("leading blank") << QStringLiteral(" lead");
        QTest::newRow("double quote") << QStringLiteral("say \"hi\"");
        QTest::newRow("single quote") << QStringLiteral("it's");
        // Without doubling, %u and %f would be field codes and the last percent sign would be
        // malformed.
        QTest::newRow("percent") << QStringLiteral("%u %f 100%");
        QTest::newRow("dollar") << QStringLiteral("$HOME${PATH}$(id)");
        QTest::newRow("backslash") << QStringLiteral("back\\slash\\\\ \\\"");
        QTest::newRow("backtick") << QStringLiteral("`reboot`");
        QTest::newRow("shell") << QStringLiteral("a;b|c&d>e<f*g?h#i~j(k)");
        // These characters cannot stand raw in a line-based file, so they have to go through the
        // string escapes.
        QTest::newRow("tab and newline") << QStringLiteral("tab\there\nnew\rline");
        QTest::newRow("chinese") << QString::fromUtf8("\xe5\xad\xa6\xe4\xb9\xa0 \xe7\xbd\x91");
        // The name holds real backslashes followed by letters. If the writer did not escape them,
        // they would come back as a blank, a newline and a tab.
        QTest::newRow("escape look-alikes") << QStringLiteral("\\s\\n\\t");
    }
    void entryStartsExactlyThePath() {
        QFETCH(QString, dirName);
        // The folder is not created: an entry can be written for a program that is not there.
        const QString dir = FTemp.path() + u'/' + dirName;
        const QString target = dir + QStringLiteral("/vostrel");
        const QString workDir = dir + u'/';
        QVERIFY(CreateStartupShortcut(target, workDir, QStringLiteral("vostrel")));

        const QString entry = FConfig + QStringLiteral("/autostart/vostrel.desktop");
        QVERIFY(QFileInfo::exists(entry));
        const auto keys = ReadEntry(entry);
        QCOMPARE(keys.value(QStringLiteral("Type")), QStringLiteral("Application"));
        const auto args = ParseExec(keys.value(QStringLiteral("Exec")));
        QVERIFY2(args.has_value(), qPrintable(keys.value(QStringLiteral("Exec"))));
        // Exactly one argument, equal to the path: no blank has split it and nothing has been
        // added.
        QCOMPARE(*args, QStringList{target});
        // Path is a plain string value, so only the string escapes are undone; the quoting rules
        // belong to Exec alone.
        QCOMPARE(UnescapeString(keys.value(QStringLiteral("Path"))), workDir);
        // Listed as the program, with its icon, whatever the executable is called.
        QCOMPARE(keys.value(QStringLiteral("Name")), QStringLiteral("Vostrel"));
        QCOMPARE(keys.value(QStringLiteral("Icon")), QStringLiteral("vostrel"));
        QVERIFY(!keys.contains(QStringLiteral("Comment")));
        QVERIFY(StartupShortcutExists(QStringLiteral("vostrel")));

        // The desktop's own checker takes every entry we write.
        const QString validator =
            QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        // Runs only where the checker is installed; the comparisons above do not depend on it.
        if (!validator.isEmpty()) {
            QProcess validate;
            validate.start(validator, {entry});
            QVERIFY(validate.waitForFinished(20000));
            const QByteArray out =
                validate.readAllStandardOutput() + validate.readAllStandardError();
            // Any output counts as a failure, even with exit code 0, so warnings are caught as
            // well.
            QVERIFY2(validate.exitCode() == 0 && out.trimmed().isEmpty(), out.constData());
        }
    }

    // Beside a writable program folder as always; else in the user's XDG folders, same names.
    void programFilesFollowTheFolder_data() {
        QTest::addColumn<QString>("exe");
        QTest::addColumn<bool>("writable");
        QTest::addColumn<QString>("configHome"); // "-" unset
        QTest::addColumn<QString>("dataHome");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("store");
        // A placeholder at the front of the expected paths. The temporary home is known only to
        // the running test, which puts it in.
        const QString h = QStringLiteral("HOME");
        QTest::newRow("writable") << QStringLiteral("/opt/v/vostrel") << true
                                  << QStringLiteral("/x/c") << QStringLiteral("/x/d")
                                  << QStringLiteral("/opt/v/config.ini")
                                  << QStringLiteral("/opt/v/vostrel.dat");
        // The dot in the folder name must not be taken for the start of an extension: the store is
        // named after "client", in the folder "v.1".
        QTest::newRow("writable, extension")
            << QStringLiteral("/opt/v.1/client.exe") << true << QStringLiteral("-")
            << QStringLiteral("-") << QStringLiteral("/opt/v.1/config.ini")
            << QStringLiteral("/opt/v.1/client.dat");
        // The data folder is given with a slash at its end, which must not appear twice in the
        // result.
        QTest::newRow("system") << QStringLiteral("/usr/lib/vostrel/vostrel") << false
                                << QStringLiteral("/x/c") << QStringLiteral("/x/d/")
                                << QStringLiteral("/x/c/vostrel/config.ini")
                                << QStringLiteral("/x/d/vostrel/vostrel.dat");
        QTest::newRow("system, defaults")
            << QStringLiteral("/usr/lib/vostrel/vostrel") << false << QStringLiteral("-")
            << QStringLiteral("-") << h + QStringLiteral("/.config/vostrel/config.ini")
            << h + QStringLiteral("/.local/share/vostrel/vostrel.dat");
        QTest::newRow("system, relative ignored")
            << QStringLiteral("/usr/lib/vostrel/vostrel") << false << QStringLiteral("rel/c")
            << QStringLiteral("rel/d") << h + QStringLiteral("/.config/vostrel/config.ini")
            << h + QStringLiteral("/.local/share/vostrel/vostrel.dat");
        // The folder below the XDG ones is named "vostrel" even for another executable, while the
        // store file still takes the executable's name.
        QTest::newRow("system, other name")
            << QStringLiteral("/usr/lib/x/client.bin") << false << QStringLiteral("/x/c")
            << QStringLiteral("/x/d") << QStringLiteral("/x/c/vostrel/config.ini")
            << QStringLiteral("/x/d/vostrel/client.dat");
    }
    void programFilesFollowTheFolder() {
        QFETCH(QString, exe);
        QFETCH(bool, writable);
        QFETCH(QString, configHome);
        QFETCH(QString, dataHome);
        QFETCH(QString, settings);
        QFETCH(QString, store);
        const QByteArray home = qgetenv("HOME");
        // qgetenv returns a null array for an unset variable. That is tested later, so an unset
        // variable is unset again and not left empty.
        const QByteArray data = qgetenv("XDG_DATA_HOME");
        qputenv("HOME", FTemp.path().toLocal8Bit());
        // Sets or unsets one variable; a dash stands for "unset", which a row could not otherwise
        // tell from an empty value.
        auto set = [](const char* name, const QString& value) {
            if (value == QStringLiteral("-"))
                qunsetenv(name);
            else
                qputenv(name, value.toLocal8Bit());
        };
        set("XDG_CONFIG_HOME", configHome);
        set("XDG_DATA_HOME", dataHome);
        const TProgramFiles files = ProgramFilesFor(exe, writable);
        // Put back before the comparisons, since a failing one leaves the function.
        // XDG_CONFIG_HOME needs no such care, because init() sets it anew for each row.
        qputenv("HOME", home);
        set("XDG_DATA_HOME", data.isNull() ? QStringLiteral("-") : QString::fromLocal8Bit(data));
        settings.replace(QStringLiteral("HOME"), FTemp.path());
        store.replace(QStringLiteral("HOME"), FTemp.path());
        QCOMPARE(files.SettingsFile, settings);
        QCOMPARE(files.LocalStoreFile, store);
    }

    // The test's own folder (the build folder) is the learner's own for an ordinary user, and
    // never for root.
    void buildFolderIsOwnExceptForRoot() {
        const bool own = ::geteuid() != 0;
        QCOMPARE(IsAppDirOwn(), own);
        const TProgramFiles files = GetProgramFiles();
        // Comparing with own checks both directions: for an ordinary user the files lie beside the
        // executable, and for root they must lie elsewhere.
        QCOMPARE(files.SettingsFile == GetAppDir() + QStringLiteral("config.ini"), own);
        QCOMPARE(files.LocalStoreFile == GetAppDir() + GetAppExeName() + QStringLiteral(".dat"),
                 own);
    }

    // Whose folder counts as the learner's own, asked by an ordinary user (a child process that
    // gave up root) and by root.
    void ownFolder_data() {
        QTest::addColumn<bool>("ownedByUser"); // else by root
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("asUser"); // else as root
        QTest::addColumn<bool>("own");
        // A folder is the learner's own when the asking user is not root, owns it and can write to
        // it, and when neither its group nor others may write. The rows below each break one of
        // these conditions or show a mode that is still allowed.
        QTest::newRow("the user's folder") << true << 0755 << true << true;
        QTest::newRow("the user's folder, not writable") << true << 0555 << true << false;
        QTest::newRow("the user's folder, writable by its group") << true << 0775 << true << false;
        QTest::newRow("the user's folder, writable by anyone") << true << 0757 << true << false;
        // The sticky bit keeps others from deleting files that are not theirs, but they could
        // still add some, so the folder does not count as own.
        QTest::newRow("the user's folder, writable by all, sticky")
            << true << 01777 << true << false;
        // Reading and entering by the group changes nothing in the folder, so 0750 is still
        // accepted.
        QTest::newRow("the user's folder, group may read and enter")
            << true << 0750 << true << true;
        QTest::newRow("another user's folder, writable by all") << false << 0777 << true << false;
        QTest::newRow("root's folder, as root") << false << 0755 << false << false;
        // Root gets "no" for its own folder as well as for a user's folder with every permission
        // set.
        QTest::newRow("a user's folder, as root") << true << 0777 << false << false;
    }
    void ownFolder() {
        QFETCH(bool, ownedByUser);
        QFETCH(int, mode);
        QFETCH(bool, asUser);
        QFETCH(bool, own);
        // Only root can give the folder away with chown and let the child become another user.
        if (::geteuid() != 0)
            QSKIP("giving a folder to another user needs root");
        constexpr uid_t Nobody = 65534;
        constexpr gid_t NoGroup = 65534;
        QTemporaryDir base;
        QVERIFY(base.isValid());
        // A temporary folder is open to its owner alone. Without this the child, once an ordinary
        // user, could not reach the folder inside it.
        QVERIFY(::chmod(QFile::encodeName(base.path()).constData(), 0755) == 0);
        const QByteArray dir = QFile::encodeName(base.filePath(QStringLiteral("app")));
        QVERIFY(::mkdir(dir.constData(), 0700) == 0);
        QVERIFY(::chown(dir.constData(), ownedByUser ? Nobody : 0, ownedByUser ? NoGroup : 0) == 0);
        // Set separately, after the change of owner, because the mode given to mkdir is cut down
        // by the umask.
        QVERIFY(::chmod(dir.constData(), mode_t(mode)) == 0);
        // Giving up root cannot be undone within a process, so a child does it and the test itself
        // goes on as root.
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // The order is needed: after setuid the process has no right left to change its
            // groups. The extra groups are dropped too, as one of them could still grant access.
            if (asUser &&
                (::setgroups(0, nullptr) != 0 || ::setgid(NoGroup) != 0 || ::setuid(Nobody) != 0))
                ::_exit(2);
            ::_exit(IsOwnFolder(QFile::decodeName(dir)) ? 1 : 0);
        }
        // The child answers through its exit code: 1 for own, 0 for not own, 2 when it could not
        // change its user. It leaves by _exit, so it does not run the parent's cleanup, such as
        // removing the temporary folder.
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QVERIFY2(WEXITSTATUS(status) != 2, "cannot become an ordinary user");
        QCOMPARE(WEXITSTATUS(status) == 1, own);
    }

    // The system's package tree: /usr below its top, links followed, /usr/local left to the
    // administrator; a folder that merely has such a name elsewhere is not in it.
    void packageFolder_data() {
        QTest::addColumn<QString>("dir"); // "@" stands for a scratch folder
        QTest::addColumn<bool>("package");
        QTest::newRow("a package's folder") << "/usr/lib" << true;
        QTest::newRow("shared data") << "/usr/share" << true;
        QTest::newRow("the tree's top") << "/usr" << false;
        QTest::newRow("the administrator's own") << "/usr/local" << false;
        QTest::newRow("below the administrator's own") << "/usr/local/lib" << false;
        // The path would lie inside the tree, but a folder that does not exist is no package
        // folder.
        QTest::newRow("missing folder") << "/usr/lib/no-such-folder-here" << false;
        QTest::newRow("a scratch folder") << "@" << false;
        // The test makes this folder, so it is refused for where it lies and not for being
        // missing.
        QTest::newRow("a scratch folder named like one") << "@/usr/lib" << false;
        QTest::newRow("a link into the tree") << "@/link" << true;
        // The path begins like a package folder but leads to /tmp, so comparing its beginning as
        // text would give the wrong answer.
        QTest::newRow("dot dot out of the tree") << "/usr/lib/../../tmp" << false;
    }
    void packageFolder() {
        QFETCH(QString, dir);
        QFETCH(bool, package);
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        QVERIFY(QDir().mkpath(scratch.filePath(QStringLiteral("usr/lib"))));
        // The link lies outside the tree and points into it, so the answer depends on where the
        // path really leads.
        QVERIFY(QFile::link(QStringLiteral("/usr/lib"), scratch.filePath(QStringLiteral("link"))));
        dir.replace(u'@', scratch.path());
        QCOMPARE(IsPackageFolder(dir), package);
    }

    // A real launcher (GLib's, as GNOME's autostart uses) starts exactly the file, in Path.
    void launcherStartsExactlyTheFile_data() {
        QTest::addColumn<QString>("dirName");
        QTest::newRow("blanks") << QStringLiteral("my  app ");
        QTest::newRow("quotes") << QStringLiteral("say \"hi\" it's");
        QTest::newRow("dollar") << QStringLiteral("$HOME${PATH}$(id)");
        QTest::newRow("backslash") << QStringLiteral("back\\slash\\\\ \\\"");
        QTest::newRow("backtick") << QStringLiteral("`touch pwned`");
        QTest::newRow("shell") << QStringLiteral("a;b|c&d>e<f*g?h#i~j(k)");
        QTest::newRow("chinese") << QString::fromUtf8("\xe5\xad\xa6\xe4\xb9\xa0 \xe7\xbd\x91");
        // GLib looks the program up before it expands "%%", so it may refuse such an entry;
        // what it must never do is start anything else.
        QTest::newRow("percent") << QStringLiteral("100% %u");
    }
    void launcherStartsExactlyTheFile() {
        QFETCH(QString, dirName);
        const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
        if (gio.isEmpty())
            QSKIP("no gio launcher on this machine");
        const QString dir = FTemp.path() + QStringLiteral("/launch/") + dirName;
        QVERIFY(QDir().mkpath(dir));
        // The file name has a blank of its own, so every row tests one, whatever its folder is
        // called.
        const QString target = dir + QStringLiteral("/run me");
        // One marker for each row, so a marker left by an earlier row cannot pass for this one's.
        const QString marker =
            FTemp.filePath(QStringLiteral("marker-%1").arg(QTest::currentDataTag()));
        QFile script(target);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The script records the path it was started by, the number of its arguments and its
        // working folder, one to a line.
        script.write(
            "#!/bin/sh\nprintf '%s\\n%s\\n%s\\n' \"$0\" \"$#\" \"$(pwd)\" > \"$VOSTREL_MARKER\"\n");
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(CreateStartupShortcut(target, dir + u'/', QStringLiteral("vostrel")));

        QProcess launcher;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The marker's path travels in the environment, so the entry needs no argument and the
        // count can be checked against 0.
        env.insert(QStringLiteral("VOSTREL_MARKER"), marker);
        launcher.setProcessEnvironment(env);
        // A command run from here by mistake, such as the touch in the backtick row, would leave
        // its file where the checks look for it.
        launcher.setWorkingDirectory(FTemp.path());
        launcher.start(gio, {QStringLiteral("launch"),
                             FConfig + QStringLiteral("/autostart/vostrel.desktop")});
        QVERIFY(launcher.waitForFinished(20000));
        const bool percent = dirName.contains(u'%');
        // A refusal is accepted for names with a percent sign. The short wait gives anything
        // started by mistake time to leave its marker before the test checks that there is none.
        if (percent && launcher.exitCode() != 0) {
            QTest::qWait(300);
            QVERIFY(!QFileInfo::exists(marker));
            QVERIFY(!QFileInfo::exists(FTemp.filePath(QStringLiteral("pwned"))));
            return;
        }
        QCOMPARE(launcher.exitCode(), 0);
        // Returns an empty array while the marker does not exist yet, so it can be asked again and
        // again.
        auto written = [&marker] {
            QFile out(marker);
            return out.open(QIODevice::ReadOnly) ? out.readAll() : QByteArray();
        };
        // The launcher can end before the script has written its lines, so the marker is polled
        // for up to ten seconds until all three are there. Splitting by line works because no row
        // here has a newline in its name, unlike the rows of entryStartsExactlyThePath.
        QTRY_VERIFY_WITH_TIMEOUT(written().count('\n') >= 3, 10000);
        const QStringList lines = QString::fromUtf8(written()).split(u'\n');
        QCOMPARE(lines.value(0), target);
        QCOMPARE(lines.value(1), QStringLiteral("0")); // no arguments
        QCOMPARE(lines.value(2), dir);                 // started in Path
        QVERIFY(!QFileInfo::exists(FTemp.filePath(QStringLiteral("pwned"))));
    }

    void entryNaming_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        QTest::newRow("plain") << QStringLiteral("client") << QStringLiteral("client.desktop");
        QTest::newRow("has it") << QStringLiteral("client.desktop")
                                << QStringLiteral("client.desktop");
        // The ending is compared with its case, so capitals do not count as having it and it is
        // added once more.
        QTest::newRow("capitals") << QStringLiteral("client.DESKTOP")
                                  << QStringLiteral("client.DESKTOP.desktop");
        QTest::newRow("exe") << QStringLiteral("client.exe")
                             << QStringLiteral("client.exe.desktop");
    }
    void entryNaming() {
        QFETCH(QString, name);
        QFETCH(QString, file);
        QCOMPARE(StartupEntryFileName(name), file);
        QVERIFY(!StartupShortcutExists(name));
        QVERIFY(CreateStartupShortcut(QStringLiteral("/opt/x/client"), QStringLiteral("/opt/x/"),
                                      name));
        QVERIFY(QFileInfo::exists(FConfig + QStringLiteral("/autostart/") + file));
        // Just one file is listed in the folder: the entry did not also appear under another name.
        QCOMPARE(QDir(FConfig + QStringLiteral("/autostart")).entryList(QDir::Files).size(), 1);
        QVERIFY(StartupShortcutExists(name));
    }

    // An entry that is there already may be the user's own, so creating has to fail and leave its
    // bytes as they were, even though it starts something else.
    void existingEntryIsNeverReplaced() {
        const QString folder = FConfig + QStringLiteral("/autostart");
        QVERIFY(QDir().mkpath(folder));
        const QByteArray other = "[Desktop Entry]\nType=Application\nExec=/elsewhere/other\n";
        QFile file(folder + QStringLiteral("/vostrel.desktop"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(other);
        file.close();
        QVERIFY(!CreateStartupShortcut(QStringLiteral("/opt/v/vostrel"), QStringLiteral("/opt/v/"),
                                       QStringLiteral("vostrel")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), other);
    }

    void danglingLinkCountsAsAnEntry() {
        const QString folder = FConfig + QStringLiteral("/autostart");
        QVERIFY(QDir().mkpath(folder));
        // The target is missing, so a check that follows links would report the name as free.
        QVERIFY(QFile::link(FTemp.filePath(QStringLiteral("nowhere")),
                            folder + QStringLiteral("/vostrel.desktop")));
        QVERIFY(StartupShortcutExists(QStringLiteral("vostrel")));
        QVERIFY(!CreateStartupShortcut(QStringLiteral("/opt/v/vostrel"), QStringLiteral("/opt/v/"),
                                       QStringLiteral("vostrel")));
        // Opening the entry for writing through the link would have created this file.
        QVERIFY(!QFileInfo::exists(FTemp.filePath(QStringLiteral("nowhere"))));
    }

    void deleteEntry() {
        // Deleting what is not there is reported as false, both before the entry is made and after
        // it has gone.
        QVERIFY(!DeleteStartupShortcut(QStringLiteral("vostrel")));
        QVERIFY(CreateStartupShortcut(QStringLiteral("/opt/v/vostrel"), QStringLiteral("/opt/v/"),
                                      QStringLiteral("vostrel")));
        // The name with its extension means the same entry as the one without.
        QVERIFY(DeleteStartupShortcut(QStringLiteral("vostrel.desktop")));
        QVERIFY(!StartupShortcutExists(QStringLiteral("vostrel")));
        QVERIFY(!DeleteStartupShortcut(QStringLiteral("vostrel")));
    }

    // --- what the entry starts, and its renewal ---

private:
    // An entry written by hand or by another program: comments, a name of its own, keys we do
    // not write, and an action group with an Exec of its own.
    static QByteArray ForeignEntry(const QString& exec) {
        // The action group comes last and names a missing program. Code that took the last Exec of
        // the whole file would therefore judge or rewrite the wrong line.
        return "# kept by hand\n[Desktop Entry]\nType=Application\nName=\xe6\x88\x91\xe7\x9a\x84"
               " Vostrel\nExec=" +
               exec.toUtf8() +
               "\nX-GNOME-Autostart-Delay=5\n\n[Desktop Action other]\nExec=/gone/other\n";
    }

    // Writes the entry straight into this row's autostart folder, over any that is there, and
    // returns its path, or an empty string if a step failed. The file is closed on return, so
    // callers find the full text on disk.
    QString WriteEntry(const QByteArray& text) {
        const QString folder = FConfig + QStringLiteral("/autostart");
        if (!QDir().mkpath(folder))
            return {};
        QFile file(folder + QStringLiteral("/vostrel.desktop"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(text) != text.size())
            return {};
        return file.fileName();
    }

    // A copy of this test program (which carries the version note, as every copy of the client
    // does) in a folder of its own.
    QString CopyOfThisProgram(const QString& folder) {
        const QString dir = FTemp.filePath(folder);
        QDir().mkpath(dir);
        const QString copy = dir + QStringLiteral("/vostrel");
        // QFile::copy does not overwrite, so a copy left by an earlier row has to go first.
        QFile::remove(copy);
        if (!QFile::copy(QCoreApplication::applicationFilePath(), copy))
            return {};
        // The copy must be executable, since it plays the part of an installed program.
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return copy;
    }
    // A file that cannot be opened reads as empty, so callers compare the content with what they
    // expect and need no separate check.
    static QByteArray ReadAll(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void entryTargetIsTold_data() {
        QTest::addColumn<QString>("started"); // "self", "link", "copy", "plain", or a path
        QTest::addColumn<bool>("quoted");
        QTest::addColumn<int>("target");
        // The columns hold plain ints, so the enum values are converted here and the result is
        // converted in the same way before it is compared.
        const int self = int(TStartupEntryTarget::etThisProgram);
        const int missing = int(TStartupEntryTarget::etMissingProgram);
        const int copy = int(TStartupEntryTarget::etOtherCopy);
        const int other = int(TStartupEntryTarget::etOtherProgram);
        QTest::newRow("this program") << QStringLiteral("self") << true << self;
        QTest::newRow("this program, unquoted") << QStringLiteral("self") << false << self;
        // The link has another path but leads to the same file, so paths have to be resolved
        // before they are compared.
        QTest::newRow("a link to it") << QStringLiteral("link") << true << self;
        QTest::newRow("gone") << QStringLiteral("/gone/lib/vostrel/vostrel") << true << missing;
        QTest::newRow("gone, blanks") << QStringLiteral("/gone/my app/vostrel") << true << missing;
        // A bare name has no folder and is looked up on PATH. Not being found there counts as
        // missing, just like a full path that is gone.
        QTest::newRow("not on PATH") << QStringLiteral("no-such-program-here") << false << missing;
        // A second file with the same bytes as the first: content alone must not make it "this
        // program".
        QTest::newRow("another copy") << QStringLiteral("copy") << true << copy;
        QTest::newRow("another program") << QStringLiteral("plain") << true << other;
        QTest::newRow("a program on PATH") << QStringLiteral("sh") << false << other;
        // An entry without Exec counts as another program's and not as missing, which keeps it
        // from being renewed.
        QTest::newRow("no Exec") << QString() << false << other;
    }
    void entryTargetIsTold() {
        QFETCH(QString, started);
        QFETCH(bool, quoted);
        QFETCH(int, target);
        const QString self = CopyOfThisProgram(QStringLiteral("self"));
        QVERIFY(!self.isEmpty());
        // Asked before the entry is written, when this row's folder is still empty.
        QCOMPARE(StartupShortcutTarget(QStringLiteral("vostrel"), self),
                 TStartupEntryTarget::etNoEntry);
        QString program = started;
        if (started == QLatin1String("self")) {
            program = self;
        } else if (started == QLatin1String("link")) {
            program = FTemp.filePath(QStringLiteral("self-link"));
            QFile::remove(program);
            QVERIFY(QFile::link(self, program));
        } else if (started == QLatin1String("copy")) {
            program = CopyOfThisProgram(QStringLiteral("copy"));
        } else if (started == QLatin1String("plain")) {
            program = QStringLiteral(PLAIN_PROGRAM);
        }
        // The unquoted form puts the path or name in as it stands, as a person might write it,
        // while the quoted one goes through the program's own escaping.
        const QString exec = started.isEmpty() ? QString()
                             : quoted          ? DesktopExecValue(program)
                                               : program;
        QByteArray text = ForeignEntry(exec);
        // Removes the whole line, so the row tests a missing key and not an empty value.
        if (started.isEmpty())
            text.replace("Exec=\n", "");
        QVERIFY(!WriteEntry(text).isEmpty());
        QCOMPARE(int(StartupShortcutTarget(QStringLiteral("vostrel"), self)), target);
    }

    // The rule behind the rows: an entry whose program is gone is renewed in both modes, one that
    // starts another copy only if copies are asked for, and one that starts another program or
    // this one is left alone.
    void entryIsRepointedOnlyWhenItsProgramIsOurs_data() {
        QTest::addColumn<QString>("started");
        QTest::addColumn<bool>("copiesToo");
        QTest::addColumn<bool>("repointed");
        QTest::newRow("gone") << QStringLiteral("/gone/vostrel") << false << true;
        QTest::newRow("gone, copies too") << QStringLiteral("/gone/vostrel") << true << true;
        QTest::newRow("another copy") << QStringLiteral("copy") << false << false;
        QTest::newRow("another copy, copies too") << QStringLiteral("copy") << true << true;
        QTest::newRow("another program") << QStringLiteral("plain") << true << false;
        QTest::newRow("this program") << QStringLiteral("self") << true << false;
    }
    void entryIsRepointedOnlyWhenItsProgramIsOurs() {
        QFETCH(QString, started);
        QFETCH(bool, copiesToo);
        QFETCH(bool, repointed);
        // A blank and a dollar in the new folder: the rewritten entry must start exactly it.
        const QString self = CopyOfThisProgram(QStringLiteral("new $place"));
        QVERIFY(!self.isEmpty());
        const QString workDir = QFileInfo(self).absolutePath() + u'/';
        const QString program = started == QLatin1String("copy")
                                    ? CopyOfThisProgram(QStringLiteral("old"))
                                : started == QLatin1String("plain") ? QStringLiteral(PLAIN_PROGRAM)
                                : started == QLatin1String("self")  ? self
                                                                    : started;
        const QByteArray before = ForeignEntry(DesktopExecValue(program));
        const QString path = WriteEntry(before);
        QVERIFY(!path.isEmpty());
        // Takes all rights from the group and others, so the check at the end can tell whether
        // rewriting the entry opened it up.
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));

        QCOMPARE(RepointStartupShortcut(self, workDir, QStringLiteral("vostrel"),
                                        copiesToo ? TRepointWhen::rwMissingProgramOrOtherCopy
                                                  : TRepointWhen::rwMissingProgram),
                 repointed);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray after = file.readAll();
        if (!repointed) {
            // Compared byte for byte: an entry that is not renewed must not even be written out
            // again in another form.
            QCOMPARE(after, before);
            return;
        }
        // Exec, TryExec and Path name the program; every other line stays where it was.
        QByteArray expected = before;
        // The entry had no TryExec or Path, so both are expected right after the Exec line. The
        // replacement matches the old program's line as a whole and so leaves the Exec of the
        // action group alone.
        expected.replace("Exec=" + DesktopExecValue(program).toUtf8() + "\n",
                         "Exec=" + DesktopExecValue(self).toUtf8() +
                             "\nTryExec=" + DesktopStringValue(self).toUtf8() +
                             "\nPath=" + DesktopStringValue(workDir).toUtf8() + "\n");
        QCOMPARE(after, expected);
        QCOMPARE(StartupShortcutTarget(QStringLiteral("vostrel"), self),
                 TStartupEntryTarget::etThisProgram);
        // TryExec is a plain string value without quotes, although the same path is quoted in Exec
        // for its blank and dollar.
        QCOMPARE(ReadEntry(path).value(QStringLiteral("TryExec")), DesktopStringValue(self));
        QCOMPARE(file.permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    }

    // An Exec given twice: desktops run the last one, so that one is judged and renewed, and
    // the first stays as it was.
    void lastOfTwoExecsCounts_data() {
        QTest::addColumn<QString>("first"); // "plain": a program that is there
        QTest::addColumn<QString>("last");
        QTest::addColumn<int>("target");
        QTest::newRow("gone, then another program")
            << QStringLiteral("/gone/vostrel") << QStringLiteral("plain")
            << int(TStartupEntryTarget::etOtherProgram);
        QTest::newRow("another program, then gone")
            << QStringLiteral("plain") << QStringLiteral("/gone/vostrel")
            << int(TStartupEntryTarget::etMissingProgram);
    }
    void lastOfTwoExecsCounts() {
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(int, target);
        const auto program = [](const QString& p) {
            return p == QLatin1String("plain") ? QStringLiteral(PLAIN_PROGRAM) : p;
        };
        const QString self = CopyOfThisProgram(QStringLiteral("twice"));
        const QByteArray firstLine = "Exec=" + DesktopExecValue(program(first)).toUtf8();
        QByteArray before = ForeignEntry(DesktopExecValue(program(last)));
        // Puts the extra Exec after Type and so ahead of the one ForeignEntry wrote, which stays
        // the last of the main group.
        before.replace("Type=Application\n", "Type=Application\n" + firstLine + '\n');
        const QString path = WriteEntry(before);
        QVERIFY(!path.isEmpty());
        QCOMPARE(int(StartupShortcutTarget(QStringLiteral("vostrel"), self)), target);
        // Only missing programs are renewed in this mode, so the expected answer follows from the
        // target: true for the row that ends with the missing one, false for the other.
        const bool missing = target == int(TStartupEntryTarget::etMissingProgram);
        QCOMPARE(RepointStartupShortcut(self, QFileInfo(self).absolutePath(),
                                        QStringLiteral("vostrel"), TRepointWhen::rwMissingProgram),
                 missing);
        const QByteArray after = ReadAll(path);
        if (!missing) {
            QCOMPARE(after, before);
            return;
        }
        // The earlier Exec line is still there unchanged, so only the one that counts was
        // rewritten.
        QVERIFY(after.contains(firstLine + '\n'));
        QCOMPARE(StartupShortcutTarget(QStringLiteral("vostrel"), self),
                 TStartupEntryTarget::etThisProgram);
    }

    // The values of an entry that has them already are replaced in their lines.
    void repointReplacesValuesInPlace() {
        const QString self = CopyOfThisProgram(QStringLiteral("moved"));
        // Nothing exists at the old place, so the entry counts as one whose program is missing. It
        // was written by the program itself and has its own TryExec and Path.
        QVERIFY(CreateStartupShortcut(QStringLiteral("/old/place/vostrel"),
                                      QStringLiteral("/old/place/"), QStringLiteral("vostrel")));
        const QString path = FConfig + QStringLiteral("/autostart/vostrel.desktop");
        const QStringList before = QString::fromUtf8(ReadAll(path)).split(u'\n');
        QVERIFY(RepointStartupShortcut(self, QFileInfo(self).absolutePath() + u'/',
                                       QStringLiteral("vostrel"), TRepointWhen::rwMissingProgram));
        const QStringList after = QString::fromUtf8(ReadAll(path)).split(u'\n');
        // The same number of lines means that no key was added a second time beside the old one.
        QCOMPARE(after.size(), before.size());
        for (qsizetype i = 0; i < before.size(); ++i) {
            // For these three lines the value is meant to change, so only the key before the first
            // equals sign is compared. Every other line has to be the same.
            if (before[i].startsWith(QLatin1String("Exec=")) ||
                before[i].startsWith(QLatin1String("TryExec=")) ||
                before[i].startsWith(QLatin1String("Path=")))
                QCOMPARE(after[i].section(u'=', 0, 0), before[i].section(u'=', 0, 0));
            else
                QCOMPARE(after[i], before[i]);
        }
        QCOMPARE(StartupShortcutTarget(QStringLiteral("vostrel"), self),
                 TStartupEntryTarget::etThisProgram);
    }

    void createdEntryNamesItsProgramAsTryExec() {
        QVERIFY(CreateStartupShortcut(QStringLiteral("/opt/my app/vostrel"),
                                      QStringLiteral("/opt/my app/"), QStringLiteral("vostrel")));
        // The blank stands as it is, without quotes: TryExec holds a path, not a command line.
        QCOMPARE(ReadEntry(FConfig + QStringLiteral("/autostart/vostrel.desktop"))
                     .value(QStringLiteral("TryExec")),
                 QStringLiteral("/opt/my app/vostrel"));
    }

    void unrepresentablePathWritesNothing() {
        // The entry format has no escape for this control character, so creating must fail and
        // leave no entry. The literal is in two parts because the b would otherwise be read as
        // another hex digit.
        QVERIFY(!CreateStartupShortcut(QStringLiteral("/opt/a\x01"
                                                      "b/vostrel"),
                                       QStringLiteral("/opt/"), QStringLiteral("vostrel")));
        QVERIFY(!StartupShortcutExists(QStringLiteral("vostrel")));
    }

    void createShellLinkAppendsExtension() {
        // The folder "links" has not been made by this test, so the call has to create it as well.
        const QString link = FTemp.filePath(QStringLiteral("links/some"));
        QVERIFY(CreateShellLink(QStringLiteral("/usr/bin/true"), QStringLiteral("/"), link));
        QVERIFY(QFileInfo::exists(link + QStringLiteral(".desktop")));
        QVERIFY(!QFileInfo::exists(link));
    }

    // --- desktop ---

    void shellOpenHandsTheAddressToTheDesktop_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QUrl>("url");
        QTest::newRow("web") << QStringLiteral("http://www.example.invalid:8080/help/forget.aspx")
                             << QUrl(QStringLiteral(
                                    "http://www.example.invalid:8080/help/forget.aspx"));
        // A path must become a file address with its blank kept as part of the name, not an
        // address of the web kind.
        QTest::newRow("path") << QStringLiteral("/tmp/a b/c.txt")
                              << QUrl::fromLocalFile(QStringLiteral("/tmp/a b/c.txt"));
    }
    void shellOpenHandsTheAddressToTheDesktop() {
        QFETCH(QString, address);
        QFETCH(QUrl, url);
        // The handlers take both kinds of address, so the test opens no browser or file manager.
        // They call recordUrl by name on this object.
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "recordUrl");
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "recordUrl");
        FOpened.clear();
        ShellOpen(address);
        // Removed before the comparison, so a failure cannot leave handlers behind for later
        // tests.
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QCOMPARE(FOpened, QList<QUrl>{url});
    }

    void appDirEndsWithSeparator() {
        QVERIFY(GetAppDir().endsWith(u'/'));
        // The three parts fit together without a separator in between, which callers that append a
        // file name to the folder depend on.
        QCOMPARE(GetAppDir() + GetAppExeName(), GetAppExePath());
        QCOMPARE(GetAppExeName(), QStringLiteral("tst_shellutils"));
    }

    // --- text ---

    void wideToUtf8_data() {
        // Each 16-bit unit is encoded by itself. The rows sit on the limits where the length
        // changes: 0x7f takes one byte, 0x80 and 0x7ff two, 0x800 and 0xffff three.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QString() << QByteArray();
        QTest::newRow("ascii") << QStringLiteral("demo-1.~_") << QByteArray("demo-1.~_");
        // The NUL goes out as one zero byte and does not end the text, so the expected array needs
        // its length given.
        QTest::newRow("nul and 7f") << QString(QChar(0)) + QChar(0x7f) << QByteArray("\0\x7f", 2);
        QTest::newRow("two bytes low") << QString(QChar(0x80)) << QByteArray("\xc2\x80");
        QTest::newRow("two bytes high") << QString(QChar(0x7ff)) << QByteArray("\xdf\xbf");
        QTest::newRow("three bytes low") << QString(QChar(0x800)) << QByteArray("\xe0\xa0\x80");
        QTest::newRow("chinese") << QString::fromUtf8("\xe5\xbc\xa0\xe4\xb8\x89")
                                 << QByteArray("\xe5\xbc\xa0\xe4\xb8\x89");
        QTest::newRow("ffff") << QString(QChar(0xffff)) << QByteArray("\xef\xbf\xbf");
        // A surrogate pair goes out as two three-byte groups, not one four-byte sequence.
        QTest::newRow("surrogate pair")
            << QString::fromUtf8("\xf0\x9f\x98\x80") << QByteArray("\xed\xa0\xbd\xed\xb8\x80");
        // A surrogate without its partner is encoded like any other unit, where a standard UTF-8
        // encoder would put a replacement: 0xdc00 gives ED B0 80.
        QTest::newRow("lone surrogate") << QString(QChar(0xdc00)) << QByteArray("\xed\xb0\x80");
    }
    // Runs both overloads, the one for QString and the one for a UTF-16 view, on the same text, so
    // they cannot drift apart.
    void wideToUtf8() {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(WideToUtf8(text), bytes);
        const std::u16string wide = text.toStdU16String();
        QCOMPARE(QByteArray::fromStdString(WideToUtf8(std::u16string_view(wide))), bytes);
    }
};

// The full main is used here because QDesktopServices belongs to Qt's GUI module and needs the
// matching application object.
QTEST_MAIN(TestShellUtils)
#include "tst_shellutils.moc"
