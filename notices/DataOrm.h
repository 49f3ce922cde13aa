#pragma once

#include "notices/SeenNotices.h"
#include "notices/StoreErrorLog.h"

#include <QDateTime>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// One published field of a record class: its column name and the declared type with its
// collation, as the schema statement writes them.
struct TSQLFieldInfo {
    std::string Name;
    std::string Declaration; // for example "TEXT COLLATE ISO8601"
};

// What the store knows of a record class: the class name, the table name derived from it and
// the fields in their order after the integer identifier ID.
class TSQLRecordInfo {
public:
    TSQLRecordInfo(std::string className, std::vector<TSQLFieldInfo> fields);

    const std::string& ClassName() const { return FClassName; }
    const std::string& TableName() const { return FTableName; }
    const std::vector<TSQLFieldInfo>& Fields() const { return FFields; }

    // "CREATE TABLE <table>(ID INTEGER PRIMARY KEY, <name> <declaration>, ...);"
    std::string CreateTableStatement() const;
    // "ALTER TABLE <table> ADD COLUMN <name> <declaration>"
    std::string AddColumnStatement(const TSQLFieldInfo& field) const;

    // A leading "TSQL" (any case) goes, then a "Record" that follows when more text comes
    // after it: TSQLSampleRecord gives SampleRecord.
    static std::string TableNameFromClassName(std::string_view className);

private:
    std::string FClassName;
    std::string FTableName;
    std::vector<TSQLFieldInfo> FFields;
};

// A row of the seen-notice table. Texts are UTF-8.
class TSQLSampleRecord {
public:
    static const TSQLRecordInfo& RecordInfo();

    std::int64_t ID = 0; // 0 until stored or found
    QDateTime Time;
    std::string Name;
    std::string EventID;
};

// The record classes a store works with, and the root name of remote access (unused here).
class TSQLModel {
public:
    TSQLModel(std::vector<const TSQLRecordInfo*> tables, std::string root)
        : FTables(std::move(tables)), FRoot(std::move(root)) {}

    const std::vector<const TSQLRecordInfo*>& Tables() const { return FTables; }
    const std::string& Root() const { return FRoot; }

private:
    std::vector<const TSQLRecordInfo*> FTables;
    std::string FRoot;
};

// The model of the seen-notice store: TSQLSampleRecord under the root "root".
std::unique_ptr<TSQLModel> CreateStoreModel();

// A store failure that start-up reports before it ends; ErrorCode is the engine's result code.
class EStoreError : public std::runtime_error {
public:
    EStoreError(const std::string& message, int errorCode)
        : std::runtime_error(message), ErrorCode(errorCode) {}
    int ErrorCode;
};

// "YYYY-MM-DDThh:mm:ss" in the value's own (local) time, seconds truncated; "YYYY-MM-DD" for
// a value exactly on midnight.
std::string DateTimeToIso8601Text(const QDateTime& value);

// An SQL string literal: the text in single quotes, each quote inside doubled.
std::string QuotedSQLText(std::string_view text);

// The seen-notice store over one SQLite file. Not copyable; the file closes with the object,
// which must go before its model.
class TSeenNoticeStore : public ISeenNotices {
public:
    // Opens (creating when missing) the file named by the exact UTF-8 text and registers the
    // collations. Throws EStoreError "Invalid SQlite3 database handle (<code>)" when the engine
    // cannot open it. The error log is the file name with its extension replaced by ".log".
    TSeenNoticeStore(const TSQLModel& model, const std::string& fileNameUtf8);
    ~TSeenNoticeStore() override;
    TSeenNoticeStore(const TSeenNoticeStore&) = delete;
    TSeenNoticeStore& operator=(const TSeenNoticeStore&) = delete;

    // Creates the model's missing tables and columns in one transaction (user version 0: no
    // user version is written, a file that needs nothing is not touched). Throws EStoreError
    // after rolling back.
    void CreateMissingTables();

    bool IsEventShown(const std::string& eventId) override;
    bool AddShownEvent(const std::string& eventId, const std::string& userName) override;
    // The same with the time given; for callers that already hold it, and for tests.
    bool AddShownEvent(const std::string& eventId, const std::string& userName,
                       const QDateTime& at);

    // Inserts a row with the record's UTF-8 values; returns the new row id, 0 after a failure
    // (which is logged).
    std::int64_t Add(const TSQLSampleRecord& record);

    const std::string& FileName() const { return FFileName; }
    TStoreErrorLog& ErrorLog() { return FErrorLog; }
    // The open connection, for diagnostics and tests.
    sqlite3* DB() const { return FDB; }

    // A path with its extension (from the last dot of its last part) replaced by ext, or ext
    // appended when it has none: the store beside the executable is ChangeFileExt(exe, ".dat").
    static std::string ChangeFileExt(std::string_view path, std::string_view ext);

private:
    void Exec(const std::string& sql);
    std::vector<std::string> QueryColumn(const std::string& sql, int column);

    const TSQLModel& FModel;
    std::string FFileName;
    TStoreErrorLog FErrorLog;
    sqlite3* FDB = nullptr;
    sqlite3_stmt* FLookup = nullptr;
    sqlite3_stmt* FInsert = nullptr;
};
