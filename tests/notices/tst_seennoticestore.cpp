/*
 * Exercises TSeenNoticeStore, which records shown notices in an SQLite file, and TStoreErrorLog,
 * the text log beside it. A typical test opens a store in the temporary folder, calls
 * CreateMissingTables before it adds or asks for events, and then looks from outside: TConnection
 * and Rows read the table, TStatementTrace lists the SQL that ran, ReadAll and LogEntries read the
 * files. Stores often sit in a block of their own so that they are closed before the file is
 * inspected. init() and cleanup() run around each data row, so rows do not see each other's files
 * or code page.
 */
#include "notices/DataOrm.h"
#include "notices/StoreCollations.h"
#include "platform/core/TextCodec.h"

#include <QtTest>

#include <sqlite3.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Without a closing semicolon, because SQLite keeps the text in sqlite_master that way. The tests
// append one where they compare the statement that is run. Column order and spacing count, as the
// text is compared exactly.
const char* const kSchema = "CREATE TABLE SampleRecord(ID INTEGER PRIMARY KEY, Time TEXT COLLATE "
                            "ISO8601, Name TEXT COLLATE SYSTEMNOCASE, EventID TEXT COLLATE "
                            "SYSTEMNOCASE)";

// Paths and class names go to the tested code as UTF-8. Event IDs and user names do not: they are
// passed as bytes of the current ANSI code page.
std::string Utf8(const QString& s) {
    return s.toStdString();
}

// A connection of the test's own, beside the store's.
class TConnection {
public:
    explicit TConnection(const QString& fileName, bool collations = true) {
        // Without SQLITE_OPEN_CREATE a missing file stays missing, so the check cannot itself
        // produce the file it is looking for.
        sqlite3_open_v2(fileName.toUtf8().constData(), &FDB, SQLITE_OPEN_READWRITE, nullptr);
        // The table's columns name collations that SQLite does not know by itself. Reading the
        // schema or counting rows works without them, but a comparison or ORDER BY on such a
        // column fails until they are registered on this connection.
        if (collations)
            RegisterStoreCollations(FDB);
    }
    ~TConnection() { sqlite3_close(FDB); }
    sqlite3* DB() const { return FDB; }

private:
    sqlite3* FDB = nullptr;
};

// Every row of a query as texts; NULL shows as "<null>".
QList<QStringList> Rows(sqlite3* db, const char* sql) {
    QList<QStringList> rows;
    sqlite3_stmt* stmt = nullptr;
    // Only the first statement in sql is compiled. A statement that does not compile gives an
    // empty list, just like a query without rows; the warning tells the two apart.
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        qWarning() << "prepare failed:" << sqlite3_errmsg(db);
        return rows;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        QStringList row;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            // The pointer belongs to SQLite and lasts until the next step or finalize, so the text
            // is copied into a QString at once.
            const auto* text = sqlite3_column_text(stmt, i);
            row << (text ? QString::fromUtf8(reinterpret_cast<const char*>(text))
                         : QStringLiteral("<null>"));
        }
        rows << row;
    }
    // sqlite3_close refuses to close a connection that still has an unfinalized statement, so this
    // has to come before the owner of db is destroyed.
    sqlite3_finalize(stmt);
    return rows;
}

QString Scalar(sqlite3* db, const char* sql) {
    const auto rows = Rows(db, sql);
    return rows.isEmpty() ? QStringLiteral("<none>") : rows.first().value(0);
}

// Returns SQLite's result code and runs all statements in the string up to the first error, which
// the setup texts with two statements depend on.
int Exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// Records the text of every statement the connection runs.
struct TStatementTrace {
    explicit TStatementTrace(sqlite3* db) : FDB(db) {
        // SQLite keeps this as the callback's context, so the object must stay where it is and go
        // before the connection does. Declaring it after the store gives that order of
        // destruction. Statements run earlier, such as those of the store's constructor, are not
        // recorded.
        sqlite3_trace_v2(
            db, SQLITE_TRACE_STMT,
            [](unsigned, void* ctx, void* stmt, void*) {
                // sqlite3_sql returns the text as it was prepared, semicolon included if there was
                // one and with bound values not filled in.
                static_cast<TStatementTrace*>(ctx)->Statements
                    << QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
                return 0;
            },
            this);
    }
    // An empty mask switches tracing off, so a statement run while the store closes no longer
    // reaches this object.
    ~TStatementTrace() { sqlite3_trace_v2(FDB, 0, nullptr, nullptr); }
    sqlite3* FDB;
    QStringList Statements;
};

// A file that cannot be opened gives "<missing>", so in a comparison it differs from an empty one.
// The marker has no line feed, which makes LogEntries return an empty list for it.
QByteArray ReadAll(const QString& fileName) {
    QFile f(fileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The entries of a log: each begins with CR LF.
QList<QByteArray> LogEntries(const QString& fileName) {
    QList<QByteArray> entries = ReadAll(fileName).split('\n');
    QList<QByteArray> result;
    // Piece 0 is what stands before the first line feed and is no entry. CR LF A CR LF B splits
    // into CR, A CR and B; dropping the first and the trailing CR of the second leaves A and B.
    // This relies on entries having no line feeds inside, which logEntryFormat() checks.
    for (int i = 1; i < entries.size(); ++i)
        result << (entries[i].endsWith('\r') ? entries[i].chopped(1) : entries[i]);
    return result;
}

// Anchored at the start only: tests that cannot know the time of the entry check its form here and
// the rest with contains() or endsWith().
const QRegularExpression kEntryStart(QStringLiteral(
    "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d TSQLRestServerDB\\.EngineExecute: "));

} // namespace

class TestSeenNoticeStore : public QObject {
    Q_OBJECT

    QTemporaryDir FDir;
    // Rebuilt by init() and dropped by cleanup(). The stores that were given it are locals of the
    // test slot and are gone by then.
    std::unique_ptr<TSQLModel> FModel;

    QString Path(const QString& name) const { return FDir.filePath(name); }

private slots:
    void init() {
        // The code page is a process-wide setting and some tests switch it to CP1252, so it is put
        // back before every row.
        TTextCodec::SetAnsiCodePage("GBK");
        FModel = CreateStoreModel();
        QVERIFY(FDir.isValid());
    }
    void cleanup() {
        FModel.reset();
        // Takes files only, hidden ones included. A test that makes a folder has to remove it
        // itself, or it stays for the rows that follow.
        const auto entries = QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden);
        for (const auto& e : entries)
            QFile::remove(Path(e));
    }

    void model() {
        QCOMPARE(FModel->Root(), std::string("root"));
        QCOMPARE(FModel->Tables().size(), std::size_t(1));
        const TSQLRecordInfo& info = *FModel->Tables().front();
        QCOMPARE(info.ClassName(), std::string("TSQLSampleRecord"));
        QCOMPARE(info.TableName(), std::string("SampleRecord"));
        // Ties kSchema to the model, so the later tests can use the constant for what the store is
        // expected to create.
        QCOMPARE(info.CreateTableStatement(), std::string(kSchema) + ";");
    }

    void tableNameFromClassName_data() {
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("tableName");
        QTest::newRow("sample") << "TSQLSampleRecord"
                                << "SampleRecord";
        QTest::newRow("record prefix") << "TSQLRecordSample"
                                       << "Sample";
        // Taking off the longer prefix TSQLRecord would leave an empty name, so here only TSQL
        // goes. In TSQLRecordSample something remains, and the longer prefix is removed.
        QTest::newRow("record alone stays") << "TSQLRecord"
                                            << "Record";
        QTest::newRow("prefix case") << "tsqlrecordPeople"
                                     << "People";
        QTest::newRow("no prefix") << "TSample"
                                   << "TSample";
    }
    void tableNameFromClassName() {
        QFETCH(QString, className);
        QFETCH(QString, tableName);
        QCOMPARE(QString::fromStdString(TSQLRecordInfo::TableNameFromClassName(Utf8(className))),
                 tableName);
    }

    void changeFileExt_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no extension") << "/opt/app/client"
                                      << "/opt/app/client.dat";
        QTest::newRow("extension") << "/opt/app/client.exe"
                                   << "/opt/app/client.dat";
        // Only a dot after the last slash starts an extension. Cutting at the dot of app.v1 would
        // give /opt/app.dat, a file in another folder.
        QTest::newRow("dot in a folder") << "/opt/app.v1/client"
                                         << "/opt/app.v1/client.dat";
        QTest::newRow("last dot") << "/opt/a.b.c"
                                  << "/opt/a.b.dat";
    }
    void changeFileExt() {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(TSeenNoticeStore::ChangeFileExt(Utf8(path), ".dat")),
                 expected);
    }

    // First start: one table, no index, the schema text exactly, no rows, defaults untouched.
    void createdFresh() {
        // The name mixes Chinese with an accented letter while the code page is GBK, which shows
        // that the path is taken as UTF-8 and not as ANSI bytes.
        const QString file = Path(QString::fromUtf8("通知 é.dat"));
        QStringList statements;
        {
            TSeenNoticeStore store(*FModel, Utf8(file));
            TStatementTrace trace(store.DB());
            store.CreateMissingTables();
            // Copied out because both the trace and the store end with this block, and the store
            // must be closed before the file is examined.
            statements = trace.Statements;
        }
        QVERIFY(QFileInfo::exists(file));
        QCOMPARE(
            statements,
            QStringList({"SELECT name FROM sqlite_master WHERE type='table' AND name NOT "
                         "LIKE 'sqlite_%';",
                         "BEGIN TRANSACTION;", QString(kSchema) + ";", "COMMIT TRANSACTION;"}));
        // Opened without the collations: the queries below read the schema and count rows, and
        // neither compares a column that uses them.
        TConnection db(file, false);
        QCOMPARE(Rows(db.DB(), "SELECT type, name, tbl_name, sql FROM sqlite_master"),
                 QList<QStringList>(
                     {{"table", "SampleRecord", "SampleRecord", QString::fromUtf8(kSchema)}}));
        QCOMPARE(Scalar(db.DB(), "SELECT count(*) FROM SampleRecord"), QStringLiteral("0"));
        QCOMPARE(Scalar(db.DB(), "PRAGMA user_version"), QStringLiteral("0"));
        QCOMPARE(Scalar(db.DB(), "PRAGMA encoding"), QStringLiteral("UTF-8"));
        QCOMPARE(Scalar(db.DB(), "PRAGMA journal_mode"), QStringLiteral("delete"));
    }

    // A later start reads the tables and columns and writes nothing; what was recorded stays.
    void openedAgainUnchanged() {
        const QString file = Path("client.dat");
        {
            TSeenNoticeStore store(*FModel, Utf8(file));
            store.CreateMissingTables();
            QVERIFY(store.AddShownEvent("EV-1", "learner"));
        }
        // Taken after the first store has closed, so its insert is in the file. The same bytes
        // must be there after the second start and two look-ups.
        const QByteArray before = ReadAll(file);
        QStringList statements;
        {
            TSeenNoticeStore store(*FModel, Utf8(file));
            TStatementTrace trace(store.DB());
            store.CreateMissingTables();
            // Saved before the look-ups, whose own SQL would otherwise be in the list.
            statements = trace.Statements;
            QVERIFY(store.IsEventShown("EV-1"));
            QVERIFY(!store.IsEventShown("EV-2"));
        }
        // With no column missing there is not even an empty transaction, so a normal start needs
        // no write lock.
        QCOMPARE(statements,
                 QStringList({"SELECT name FROM sqlite_master WHERE type='table' AND name NOT "
                              "LIKE 'sqlite_%';",
                              "PRAGMA table_info(SampleRecord);"}));
        QCOMPARE(ReadAll(file), before);
        QVERIFY(!QFileInfo::exists(Path("client.log")));
    }

    void missingColumns_data() {
        QTest::addColumn<QString>("create");
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QString>("schema");
        QTest::newRow("Name") << "CREATE TABLE SampleRecord(ID INTEGER PRIMARY KEY, Time TEXT "
                                 "COLLATE ISO8601, EventID TEXT COLLATE SYSTEMNOCASE)"
                              << QStringList{"Name TEXT COLLATE SYSTEMNOCASE"}
                              << "CREATE TABLE SampleRecord(ID INTEGER PRIMARY KEY, Time TEXT "
                                 "COLLATE ISO8601, EventID TEXT COLLATE SYSTEMNOCASE, Name TEXT "
                                 "COLLATE SYSTEMNOCASE)";
        // Column and table names match without regard to case: TIME and eventid count as present
        // and only Name is added. Otherwise ALTER TABLE would fail on a duplicate column, since
        // SQLite ignores case in names too. The stored schema keeps the older spelling.
        QTest::newRow("names in other case")
            << "CREATE TABLE samplerecord(id INTEGER PRIMARY KEY, TIME TEXT, eventid TEXT)"
            << QStringList{"Name TEXT COLLATE SYSTEMNOCASE"}
            << "CREATE TABLE samplerecord(id INTEGER PRIMARY KEY, TIME TEXT, eventid TEXT, Name "
               "TEXT COLLATE SYSTEMNOCASE)";
        // SQLite writes each added column before the closing bracket of the stored text, so adding
        // three in model order ends in exactly the schema of a new file.
        QTest::newRow("all three")
            << "CREATE TABLE SampleRecord(ID INTEGER PRIMARY KEY)"
            << QStringList{"Time TEXT COLLATE ISO8601", "Name TEXT COLLATE SYSTEMNOCASE",
                           "EventID TEXT COLLATE SYSTEMNOCASE"}
            << QString(kSchema);
    }
    // Missing columns are added with their collations in one transaction; old rows get NULL.
    void missingColumns() {
        QFETCH(QString, create);
        QFETCH(QStringList, added);
        QFETCH(QString, schema);
        const QString file = Path("client.dat");
        {
            // TConnection does not create files, so the older store is made through a handle of
            // its own.
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open_v2(file.toUtf8().constData(), &db,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
                     SQLITE_OK);
            // Must come before CREATE TABLE, which SQLite rejects if a column names a collation
            // the connection does not know.
            RegisterStoreCollations(db);
            QCOMPARE(Exec(db, create.toUtf8().constData()), SQLITE_OK);
            // A row from before the upgrade; its NULL in the added column is checked further down.
            QCOMPARE(Exec(db, "INSERT INTO SampleRecord(ID) VALUES(7)"), SQLITE_OK);
            sqlite3_close(db);
        }
        QStringList statements;
        {
            TSeenNoticeStore store(*FModel, Utf8(file));
            TStatementTrace trace(store.DB());
            store.CreateMissingTables();
            statements = trace.Statements;
            // In CP1252 the byte C9 is É. Under GBK it would be the first half of a two-byte
            // character and swallow the l after it, so the name would not be the one looked for
            // below.
            TTextCodec::SetAnsiCodePage("CP1252");
            QVERIFY(store.AddShownEvent("ev", "\xC9lodie")); // Élodie
        }
        QStringList expected = {
            "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%';",
            "PRAGMA table_info(SampleRecord);", "BEGIN TRANSACTION;"};
        for (const auto& column : added)
            expected << "ALTER TABLE SampleRecord ADD COLUMN " + column;
        expected << "COMMIT TRANSACTION;";
        QCOMPARE(statements, expected);
        TConnection db(file);
        QCOMPARE(Rows(db.DB(), "SELECT sql FROM sqlite_master"), QList<QStringList>({{schema}}));
        QCOMPARE(Scalar(db.DB(), "SELECT Name IS NULL FROM SampleRecord WHERE ID=7"),
                 QStringLiteral("1"));
        // The added column compares through its collation.
        QCOMPARE(Scalar(db.DB(), "SELECT count(*) FROM SampleRecord WHERE Name='ELODIE'"),
                 QStringLiteral("1"));
    }

    // A statement that fails rolls everything back and reaches the caller.
    void failedCreationRollsBack_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("message");
        // The start-up query lists type 'table' only, so the view is not seen, the store goes on
        // to create the table and SQLite refuses the name.
        QTest::newRow("table name taken by a view")
            << "CREATE TABLE t(a); CREATE VIEW SampleRecord AS SELECT a FROM t;"
            << "view SampleRecord already exists";
        // An FTS5 table is listed as a table, so the store takes the way of missing columns, and
        // there SQLite refuses ALTER TABLE for a virtual table.
        QTest::newRow("added column fails")
            << "CREATE VIRTUAL TABLE SampleRecord USING fts5(Time, EventID);"
            << "virtual tables may not be altered";
    }
    void failedCreationRollsBack() {
        QFETCH(QString, setup);
        QFETCH(QString, message);
        const QString file = Path("client.dat");
        {
            sqlite3* db = nullptr;
            sqlite3_open_v2(file.toUtf8().constData(), &db,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
            QCOMPARE(Exec(db, setup.toUtf8().constData()), SQLITE_OK);
            sqlite3_close(db);
        }
        const QByteArray before = ReadAll(file);
        TSeenNoticeStore store(*FModel, Utf8(file));
        // The flag lets the checks after the try block run once the exception has been handled,
        // and it fails the test if none was thrown.
        bool thrown = false;
        try {
            store.CreateMissingTables();
        } catch (const EStoreError& e) {
            thrown = true;
            QVERIFY2(QString::fromUtf8(e.what()).contains(message), e.what());
        }
        QVERIFY(thrown);
        // Nonzero means that no transaction is open. Without the rollback the BEGIN of the failed
        // creation would still be in force and later work on this connection would fall into it.
        QVERIFY(sqlite3_get_autocommit(store.DB()));
        QCOMPARE(ReadAll(file), before);
    }

    void transactionOpenRefused() {
        TSeenNoticeStore store(*FModel, Utf8(Path("client.dat")));
        // Opened on the store's own connection, since the state of a transaction belongs to the
        // connection. SQLite does not nest BEGIN, so creation cannot start one of its own here and
        // reports that as an EStoreError.
        QCOMPARE(Exec(store.DB(), "BEGIN"), SQLITE_OK);
        try {
            store.CreateMissingTables();
            QFAIL("no error");
        } catch (const EStoreError& e) {
            QCOMPARE(QString::fromUtf8(e.what()),
                     QStringLiteral("CreateMissingTables: Transaction"));
        }
    }

    void openFailure_data() {
        QTest::addColumn<QString>("name");
        // Three ways for a path to be unusable: a plain file in place of a folder, a folder that
        // does not exist and is not created, and a folder in place of the file. All end in the
        // same error.
        QTest::newRow("folder is a file") << "plain/client.dat";
        QTest::newRow("missing folder") << "nosuch/client.dat";
        QTest::newRow("name is a folder") << "folder";
    }
    void openFailure() {
        QFETCH(QString, name);
        QVERIFY(QDir(FDir.path()).mkpath("folder"));
        QFile plain(Path("plain"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        try {
            // The constructor opens the file, so the error comes before any call to
            // CreateMissingTables.
            TSeenNoticeStore store(*FModel, Utf8(Path(name)));
            QFAIL("opened");
        } catch (const EStoreError& e) {
            QCOMPARE(QString::fromUtf8(e.what()),
                     QStringLiteral("Invalid SQlite3 database handle (14)"));
            // 14 is SQLITE_CANTOPEN; the caller gets it both as a number and inside the message.
            QCOMPARE(e.ErrorCode, 14);
        }
        // cleanup() removes files only, so the folder has to go here.
        QDir(Path("folder")).removeRecursively();
    }

    void lookUp_data() {
        QTest::addColumn<QString>("codePage");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QByteArray>("asked");
        QTest::addColumn<bool>("found");
        QTest::newRow("same") << "GBK" << QByteArray("ABC") << QByteArray("ABC") << true;
        QTest::newRow("ascii case") << "GBK" << QByteArray("ABC") << QByteArray("abc") << true;
        QTest::newRow("other") << "GBK" << QByteArray("ABC") << QByteArray("ABD") << false;
        QTest::newRow("prefix only") << "GBK" << QByteArray("ABC") << QByteArray("AB") << false;
        // Needs CP1252, where C9 is É. In GBK the bytes C9 56 form a single character and the V
        // would be lost, so ev-1 could not match.
        QTest::newRow("accent") << "CP1252" << QByteArray("\xC9V-1") << QByteArray("ev-1") << true;
        QTest::newRow("chinese") << "GBK" << QByteArray("\xcd\xa8\xd6\xaa") // 通知
                                 << QByteArray("\xcd\xa8\xd6\xaa") << true;
        // The stored ID has two characters and the one asked for is the first of them. As with AB
        // against ABC, the beginning of an ID is not a match.
        QTest::newRow("chinese differs")
            << "GBK" << QByteArray("\xcd\xa8\xd6\xaa") << QByteArray("\xcd\xa8") << false;
        // An empty ID is an ordinary value: it is found once it has been added, and asking for it
        // does not match other rows.
        QTest::newRow("empty") << "GBK" << QByteArray() << QByteArray() << true;
        QTest::newRow("empty is not any") << "GBK" << QByteArray("A") << QByteArray() << false;
    }
    void lookUp() {
        QFETCH(QString, codePage);
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, asked);
        QFETCH(bool, found);
        // Set before the store gets any text, because stored and asked are bytes in this code
        // page.
        TTextCodec::SetAnsiCodePage(Utf8(codePage));
        TSeenNoticeStore store(*FModel, Utf8(Path("client.dat")));
        store.CreateMissingTables();
        // Nothing is found in a new table, so the later hits can only come from the row added
        // next.
        QVERIFY(!store.IsEventShown(stored.toStdString()));
        QVERIFY(store.AddShownEvent(stored.toStdString(), ""));
        QVERIFY(store.IsEventShown(stored.toStdString()));
        QCOMPARE(store.IsEventShown(asked.toStdString()), found);
    }

    // Quotes, percent signs and semicolons reach the file unchanged and are found again.
    void textsRoundTrip_data() {
        QTest::addColumn<QByteArray>("id");
        QTest::newRow("single quote") << QByteArray("it's");
        QTest::newRow("doubled quote") << QByteArray("it''s");
        QTest::newRow("double quote") << QByteArray("say \"hi\"");
        QTest::newRow("percent") << QByteArray("100% %d %s %%");
        QTest::newRow("statement") << QByteArray("x'); DROP TABLE SampleRecord; --");
        QTest::newRow("like pattern") << QByteArray("A_%");
        QTest::newRow("question mark") << QByteArray("?1 :a @b");
    }
    void textsRoundTrip() {
        QFETCH(QByteArray, id);
        const QString file = Path("client.dat");
        {
            TSeenNoticeStore store(*FModel, Utf8(file));
            store.CreateMissingTables();
            QVERIFY(store.AddShownEvent(id.toStdString(), id.toStdString()));
            QVERIFY(store.IsEventShown(id.toStdString()));
            // If the stored A_% were used as a LIKE pattern, A_X would match it. It must not, so
            // IDs are compared as plain text.
            QVERIFY(!store.IsEventShown("A_X"));
        }
        TConnection db(file);
        QCOMPARE(Rows(db.DB(), "SELECT Name, EventID FROM SampleRecord"),
                 QList<QStringList>({{QString::fromUtf8(id), QString::fromUtf8(id)}}));
        // The table is still there and nothing was added beside it, so the row with DROP TABLE in
        // its ID was stored and not run.
        QCOMPARE(Scalar(db.DB(), "SELECT count(*) FROM sqlite_master"), QStringLiteral("1"));
    }

    // The row: the engine's ID from 1 up, the time text, UTF-8 texts, empty texts not NULL.
    void rowValues_data() {
        QTest::addColumn<QDateTime>("at");
        QTest::addColumn<QString>("time");
        QTest::newRow("seconds truncated")
            << QDateTime(QDate(2010, 9, 17), QTime(14, 5, 9, 999)) << "2010-09-17T14:05:09";
        // Exactly midnight is written as the date alone. The next row is half a second later: its
        // seconds also read 00:00:00, yet the time part stays, so the choice is made before the
        // milliseconds are cut off.
        QTest::newRow("midnight") << QDateTime(QDate(2010, 9, 17), QTime(0, 0)) << "2010-09-17";
        QTest::newRow("just after midnight")
            << QDateTime(QDate(2010, 9, 17), QTime(0, 0, 0, 500)) << "2010-09-17T00:00:00";
        QTest::newRow("evening") << QDateTime(QDate(2026, 12, 20), QTime(23, 59, 59))
                                 << "2026-12-20T23:59:59";
    }
    void rowValues() {
        QFETCH(QDateTime, at);
        QFETCH(QString, time);
        const QString file = Path("client.dat");
        {
            TSeenNoticeStore store(*FModel, Utf8(file));
            store.CreateMissingTables();
            QVERIFY(store.AddShownEvent("\xcd\xa8\xd6\xaa", "", at));    // before any login
            QVERIFY(store.AddShownEvent("ABC", "\xd1\xa7\xc9\xfa", at)); // 学生
            // The same event a second time makes a row of its own. EventID is not unique, and
            // IsEventShown asks whether there is at least one row, whoever the user was.
            QVERIFY(store.AddShownEvent("ABC", "learner", at));
            QVERIFY(store.IsEventShown("abc"));
        }
        TConnection db(file);
        // typeof shows that the time is kept as text, and IS NULL that the empty name was stored
        // as an empty text.
        QCOMPARE(Rows(db.DB(), "SELECT ID, Time, Name, Name IS NULL, EventID, typeof(Time) "
                               "FROM SampleRecord ORDER BY ID"),
                 QList<QStringList>({{"1", time, "", "0", QString::fromUtf8("通知"), "text"},
                                     {"2", time, QString::fromUtf8("学生"), "0", "ABC", "text"},
                                     {"3", time, "learner", "0", "ABC", "text"}}));
    }

    // The time column orders through its collation, whatever the form of the texts.
    void timeColumnOrders() {
        const QString file = Path("client.dat");
        TSeenNoticeStore store(*FModel, Utf8(file));
        store.CreateMissingTables();
        // Added from latest to earliest, so that the order of the IDs cannot pass for the order of
        // the times.
        QVERIFY(store.AddShownEvent("C", "", QDateTime(QDate(2010, 9, 18), QTime(0, 0))));
        QVERIFY(store.AddShownEvent("B", "", QDateTime(QDate(2010, 9, 17), QTime(23, 0))));
        QVERIFY(store.AddShownEvent("A", "", QDateTime(QDate(2010, 9, 17), QTime(1, 0))));
        // Noon in the compact form without separators, inserted directly because AddShownEvent
        // writes the long form. The store's connection is used since it has the collations.
        QCOMPARE(Exec(store.DB(), "INSERT INTO SampleRecord(Time,EventID) "
                                  "VALUES('20100917T120000','AB')"),
                 SQLITE_OK);
        // Compared as bytes, the compact text would come last, because after 2010 it has a 0 where
        // the others have a hyphen, and 0 sorts higher: A,B,C,AB. By time, noon falls between
        // 01:00 and 23:00.
        QCOMPARE(Rows(store.DB(), "SELECT group_concat(EventID) FROM "
                                  "(SELECT EventID FROM SampleRecord ORDER BY Time)"),
                 QList<QStringList>({{"A,AB,B,C"}}));
    }

    // Another writer holds the file: the look-up still reads, the insert fails and is logged.
    void failedInsertIsLogged() {
        const QString file = Path("client.dat");
        TSeenNoticeStore store(*FModel, Utf8(file));
        store.CreateMissingTables();
        QVERIFY(store.AddShownEvent("OLD", "learner"));
        TConnection other(file);
        // Takes the write lock at once without changing anything. With a rollback journal others
        // may go on reading, but a second writer is told that the database is locked.
        QCOMPARE(Exec(other.DB(), "BEGIN IMMEDIATE"), SQLITE_OK);
        QVERIFY(store.IsEventShown("old"));
        // The failure comes back as false, not as an exception, and the reason goes to the log.
        QVERIFY(!store.AddShownEvent("it's 100%", "learner",
                                     QDateTime(QDate(2010, 9, 17), QTime(14, 5, 9))));
        QVERIFY(store.IsEventShown("OLD"));
        QCOMPARE(QString::fromStdString(store.ErrorLog().FileName()), Path("client.log"));
        const auto entries = LogEntries(Path("client.log"));
        QCOMPARE(entries.size(), 1);
        const QString entry = QString::fromUtf8(entries.first());
        QVERIFY2(kEntryStart.match(entry).hasMatch(), qPrintable(entry));
        // The logged SQL has its values filled in and the quote doubled, so it can be run as it
        // stands. Two spaces separate the message from the statement.
        QVERIFY2(entry.endsWith("TSQLRestServerDB.EngineExecute: database is locked  "
                                "INSERT INTO SampleRecord (Time,Name,EventID) VALUES "
                                "('2010-09-17T14:05:09','learner','it''s 100%');"),
                 qPrintable(entry));
        // LogEntries has already removed the line ends, so the leading CR LF is checked on the raw
        // bytes.
        QVERIFY(ReadAll(Path("client.log")).startsWith("\r\n"));
        QCOMPARE(Exec(other.DB(), "COMMIT"), SQLITE_OK);
        // Nothing stays open on the store's side; the next insert works.
        QVERIFY(store.AddShownEvent("NEW", "learner"));
        QCOMPARE(LogEntries(Path("client.log")).size(), 1);
    }

    // A file that cannot be written: look-ups work, inserts fail with one log entry each.
    void readOnlyFile() {
        const QString file = Path("client.dat");
        {
            TSeenNoticeStore store(*FModel, Utf8(file));
            store.CreateMissingTables();
            QVERIFY(store.AddShownEvent("OLD", "learner"));
        }
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup));
        bool immutable = false;
        // A user such as root can write despite the mode bits, and the test would then prove
        // nothing.
        if (::access(file.toUtf8().constData(), W_OK) == 0) {
            // Permissions do not bind this user: make the file immutable if the system lets us.
            const int fd = ::open(file.toUtf8().constData(), O_RDONLY);
            int flags = 0;
            // FS_IOC_SETFLAGS replaces the whole set of flags, so the present ones are read first
            // and one bit is added. It can fail for lack of privilege or of support in the file
            // system.
            if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags |= FS_IMMUTABLE_FL;
                immutable = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
            }
            if (fd >= 0)
                ::close(fd);
            if (!immutable) {
                // The restoring guard does not exist yet at this point, so the mode is put back by
                // hand before the skip leaves the function.
                QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
                QSKIP("cannot make a file read-only for this user");
            }
        }
        // The guard also runs when a failing check returns early. It has to act before cleanup(),
        // because an immutable file cannot be deleted.
        auto restore = qScopeGuard([&] {
            if (immutable) {
                const int fd = ::open(file.toUtf8().constData(), O_RDONLY);
                int flags = 0;
                if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                    // The flag is cleared before the permissions are set, since the mode of an
                    // immutable file cannot be changed.
                    flags &= ~FS_IMMUTABLE_FL;
                    ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
                }
                if (fd >= 0)
                    ::close(fd);
            }
            QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
        });
        const QByteArray before = ReadAll(file);
        {
            TSeenNoticeStore store(*FModel, Utf8(file));
            // Succeeds on a file that cannot be written, because with all columns present it only
            // reads. SQLite opens such a file for reading although read and write were asked for.
            store.CreateMissingTables();
            QVERIFY(store.IsEventShown("old"));
            QVERIFY(!store.AddShownEvent("NEW", "learner"));
            QVERIFY(!store.IsEventShown("NEW"));
        }
        QCOMPARE(ReadAll(file), before);
        const auto entries = LogEntries(Path("client.log"));
        // One entry for the one failed insert; the look-ups, including the one that finds nothing,
        // add none. The log can be written because the folder itself is not read-only.
        QCOMPARE(entries.size(), 1);
        const QString entry = QString::fromUtf8(entries.first());
        QVERIFY2(kEntryStart.match(entry).hasMatch(), qPrintable(entry));
        // The insert used the current time, so the text before and after the time value is checked
        // separately.
        QVERIFY2(entry.contains("EngineExecute: attempt to write a readonly database  INSERT INTO "
                                "SampleRecord (Time,Name,EventID) VALUES ('"),
                 qPrintable(entry));
        QVERIFY2(entry.endsWith("','learner','NEW');"), qPrintable(entry));
    }

    // Each control character becomes one space and none is dropped: the line feed after error plus
    // the two separating spaces give three, CR LF gives two, and the tab and byte 01 one each. So
    // an entry stays on one line. The 999 milliseconds are cut off, not rounded up.
    void logEntryFormat() {
        const QDateTime at(QDate(2010, 9, 17), QTime(14, 5, 9, 999));
        QCOMPARE(QByteArray::fromStdString(TStoreErrorLog::FormatEntry(
                     at, "disk I/O error\n", "INSERT INTO x VALUES ('a\r\nb\tc\x01');")),
                 QByteArray("\r\n2010-09-17 14:05:09 TSQLRestServerDB.EngineExecute: disk I/O "
                            "error   INSERT INTO x VALUES ('a  b c ');"));
    }

    void logRotation_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("oldBackup");
        QTest::addColumn<bool>("rotated");
        QTest::newRow("small") << 10 << false << false;
        // The limit applies to the size before appending and is itself still allowed: at 1048576
        // bytes the entry goes into the same file, which then exceeds the limit. One byte more and
        // the log is moved first.
        QTest::newRow("at the limit") << 1048576 << false << false;
        QTest::newRow("past the limit") << 1048577 << false << true;
        QTest::newRow("past the limit, older backup") << 1048577 << true << true;
    }
    void logRotation() {
        QFETCH(int, size);
        QFETCH(bool, oldBackup);
        QFETCH(bool, rotated);
        const QString log = Path("client.log");
        const QByteArray old(size, 'x');
        {
            // The file object closes at the end of this block, which flushes its buffer, so the
            // log sees the full size.
            QFile f(log);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(old);
        }
        if (oldBackup) {
            QFile f(log + ".bak");
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("older");
        }
        TStoreErrorLog errorLog(Utf8(log));
        const QDateTime at(QDate(2010, 9, 17), QTime(14, 5, 9));
        QVERIFY(errorLog.Append("disk full", "INSERT", at));
        const QByteArray entry = "\r\n2010-09-17 14:05:09 TSQLRestServerDB.EngineExecute: disk "
                                 "full  INSERT";
        if (rotated) {
            // The old contents move to the backup whole, replacing an older backup if there is
            // one, and the new log holds just the new entry.
            QCOMPARE(ReadAll(log + ".bak"), old);
            QCOMPARE(ReadAll(log), entry);
        } else {
            QCOMPARE(ReadAll(log), old + entry);
            QVERIFY(!QFileInfo::exists(log + ".bak"));
        }
    }

    // The store and its log hold user names: owner-only when created, whatever the umask, and
    // an older file loses the bits of group and others (never gaining any).
    void filesAreOwnerOnly_data() {
        QTest::addColumn<bool>("log");
        QTest::addColumn<int>("olderMode"); // 0: no file before
        QTest::addColumn<int>("olderSize");
        QTest::addColumn<int>("mode");
        QTest::newRow("new store") << false << 0 << 0 << 0600;
        QTest::newRow("older store readable by all") << false << 0644 << 0 << 0600;
        // Bits are only taken away: 0440 becomes 0400 and not 0600, just as 0644 and 0666 become
        // 0600 by losing what group and others had.
        QTest::newRow("older read-only store") << false << 0440 << 0 << 0400;
        QTest::newRow("new log") << true << 0 << 0 << 0600;
        QTest::newRow("older log readable by all") << true << 0666 << 10 << 0600;
        QTest::newRow("older log moved to its backup") << true << 0644 << 1048577 << 0600;
    }
    void filesAreOwnerOnly() {
        QFETCH(bool, log);
        QFETCH(int, olderMode);
        QFETCH(int, olderSize);
        QFETCH(int, mode);
        // With a mask of 0 the system removes no bits, so the mode seen is the one that the code
        // asked for. The mask belongs to the whole process, hence the guard that restores it on
        // every way out.
        const mode_t savedMask = ::umask(0);
        auto restoreMask = qScopeGuard([&] { ::umask(savedMask); });
        // Only the nine permission bits are compared. A missing file gives -1, which matches none
        // of the expected modes.
        auto modeOf = [](const QString& file) {
            struct stat st {};
            return ::stat(file.toUtf8().constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
        };
        const QString file = Path(log ? "client.log" : "client.dat");
        if (olderMode != 0) {
            if (log) {
                QFile f(file);
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write(QByteArray(olderSize, 'x'));
            } else {
                // Made by a real store, so that the later one opens a valid database; it closes at
                // the end of the block, before the mode is changed.
                TSeenNoticeStore older(*FModel, Utf8(file));
                older.CreateMissingTables();
            }
            QCOMPARE(::chmod(file.toUtf8().constData(), mode_t(olderMode)), 0);
        }
        auto restoreMode = qScopeGuard([&] { ::chmod(file.toUtf8().constData(), 0600); });
        if (log) {
            TStoreErrorLog errorLog(Utf8(file));
            QVERIFY(errorLog.Append("disk full", "INSERT"));
            QCOMPARE(modeOf(file), mode);
            // Only the row with 1048577 bytes is past the limit and has a backup. The backup is
            // the old file and must have lost its extra bits as well.
            if (olderSize > TStoreErrorLog::MaxSize)
                QCOMPARE(modeOf(file + ".bak"), mode);
            return;
        }
        TSeenNoticeStore store(*FModel, Utf8(file));
        store.CreateMissingTables();
        QCOMPARE(modeOf(file), mode);
        // The journal is checked for a new store only; one of the older files cannot even be
        // written.
        if (olderMode != 0)
            return;
        // The engine gives its journal the mode of the file.
        QCOMPARE(Exec(store.DB(), "BEGIN IMMEDIATE"), SQLITE_OK);
        // The first change in the transaction makes SQLite create the journal, which then exists
        // only until the transaction ends. Its mode therefore has to be read before the rollback.
        QCOMPARE(Exec(store.DB(), "INSERT INTO SampleRecord (EventID) VALUES ('X')"), SQLITE_OK);
        QCOMPARE(modeOf(file + "-journal"), 0600);
        QCOMPARE(Exec(store.DB(), "ROLLBACK"), SQLITE_OK);
    }

    // A missing file is created and a second entry is added after the first. A missing folder is
    // not created: Append then returns false and does not throw.
    void logCreatedWhenMissing() {
        TStoreErrorLog errorLog(Utf8(Path("new.log")));
        QVERIFY(errorLog.Append("a", "b"));
        QVERIFY(errorLog.Append("c", "d"));
        QCOMPARE(LogEntries(Path("new.log")).size(), 2);
        TStoreErrorLog nowhere(Utf8(Path("nosuch/new.log")));
        QVERIFY(!nowhere.Append("a", "b"));
    }
};

// No application object is created; the tested code and the file classes used here work without
// one.
QTEST_APPLESS_MAIN(TestSeenNoticeStore)
#include "tst_seennoticestore.moc"
