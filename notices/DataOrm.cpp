/*
 * Keeps the record of shown notices in one SQLite file and builds its schema statements from the
 * record descriptions. The constructor opens the file and registers the collations that the column
 * declarations name. On a new file CreateMissingTables has to run next, since look-ups and inserts
 * can't be prepared without their table. IsEventShown and AddShownEvent convert ANSI texts to
 * UTF-8 and run on two statements, prepared on first use and kept until the destructor. Opening
 * and schema errors throw EStoreError; a failed look-up or insert is only reported through the
 * return value.
 */
#include "notices/DataOrm.h"

#include "notices/StoreCollations.h"
#include "platform/core/TextCodec.h"

#include <sqlite3.h>

#include <cstdio>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The store holds user names: its owner's only, as the settings file. The engine would create
// the file readable by all and gives its journal the file's mode, so the file is made here
// first; one made by an older version loses the bits of group and others. Failures are left
// to the engine's own open.
void PrepareOwnerOnlyFile(const std::string& fileName) {
#ifndef _WIN32
    // The mode counts only when the call creates the file; without O_TRUNC an existing store keeps
    // its content.
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    struct stat st {};
    // Only a regular file owned by the effective user is changed, and only if group or others have
    // a bit set: 0644 becomes 0600, 0755 becomes 0700.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 077) != 0)
        ::fchmod(fd, st.st_mode & 0700);
    ::close(fd);
#else
    (void)fileName;
#endif
}

bool StartsWithAscii(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           TTextCodec::SameTextAscii(text.substr(0, prefix.size()), prefix);
}

std::string ColumnText(sqlite3_stmt* stmt, int column) {
    const auto* text = sqlite3_column_text(stmt, column);
    // SQL NULL comes back as a null pointer, from which no std::string may be built.
    if (!text)
        return {};
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
}

// Binds a text as text, the empty one included: a null pointer would bind NULL.
int BindText(sqlite3_stmt* stmt, int index, const std::string& value) {
    // SQLITE_TRANSIENT makes the engine copy the bytes, so the binding doesn't depend on how long
    // value lives.
    return sqlite3_bind_text(stmt, index, value.empty() ? "" : value.data(), int(value.size()),
                             SQLITE_TRANSIENT);
}

} // namespace

// The table name is derived from FClassName, not from the parameter, which has been moved from by
// then. This relies on FClassName being declared before FTableName.
TSQLRecordInfo::TSQLRecordInfo(std::string className, std::vector<TSQLFieldInfo> fields)
    : FClassName(std::move(className)), FTableName(TableNameFromClassName(FClassName)),
      FFields(std::move(fields)) {}

std::string TSQLRecordInfo::TableNameFromClassName(std::string_view className) {
    std::string_view name = className;
    if (StartsWithAscii(name, "TSQL")) {
        name.remove_prefix(4);
        // The length test keeps the name from becoming empty: TSQLRecord gives Record, while
        // TSQLRecordNote gives Note.
        if (name.size() > 6 && StartsWithAscii(name, "Record"))
            name.remove_prefix(6);
    }
    return std::string(name);
}

std::string TSQLRecordInfo::CreateTableStatement() const {
    // INTEGER PRIMARY KEY makes ID an alias of SQLite's rowid, which is why Add can return the
    // last insert rowid as the record's ID.
    std::string sql = "CREATE TABLE " + FTableName + "(ID INTEGER PRIMARY KEY";
    for (const auto& field : FFields)
        sql += ", " + field.Name + " " + field.Declaration;
    sql += ");";
    return sql;
}

std::string TSQLRecordInfo::AddColumnStatement(const TSQLFieldInfo& field) const {
    return "ALTER TABLE " + FTableName + " ADD COLUMN " + field.Name + " " + field.Declaration;
}

const TSQLRecordInfo& TSQLSampleRecord::RecordInfo() {
    // The model stores the address of this object, so it has to be static. The field order is also
    // the order in which Add lists its values; change both together.
    static const TSQLRecordInfo info("TSQLSampleRecord",
                                     {{"Time", "TEXT COLLATE ISO8601"},
                                      {"Name", "TEXT COLLATE SYSTEMNOCASE"},
                                      {"EventID", "TEXT COLLATE SYSTEMNOCASE"}});
    return info;
}

std::unique_ptr<TSQLModel> CreateStoreModel() {
    return std::make_unique<TSQLModel>(
        std::vector<const TSQLRecordInfo*>{&TSQLSampleRecord::RecordInfo()}, "root");
}

std::string DateTimeToIso8601Text(const QDateTime& value) {
    const QDate date = value.date();
    const QTime time = value.time();
    char buffer[32];
    // Milliseconds count in this test though they are not written: 00:00:00.500 still gets the
    // long form, ending in T00:00:00.
    if (time.hour() == 0 && time.minute() == 0 && time.second() == 0 && time.msec() == 0) {
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", date.year(), date.month(),
                      date.day());
    } else {
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", date.year(),
                      date.month(), date.day(), time.hour(), time.minute(), time.second());
    }
    return buffer;
}

std::string QuotedSQLText(std::string_view text) {
    std::string quoted = "'";
    // O'Brien becomes 'O''Brien'. Add uses this for the logged statement only; what it executes
    // has bound values.
    for (char c : text) {
        quoted += c;
        if (c == '\'')
            quoted += '\'';
    }
    quoted += '\'';
    return quoted;
}

std::string TSeenNoticeStore::ChangeFileExt(std::string_view path, std::string_view ext) {
#ifdef _WIN32
    const std::size_t part = path.find_last_of("/\\:");
#else
    const std::size_t part = path.find_last_of('/');
#endif
    const std::size_t dot = path.find_last_of('.');
    std::string result(path);
    // A dot inside a folder name is no extension: with ".log", /opt/app.d/store becomes
    // /opt/app.d/store.log, and /opt/app.d/store.dat gives the same.
    if (dot != std::string_view::npos && (part == std::string_view::npos || dot > part))
        result.resize(dot);
    result += ext;
    return result;
}

TSeenNoticeStore::TSeenNoticeStore(const TSQLModel& model, const std::string& fileNameUtf8)
    : FModel(model), FFileName(fileNameUtf8), FErrorLog(ChangeFileExt(fileNameUtf8, ".log")) {
    // Has to come before the open, which would otherwise create the file with the engine's default
    // mode.
    PrepareOwnerOnlyFile(FFileName);
    const int rc = sqlite3_open_v2(FFileName.c_str(), &FDB,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and the destructor doesn't
        // run for a constructor that throws, so the handle is closed here.
        sqlite3_close(FDB);
        FDB = nullptr;
        throw EStoreError("Invalid SQlite3 database handle (" + std::to_string(rc) + ")", rc);
    }
    const int reg = RegisterStoreCollations(FDB);
    if (reg != SQLITE_OK) {
        // Copied before the close, because the message text belongs to the connection.
        const std::string message = sqlite3_errmsg(FDB);
        sqlite3_close(FDB);
        FDB = nullptr;
        throw EStoreError(message, reg);
    }
}

TSeenNoticeStore::~TSeenNoticeStore() {
    // Statements go before the connection: sqlite3_close refuses to close while one is still open.
    // Finalizing a null statement does nothing.
    sqlite3_finalize(FLookup);
    sqlite3_finalize(FInsert);
    sqlite3_close(FDB);
}

void TSeenNoticeStore::Exec(const std::string& sql) {
    char* error = nullptr;
    const int rc = sqlite3_exec(FDB, sql.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        // The engine allocates the error text, so it is copied into the message and then released
        // with sqlite3_free before the throw.
        std::string message = error ? error : sqlite3_errstr(rc);
        sqlite3_free(error);
        throw EStoreError(message + " (" + sql + ")", rc);
    }
}

std::vector<std::string> TSeenNoticeStore::QueryColumn(const std::string& sql, int column) {
    std::vector<std::string> values;
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(FDB, sql.c_str(), -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
            values.push_back(ColumnText(stmt, column));
    }
    // Read before the finalize, while the message still belongs to this query. A failed prepare
    // and a failed step both leave rc different from SQLITE_DONE and throw below.
    const std::string message = sqlite3_errmsg(FDB);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE)
        throw EStoreError(message + " (" + sql + ")", rc);
    return values;
}

void TSeenNoticeStore::CreateMissingTables() {
    // Autocommit is off while a transaction is open, and SQLite can't nest BEGIN; the COMMIT below
    // would also end the caller's transaction.
    if (!sqlite3_get_autocommit(FDB))
        throw EStoreError("CreateMissingTables: Transaction", SQLITE_MISUSE);
    bool begun = false;
    try {
        const std::vector<std::string> tables = QueryColumn(
            "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%';", 0);
        // Called before each schema change, but only the first call opens the transaction, so a
        // complete schema causes no write.
        auto begin = [&] {
            if (!begun) {
                Exec("BEGIN TRANSACTION;");
                begun = true;
            }
        };
        for (const TSQLRecordInfo* table : FModel.Tables()) {
            bool present = false;
            // Names are compared without ASCII case, as SQLite does; an exact comparison would try
            // to create a table that exists in another case.
            for (const auto& name : tables)
                present = present || TTextCodec::SameTextAscii(name, table->TableName());
            if (!present) {
                begin();
                Exec(table->CreateTableStatement());
                continue;
            }
            // Column 1 of the table_info answer is the column's name.
            const std::vector<std::string> columns =
                QueryColumn("PRAGMA table_info(" + table->TableName() + ");", 1);
            for (const auto& field : table->Fields()) {
                bool has = false;
                for (const auto& column : columns)
                    has = has || TTextCodec::SameTextAscii(column, field.Name);
                if (!has) {
                    begin();
                    Exec(table->AddColumnStatement(field));
                }
            }
        }
        if (begun) {
            Exec("COMMIT TRANSACTION;");
            // Cleared only after the commit succeeded; if COMMIT throws, the handler still rolls
            // back.
            begun = false;
        }
    } catch (...) {
        // Runs sqlite3_exec directly, because Exec could throw and replace the error being
        // reported.
        if (begun)
            sqlite3_exec(FDB, "ROLLBACK TRANSACTION;", nullptr, nullptr, nullptr);
        throw;
    }
}

bool TSeenNoticeStore::IsEventShown(const std::string& eventId) {
    const std::string id = TTextCodec::AnsiToUtf8(eventId);
    if (!FLookup) {
        // The comparison uses the collation declared for EventID, SYSTEMNOCASE, so identifiers
        // differing only in letter case match.
        const std::string sql = "SELECT ID FROM " + TSQLSampleRecord::RecordInfo().TableName() +
                                " WHERE EventID=? LIMIT 1;";
        if (sqlite3_prepare_v2(FDB, sql.c_str(), -1, &FLookup, nullptr) != SQLITE_OK) {
            sqlite3_finalize(FLookup);
            FLookup = nullptr;
            return false;
        }
    }
    bool found = false;
    if (BindText(FLookup, 1, id) == SQLITE_OK)
        found = sqlite3_step(FLookup) == SQLITE_ROW;
    // Without the reset a found row would leave the statement active and its read lock held, and
    // the next bind would fail.
    sqlite3_reset(FLookup);
    sqlite3_clear_bindings(FLookup);
    return found;
}

bool TSeenNoticeStore::AddShownEvent(const std::string& eventId, const std::string& userName) {
    return AddShownEvent(eventId, userName, QDateTime::currentDateTime());
}

bool TSeenNoticeStore::AddShownEvent(const std::string& eventId, const std::string& userName,
                                     const QDateTime& at) {
    TSQLSampleRecord record;
    record.Time = at;
    record.Name = TTextCodec::AnsiToUtf8(userName);
    record.EventID = TTextCodec::AnsiToUtf8(eventId);
    return Add(record) != 0;
}

std::int64_t TSeenNoticeStore::Add(const TSQLSampleRecord& record) {
    const TSQLRecordInfo& info = TSQLSampleRecord::RecordInfo();
    // One value per field, in the order of RecordInfo; the three placeholders and the binding loop
    // below depend on that count.
    const std::string values[] = {DateTimeToIso8601Text(record.Time), record.Name, record.EventID};
    // The values are bound; the log shows the statement with them as literals.
    auto statementText = [&] {
        std::string sql = "INSERT INTO " + info.TableName() + " (";
        for (const auto& field : info.Fields())
            sql += field.Name + ",";
        // Turns the last comma into the closing bracket; this needs at least one field.
        sql.back() = ')';
        sql += " VALUES (";
        for (const auto& value : values)
            sql += QuotedSQLText(value) + ",";
        sql.back() = ')';
        sql += ';';
        return sql;
    };
    if (!FInsert) {
        std::string sql = "INSERT INTO " + info.TableName() + " (";
        for (const auto& field : info.Fields())
            sql += field.Name + ",";
        sql.back() = ')';
        sql += " VALUES (?,?,?);";
        if (sqlite3_prepare_v2(FDB, sql.c_str(), -1, &FInsert, nullptr) != SQLITE_OK) {
            sqlite3_finalize(FInsert);
            FInsert = nullptr;
            FErrorLog.Append(sqlite3_errmsg(FDB), statementText());
            return 0;
        }
    }
    int rc = SQLITE_OK;
    for (int i = 0; i < 3 && rc == SQLITE_OK; ++i)
        rc = BindText(FInsert, i + 1, values[i]);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(FInsert);
    std::int64_t id = 0;
    // An INSERT returns no rows, so success is SQLITE_DONE. A bind error skips the step and ends
    // in the log as well.
    if (rc == SQLITE_DONE)
        id = sqlite3_last_insert_rowid(FDB);
    else
        FErrorLog.Append(sqlite3_errmsg(FDB), statementText());
    // Done after success and failure alike, so that the kept statement can be bound again.
    sqlite3_reset(FInsert);
    sqlite3_clear_bindings(FInsert);
    return id;
}
