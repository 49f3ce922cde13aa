/*
 * Checks how a store's content travels between memory and an INI file: how the path is worked out,
 * how the file is read and replaced, and how an image held in the component can stand in for the
 * file. Most file tests link a store and a backend through TFixture, work in a temporary
 * directory, and compare exact bytes and permissions. Failure tests break the save in several ways
 * and check that the old file and the tree in memory survive. Further tests cover the handlers
 * that take over streaming, the packed form of the image, the stored properties, and the sizes of
 * buffered writes.
 */
#include "platform/core/ComponentStream.h"
#include "settings/rsIniData.h"
#include "settings/rsLZRWCompression.h"
#include "settings/rsStorage.h"

#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// Lets the enumeration travel through QVariant, which addColumn and QFETCH need for the fileDir
// column.
Q_DECLARE_METATYPE(TrsStreamFileDir)

namespace {

std::string ReadFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll().toStdString();
}

// Creates or overwrites the file; the bytes are flushed when the QFile goes out of scope, so
// callers can read or chmod the file at once.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Permission bits with the set-id and sticky bits, without the file type. It gives 0 when stat
// fails, so a missing file cannot pass for one with mode 0600.
unsigned Mode(const QString& path) {
    struct stat st {};
    if (::stat(path.toLocal8Bit().constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// A store linked to an INI backend on a file of a temporary directory.
struct TFixture {
    TrsStorage* Store = new TrsStorage();
    TrsIniData* Data = new TrsIniData();
    explicit TFixture(const QString& file) {
        // fdCustom takes the name as a path of its own, and the empty options switch off
        // doAutoName, which would otherwise put the program's name in place of the file's.
        Data->SetFileDir(fdCustom);
        Data->SetOptions({});
        Data->SetFileName(file.toStdString());
        Store->SetStorageData(Data);
    }
    ~TFixture() {
        // With no options set, closing does not save, so teardown cannot touch the file a test has
        // just checked.
        Store->SetOptions({});
        delete Store;
        delete Data;
    }
};

// Fixed directories make the expected paths independent of the machine and the user running the
// test.
TrsStreamPathContext Context() {
    TrsStreamPathContext c;
    c.ApplicationFileName = "/opt/app/bin/vostrel";
    c.WindowsDir = "/etc";
    c.UserProfileDir = "/home/u/.config";
    return c;
}

// Records the size of every write.
class TCounting : public TMemoryStream {
public:
    std::vector<int64_t> Sizes;
    int64_t Write(const void* b, int64_t n) override {
        Sizes.push_back(n);
        return TMemoryStream::Write(b, n);
    }
};

// Writes its pieces through the buffered output.
class TBufferUser : public TrsStreamData {
public:
    std::vector<std::string> Pieces;
    bool Format = false;
    void SaveToStream(TStream& Stream) override {
        // The buffer calls below take no stream argument, so the target has to be handed over
        // here, before the first of them.
        TrsStreamData::SaveToStream(Stream);
        BufferReset();
        if (Format) {
            BufferWriteFormat(9, "n=%d;%s", 42, "abcdefgh");
            BufferWriteLineBreak();
        }
        for (const std::string& p : Pieces)
            BufferWrite(p);
        // Writes out the part of the buffer that is not yet full; without it the last pieces would
        // be missing from the stream.
        BufferFlush();
    }
};

// Opens up two inherited steps so that a test can write to its own stream. Select must come first,
// because SaveToStream is not told which store to write.
class TIniExposed : public TrsIniData {
public:
    using TrsIniData::SaveToStream;
    void Select(TrsStorage* Store) { SelectStore(Store); }
};

} // namespace

class TestRsStreamData : public QObject {
    Q_OBJECT

private slots:
    void resolvePath_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<TrsStreamFileDir>("fileDir");
        QTest::addColumn<bool>("autoName");
        QTest::addColumn<QString>("defaultExt");
        QTest::addColumn<QString>("path");
        auto row = [](const char* name, const char* file, TrsStreamFileDir dir, bool autoName,
                      const char* ext, const char* path) {
            QTest::newRow(name) << QString(file) << dir << autoName << QString(ext)
                                << QString(path);
        };
        row("program's file", "config.ini", fdApplication, false, ".ini",
            "/opt/app/bin/config.ini");
        // The automatic name is the program's file name plus the default extension: "vostrel" and
        // ".ini".
        row("default options, empty name", "", fdApplication, true, ".ini",
            "/opt/app/bin/vostrel.ini");
        row("subdirectory with backslash", "sub\\config.ini", fdApplication, false, ".ini",
            "/opt/app/bin/sub/config.ini");
        row("subdirectory with slash", "sub/config.ini", fdApplication, false, ".ini",
            "/opt/app/bin/sub/config.ini");
        row("default extension added", "config", fdApplication, false, ".ini",
            "/opt/app/bin/config.ini");
        row("own extension kept", "settings.cfg", fdApplication, false, ".ini",
            "/opt/app/bin/settings.cfg");
        row("auto name keeps the given extension", "x.conf", fdApplication, true, ".ini",
            "/opt/app/bin/vostrel.conf");
        // Only the last part of the name is replaced; the directory in front of it stays.
        row("auto name under the given directory", "sub\\x.ini", fdApplication, true, ".ini",
            "/opt/app/bin/sub/vostrel.ini");
        // Under a fixed base directory an absolute name loses its own directory. The same name
        // with fdCustom, in the next row, is used whole.
        row("absolute name gives only its name", "/var/lib/x.ini", fdApplication, false, ".ini",
            "/opt/app/bin/x.ini");
        row("custom absolute", "/var/lib/x.ini", fdCustom, false, ".ini", "/var/lib/x.ini");
        row("custom relative", "sub/x.ini", fdCustom, false, ".ini", "sub/x.ini");
        row("custom bare name", "x.ini", fdCustom, false, ".ini", "x.ini");
        // Backslashes become slashes first, and then the missing extension is added.
        row("custom backslashes", "\\var\\lib\\x", fdCustom, false, ".ini", "/var/lib/x.ini");
        row("system directory", "x.ini", fdWindows, false, ".ini", "/etc/x.ini");
        row("user profile", "vostrel\\x.ini", fdUserProfile, false, ".ini",
            "/home/u/.config/vostrel/x.ini");
        row("no default extension", "", fdApplication, true, "", "/opt/app/bin/vostrel");
    }
    void resolvePath() {
        QFETCH(QString, fileName);
        QFETCH(TrsStreamFileDir, fileDir);
        QFETCH(bool, autoName);
        QFETCH(QString, defaultExt);
        QFETCH(QString, path);
        // Starts empty, so rows with autoName false really run without doAutoName.
        TrsStreamDataOptions options;
        if (autoName)
            options.Include(doAutoName);
        QCOMPARE(
            QString::fromStdString(TrsStreamData::ResolvePath(
                fileName.toStdString(), fileDir, options, defaultExt.toStdString(), Context())),
            path);
    }

    void unknownProfileGivesRelativePath() {
        TrsStreamPathContext c = Context();
        // Joining with an empty directory must not leave a leading slash, which would turn the
        // name into a path at the file system's root.
        c.UserProfileDir.clear();
        QCOMPARE(TrsStreamData::ResolvePath("x.ini", fdUserProfile, {}, ".ini", c),
                 std::string("x.ini"));
    }

    void programFileIsBesideTheExecutable() {
        // Whatever the current directory is.
        QTemporaryDir dir;
        QString old = QDir::currentPath();
        QDir::setCurrent(dir.path());
        TrsIniData data;
        data.SetOptions({});
        data.SetFileName("config.ini");
        QCOMPARE(QString::fromStdString(data.FilePath()),
                 QCoreApplication::applicationDirPath() + "/config.ini");
        // Untouched default properties: an automatic name in the application directory, which
        // gives the path of the test program with ".ini" added.
        TrsIniData byDefault;
        QCOMPARE(QString::fromStdString(byDefault.FilePath()),
                 QCoreApplication::applicationFilePath() + ".ini");
        // Leaves the temporary directory before it is deleted at the end of the test.
        QDir::setCurrent(old);
    }

    void userProfileDirectory() {
        TrsIniData data;
        data.SetFileDir(fdUserProfile);
        data.SetOptions({});
        data.SetFileName("vostrel\\x.ini");
        QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME"), oldHome = qgetenv("HOME");
        qputenv("XDG_CONFIG_HOME", "/cfg/home");
        // The property values do not change between the calls, so the two results show that
        // FilePath() looks at the environment each time.
        QCOMPARE(data.FilePath(), std::string("/cfg/home/vostrel/x.ini"));
        // A relative XDG_CONFIG_HOME is not valid and is ignored.
        qputenv("XDG_CONFIG_HOME", "relative");
        qputenv("HOME", "/home/someone");
        QCOMPARE(data.FilePath(), std::string("/home/someone/.config/vostrel/x.ini"));
        qputenv("XDG_CONFIG_HOME", oldConfig);
        qputenv("HOME", oldHome);
    }

    void designTimeFileNameAdjustsProperties() {
        TrsIniData data;
        data.SetFileName("/var/lib/x.ini");
        QVERIFY(data.Options().Contains(doAutoName)); // at run time the name is used unchanged
        QCOMPARE(data.FileDir(), fdApplication);
        data.SetDesigning(true);
        // At design time an absolute name switches the directory kind to fdCustom and turns the
        // automatic name off, so that the typed path is the one used.
        data.SetFileName("/var/lib/x.ini");
        QCOMPARE(data.FileDir(), fdCustom);
        QVERIFY(!data.Options().Contains(doAutoName));
        TrsIniData other;
        other.SetDesigning(true);
        // A name that ends in a separator has no file part, so the automatic name is still needed
        // and stays on.
        other.SetFileName("sub\\");
        QVERIFY(other.Options().Contains(doAutoName));
        QCOMPARE(other.FileDir(), fdApplication);
    }

    void saveAndLoad() {
        QTemporaryDir dir;
        QString file = dir.filePath("config.ini");
        {
            TFixture f(file);
            f.Store->WriteInteger("\\Width", 100);
            f.Store->WriteBoolean("\\a\\b\\On", true);
            f.Store->Save();
        }
        // The top section is written as "[]", lines end in CR LF, and a blank line closes each
        // section. Section "a" has no keys of its own and gets no heading.
        QCOMPARE(ReadFile(file), std::string("[]\r\nWidth=100\r\n\r\n[a\\b]\r\nOn=True\r\n\r\n"));
        QCOMPARE(Mode(file), 0600u);
        // A second store and backend, so the values below can only come from the file.
        TFixture g(file);
        g.Store->Load();
        QCOMPARE(g.Store->ReadString("\\Width", ""), std::string("100"));
        QVERIFY(g.Store->ReadBoolean("\\a\\b\\On", false));
    }

    void missingFileLoadsNothing() {
        QTemporaryDir dir;
        TFixture f(dir.filePath("none.ini"));
        f.Store->WriteInteger("\\keep", 1);
        f.Store->Load();
        // A missing file is not an error, and Load does not clear the tree: the key written before
        // is still there.
        QCOMPARE(f.Store->KeyCount(), 1);
    }

    void directoryInPlaceOfTheFile() {
        QTemporaryDir dir;
        QString file = dir.filePath("config.ini");
        QVERIFY(QDir(dir.path()).mkdir("config.ini"));
        // Makes the directory non-empty, so the last check can see that the failed save left its
        // content alone.
        WriteFile(file + "/x", "x");
        TFixture f(file);
        // Not a file: the load reads nothing ...
        f.Store->Load();
        QCOMPARE(f.Store->KeyCount(), 0);
        // ... and the save cannot replace it.
        f.Store->WriteInteger("\\k", 1);
        QVERIFY_THROWS_EXCEPTION(EFCreateError, f.Store->Save());
        QVERIFY(QFileInfo(file).isDir());
        QCOMPARE(ReadFile(file + "/x"), std::string("x"));
    }

    void unreadableFileRaises() {
        if (::geteuid() == 0)
            QSKIP("file permissions do not bind root");
        QTemporaryDir dir;
        QString file = dir.filePath("config.ini");
        WriteFile(file, "[]\r\nk=1\r\n");
        QVERIFY(::chmod(file.toLocal8Bit().constData(), 0) == 0);
        TFixture f(file);
        // A file that exists but cannot be opened raises, unlike a missing one, so a later save
        // cannot silently replace settings that were not read.
        QVERIFY_THROWS_EXCEPTION(EFOpenError, f.Store->Load());
        QCOMPARE(f.Store->RootSection(), std::string());
    }

    void existingFileGetsOwnerOnlyMode() {
        QTemporaryDir dir;
        QString file = dir.filePath("config.ini");
        WriteFile(file, "[]\r\nold=1\r\n");
        QVERIFY(::chmod(file.toLocal8Bit().constData(), 0644) == 0);
        TFixture f(file);
        f.Store->Load();
        f.Store->WriteInteger("\\new", 2);
        f.Store->Save();
        // Saving tightens the mode even when the existing file was readable by others.
        QCOMPARE(Mode(file), 0600u);
        // Keys come out sorted, so "new" stands before "old" although it was added later.
        QCOMPARE(ReadFile(file), std::string("[]\r\nnew=2\r\nold=1\r\n\r\n"));
        // Hidden files are counted too, so a temporary file left behind by the save would show.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    void failedSaveInReadOnlyDirectoryKeepsOldFile() {
        if (::geteuid() == 0)
            QSKIP("directory permissions do not bind root; see failedWriteKeepsOldFile");
        QTemporaryDir dir;
        QString file = dir.filePath("config.ini");
        WriteFile(file, "[]\r\nold=1\r\n\r\n");
        // The file itself stays writable; only creating entries in the directory is forbidden. The
        // save fails because it needs to create a new file there instead of overwriting the old
        // one in place.
        QVERIFY(::chmod(dir.path().toLocal8Bit().constData(), 0500) == 0);
        TFixture f(file);
        f.Store->WriteInteger("\\new", 2);
        QVERIFY_THROWS_EXCEPTION(EFCreateError, f.Store->Save());
        ::chmod(dir.path().toLocal8Bit().constData(), 0700);
        QCOMPARE(ReadFile(file), std::string("[]\r\nold=1\r\n\r\n"));
    }

    void failedWriteKeepsOldFile() {
        // A file size limit makes the write fail midway, for root too.
        QTemporaryDir dir;
        QString file = dir.filePath("config.ini");
        WriteFile(file, "[]\r\nold=1\r\n\r\n");
        TFixture f(file);
        // The text comes to 25786 bytes in the format of saveAndLoad, far above the limit of 4096
        // set below, so the write is sure to break off.
        for (int i = 0; i < 2000; ++i)
            f.Store->WriteInteger("\\key" + std::to_string(i), i);
        rlimit old{};
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &old) == 0);
        // The default action of SIGXFSZ ends the process; when it is ignored, the write fails with
        // an error that the save can report.
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        // Only the soft limit is lowered, so the old value can be set again without special
        // rights.
        small.rlim_cur = 4096;
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
        bool raised = false;
        // Caught by hand and not with the Qt macro, so that the limit and the signal handler are
        // restored before any check can leave the function.
        try {
            f.Store->Save();
        } catch (const EFCreateError&) {
            raised = true;
        }
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY(raised);
        QCOMPARE(ReadFile(file), std::string("[]\r\nold=1\r\n\r\n"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
        // The store holds its plain tree again after the failed save.
        QCOMPARE(f.Store->KeyCount(), 2000);
    }

    void missingDirectory() {
        QTemporaryDir dir;
        QString file = dir.filePath("sub/deeper/config.ini");
        TFixture f(file);
        f.Store->WriteInteger("\\k", 1);
        // Without doAutoCreateDir the save does not create directories; with it, both missing
        // levels are made.
        QVERIFY_THROWS_EXCEPTION(EFCreateError, f.Store->Save());
        f.Data->SetOptions({doAutoCreateDir});
        f.Store->Save();
        QCOMPARE(ReadFile(file), std::string("[]\r\nk=1\r\n\r\n"));
    }

    void savedThroughLinkKeepsTheLink() {
        QTemporaryDir dir;
        QString target = dir.filePath("real.ini");
        QString link = dir.filePath("config.ini");
        WriteFile(target, "[]\r\nold=1\r\n\r\n");
        QVERIFY(QFile::link(target, link));
        TFixture f(link);
        f.Store->WriteInteger("\\k", 1);
        f.Store->Save();
        // A plain rename onto the link would replace it with a regular file, so the save has to
        // write to the link's target.
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(ReadFile(target), std::string("[]\r\nk=1\r\n\r\n"));
    }

    void embeddedImageWithoutRealFile() {
        QTemporaryDir dir;
        QString image = dir.filePath("image.ini");
        WriteFile(image, "[]\r\nfrom=\"image\"\r\n");
        QString file = dir.filePath("config.ini");
        TFixture f(file);
        f.Data->SetInternalFileName(image.toStdString());
        QCOMPARE(f.Data->InternalFileLoad(), iflNone); // only a designer switches it
        // The image is used only while the real file is missing: the first load takes the image,
        // and after the save the same call reads the file.
        f.Data->SetInternalFileLoad(iflNoRealFile);
        f.Store->Load();
        QCOMPARE(f.Store->ReadString("\\from", ""), std::string("image"));
        f.Store->WriteString("\\from", "file");
        f.Store->Save();
        // Emptying the tree proves that the value read next comes from the load.
        f.Store->Clear();
        f.Store->Load();
        QCOMPARE(f.Store->ReadString("\\from", ""), std::string("file"));
        // The image itself never changes by a load.
        QCOMPARE(f.Data->InternalFile().ToString(), std::string("[]\r\nfrom=\"image\"\r\n"));
    }

    void embeddedImageAlways() {
        QTemporaryDir dir;
        QString file = dir.filePath("config.ini");
        WriteFile(file, "[]\r\nfrom=\"file\"\r\n");
        TFixture f(file);
        // 18 is the exact length of the text: 4 bytes for the heading line, 12 for the key with
        // its quoted value, and 2 for the line end.
        f.Data->InternalFile().WriteBuffer("[]\r\nfrom=\"image\"\r\n", 18);
        f.Data->SetInternalFileLoad(iflAlways);
        f.Store->Load();
        QCOMPARE(f.Store->ReadString("\\from", ""), std::string("image"));
        f.Store->WriteString("\\from", "saved");
        f.Store->Save();
        // The mode affects loading only; a save still goes to the file and not into the image.
        QCOMPARE(ReadFile(file), std::string("[]\r\nfrom=\"saved\"\r\n\r\n"));
    }

    void internalFileName() {
        QTemporaryDir dir;
        QString image = dir.filePath("image.ini");
        WriteFile(image, "abc");
        TrsIniData data;
        data.SetDesigning(true);
        data.SetInternalFileName(image.toStdString());
        QCOMPARE(data.InternalFile().ToString(), std::string("abc"));
        // While designing, naming an image switches the mode from iflNone to iflNoRealFile by
        // itself. At run time, as embeddedImageWithoutRealFile shows, it does not.
        QCOMPARE(data.InternalFileLoad(), iflNoRealFile);
        WriteFile(image, "changed");
        data.SetInternalFileName(image.toStdString()); // the same name does nothing
        QCOMPARE(data.InternalFile().ToString(), std::string("abc"));
        data.SetInternalFileName(dir.filePath("none").toStdString());
        QCOMPARE(data.InternalFile().ToString(), std::string());
        // A name that cannot be read clears the image, the name and the mode together, so no mode
        // is left pointing at an empty image.
        QCOMPARE(data.InternalFileName(), std::string());
        QCOMPARE(data.InternalFileLoad(), iflNone);
    }

    void loadEvent() {
        QTemporaryDir dir;
        QString file = dir.filePath("config.ini");
        WriteFile(file, "[]\r\nfrom=\"file\"\r\n");
        TFixture f(file);
        // The flag arrives as false, and a handler that leaves it so supplies the content itself;
        // the existing file is then not used.
        f.Data->OnLoadFromStream = [](TrsStreamData*, TMemoryStream& s, bool&) {
            s.WriteBuffer("[]\r\nfrom=\"handler\"\r\n", 21);
        };
        f.Store->Load();
        QCOMPARE(f.Store->ReadString("\\from", ""), std::string("handler"));
        f.Store->Clear();
        f.Data->OnLoadFromStream = [](TrsStreamData*, TMemoryStream&, bool& standard) {
            // Setting the flag hands the work back to the normal reading of the file.
            standard = true;
        };
        f.Store->Load();
        QCOMPARE(f.Store->ReadString("\\from", ""), std::string("file"));
    }

    void saveEvent() {
        QTemporaryDir dir;
        QString file = dir.filePath("config.ini");
        TFixture f(file);
        f.Store->WriteInteger("\\k", 1);
        std::string seen;
        f.Data->OnSaveToStream = [&](TrsStreamData*, TMemoryStream& s, bool&) {
            seen = s.ToString();
            // The handler gets the finished text with the position at the start, so it can read or
            // copy it straight away.
            QCOMPARE(s.Position(), int64_t(0));
        };
        f.Store->Save();
        QCOMPARE(seen, std::string("[]\r\nk=1\r\n\r\n"));
        // The handler left the flag false, so the save counts as handled and no file appears.
        QVERIFY(!QFile::exists(file));
        f.Data->OnSaveToStream = [](TrsStreamData*, TMemoryStream&, bool& standard) {
            standard = true;
        };
        f.Store->Save();
        QCOMPARE(ReadFile(file), std::string("[]\r\nk=1\r\n\r\n"));
    }

    void internalFileStoredForm() {
        TrsIniData data;
        QVERIFY(!data.InternalFileStored());
        // Longer than two chunks, so the test covers full chunks and a shorter last one.
        std::string image(70000, '\0');
        for (size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<char>((i * 7919) % 251);
        data.InternalFile().WriteBuffer(image.data(), static_cast<int64_t>(image.size()));
        QVERIFY(data.InternalFileStored());
        TMemoryStream stored;
        data.WriteInternalFile(stored);
        std::string bytes = stored.ToString();
        QCOMPARE(int(bytes[0]), 1);
        QCOMPARE(int(bytes[1]), 1);
        // The length is stored with the lowest byte first. The casts to uint8_t stop a negative
        // char from spreading its sign, and the top byte is widened before the shift so that it
        // cannot overflow an int.
        uint32_t length = uint8_t(bytes[2]) | uint8_t(bytes[3]) << 8 | uint8_t(bytes[4]) << 16 |
                          uint32_t(uint8_t(bytes[5])) << 24;
        // Six bytes come before the data: two single bytes and the four of the length, which
        // counts only what follows it.
        QCOMPARE(size_t(length), bytes.size() - 6);
        QCOMPARE(bytes.substr(6), LZRWCompress(image));
        // Three chunks: 32782, 32782 and 4436 input bytes.
        std::string packed = bytes.substr(6);
        size_t pos = 0;
        std::vector<size_t> inputs;
        // Each chunk is its own 4-byte length followed by that many packed bytes, so pos moves on
        // by 4 + n.
        while (pos + 4 <= packed.size()) {
            uint32_t n = uint8_t(packed[pos]) | uint8_t(packed[pos + 1]) << 8 |
                         uint8_t(packed[pos + 2]) << 16 | uint32_t(uint8_t(packed[pos + 3])) << 24;
            std::string out;
            QVERIFY(LZRWDecompressChunk(std::string_view(packed).substr(pos + 4, n), out));
            inputs.push_back(out.size());
            pos += 4 + n;
        }
        QCOMPARE(inputs, (std::vector<size_t>{32782, 32782, 4436}));

        TrsIniData other;
        stored.SetPosition(0);
        other.ReadInternalFile(stored);
        QCOMPARE(other.InternalFile().ToString(), image);
        QCOMPARE(other.InternalFile().Position(), int64_t(0));
        // With another component to compare against, an equal image need not be stored. After
        // Clear() the two differ, so even an empty image is stored.
        QVERIFY(!other.InternalFileStored(&data));
        other.InternalFile().Clear();
        QVERIFY(other.InternalFileStored(&data));
    }

    void damagedStoredForm() {
        TrsIniData data;
        data.InternalFile().WriteBuffer("hello hello hello", 17);
        TMemoryStream stored;
        data.WriteInternalFile(stored);
        std::string bytes = stored.ToString();
        // Cut short: the header or the data is incomplete.
        for (size_t cut : {size_t(0), size_t(3), size_t(6), bytes.size() - 1}) {
            TMemoryStream s(bytes.data(), static_cast<int64_t>(cut));
            TrsIniData other;
            QVERIFY_THROWS_EXCEPTION(EReadError, other.ReadInternalFile(s));
        }
        // A huge length field is refused before anything is allocated.
        std::string huge = bytes;
        // Index 5 is the top byte of the length, which now claims more than two thousand million
        // bytes.
        huge[5] = '\x7f';
        TMemoryStream h(huge.data(), static_cast<int64_t>(huge.size()));
        TrsIniData other;
        QVERIFY_THROWS_EXCEPTION(EReadError, other.ReadInternalFile(h));
        // A damaged chunk keeps what was decoded before it.
        std::string bad = bytes;
        // Index 10 is the first byte of the first chunk, after 6 header bytes and the chunk's own
        // 4-byte length. Nothing was decoded before it, so the result is empty and no error is
        // raised.
        bad[10] = '\x33';
        TMemoryStream b(bad.data(), static_cast<int64_t>(bad.size()));
        other.ReadInternalFile(b);
        QCOMPARE(other.InternalFile().ToString(), std::string());
    }

    void storedConfiguration() {
        TrsIniData data;
        std::vector<TPublishedValue> list;
        data.GetPublishedProperties(list);
        QStringList names;
        for (const TPublishedValue& v : list)
            names << QString::fromStdString(v.Name);
        // Defaults: no template and no image in the stored configuration.
        QVERIFY(!names.contains("Template"));
        QVERIFY(!names.contains("InternalFile"));
        QVERIFY(names.contains("FileName"));

        data.SetName("rsIniData1");
        data.SetFileName("config.ini");
        data.SetFileDir(fdUserProfile);
        data.SetOptions({doAutoCreateDir});
        data.SetInternalFileLoad(iflNoRealFile);
        data.SetTemplate({"; head", "%BODY%", "; foot"});
        data.SetCompactOptions({coHexStr});
        data.SetFixedDateTimeFormat(true);
        data.InternalFile().WriteBuffer("[]\r\nk=1\r\n", 9);
        TMemoryStream stream;
        // Each property above differs from its default, so the copy can only match if it was
        // really written and read back.
        WriteComponentStream(stream, data);
        stream.SetPosition(0);
        TrsIniData copy;
        ReadComponentStream(stream, &copy);
        QCOMPARE(copy.Name(), std::string("rsIniData1"));
        QCOMPARE(copy.FileName(), std::string("config.ini"));
        QCOMPARE(copy.FileDir(), fdUserProfile);
        QVERIFY(copy.Options() == TrsStreamDataOptions{doAutoCreateDir});
        QCOMPARE(copy.InternalFileLoad(), iflNoRealFile);
        QCOMPARE(copy.Template(), (std::vector<std::string>{"; head", "%BODY%", "; foot"}));
        QVERIFY(copy.CompactOptions().Contains(coHexStr));
        QVERIFY(copy.FixedDateTimeFormat());
        QCOMPARE(copy.InternalFile().ToString(), std::string("[]\r\nk=1\r\n"));

        // The image's property holds its stored form.
        list.clear();
        data.GetPublishedProperties(list);
        for (const TPublishedValue& v : list)
            if (v.Name == "InternalFile") {
                TMemoryStream expected;
                data.WriteInternalFile(expected);
                QCOMPARE(v.Value.ToString(), expected.ToString());
            }
        // Unknown names are refused by returning false. One unknown element is enough to refuse a
        // whole set, while spaces around known ones are accepted.
        QVERIFY(!data.SetPublishedProperty("FileDir", TVariant("fdNowhere")));
        QVERIFY(!data.SetPublishedProperty("Options", TVariant("[doAutoName,doMagic]")));
        QVERIFY(data.SetPublishedProperty("Options", TVariant("[ doAutoName , doAutoCreateDir ]")));
        QVERIFY(data.Options() == (TrsStreamDataOptions{doAutoName, doAutoCreateDir}));
        QVERIFY(data.SetPublishedProperty("Options", TVariant("[]")));
        QVERIFY(data.Options().Empty());
        // A cut image raises instead of returning false, because the same reader as in
        // damagedStoredForm handles it.
        QVERIFY_THROWS_EXCEPTION(
            EReadError, data.SetPublishedProperty("InternalFile", TVariant("\x01\x01\xff")));
    }

    void bufferedOutput() {
        TCounting out;
        TBufferUser data;
        // The sizes sit at the edges of the 4096-byte buffer: an exact fill from two pieces, one
        // piece of just that size, and one larger.
        data.Pieces = {std::string(4000, 'a'),
                       std::string(96, 'b'),
                       "c",
                       std::string(4096, 'd'),
                       "e",
                       std::string(5000, 'f'),
                       "g"};
        data.SaveToStream(out);
        // 4000 + 96 fill the buffer exactly; "c" flushes it; the 4096 piece flushes "c" and goes
        // straight through, as does the 5000 piece after flushing "e"; "g" is flushed at the end.
        QCOMPARE(out.Sizes, (std::vector<int64_t>{4096, 1, 4096, 1, 5000, 1}));
        std::string expected;
        for (const std::string& p : data.Pieces)
            expected += p;
        QCOMPARE(out.ToString(), expected);
    }

    void bufferedFormat() {
        TCounting out;
        TBufferUser data;
        data.Format = true;
        data.SaveToStream(out);
        // The first argument of BufferWriteFormat limits the result to 9 characters: "n=42;" takes
        // 5, leaving room for "abcd". The line break is written separately and is not cut.
        QCOMPARE(out.ToString(), std::string("n=42;abcd\r\n"));
    }

    void iniWriterUsesFewWrites() {
        TrsStorage store;
        TIniExposed data;
        store.SetStorageData(&data);
        for (int i = 0; i < 1000; ++i)
            store.WriteInteger("\\key" + std::to_string(i), i);
        TCounting out;
        // SaveToStream is called directly here, without the store's Save, so the store must be
        // selected by hand.
        data.Select(&store);
        data.SaveToStream(out);
        QVERIFY(out.Size() > 10000);
        // Rounds up to whole buffers: 11786 bytes in the format of saveAndLoad give (11786 + 4095)
        // / 4096 = 3 writes, two full ones and the rest.
        QCOMPARE(out.Sizes.size(), size_t((out.Size() + 4095) / 4096));
        // Both objects are locals and the backend is destroyed first, so the link is taken down
        // while both still exist.
        store.SetStorageData(nullptr);
    }
};

// Creates a QCoreApplication without a GUI; the path tests need it for the directory and name of
// the running program.
QTEST_GUILESS_MAIN(TestRsStreamData)
#include "tst_rsstreamdata.moc"
