// The remote data side of the dev service: "/BIN" answers the notice query in the binary message
// format with a Bin2 table, from a local SQLite table of notices (bin-notices.sqlite in the data
// folder). Tests steer it at run time:
//   POST /_dev/bin/config          JSON options, merged; {"reset": true} starts from the defaults:
//        stringType wide|utf8|ansi, eventIdType text|integer|guid, compress, exceptionClass,
//        exceptionMessage, exceptionStatus, nilResult, noRows, extraColumns, missingColumn,
//        delayMs, httpStatus, garbage, dropConnection (GET gives the current set)
//   POST /_dev/bin/notices         one notice as JSON: EventID, EventTitle, EventContent, EventUrl,
//        EventState (1), EventStartTime, EventEndTime, EventAddTime (local "yyyy-MM-dd HH:mm:ss";
//        by default a day ago, a day ahead, now); null for NULL
//   POST /_dev/bin/notices/clear   removes every notice
//   POST /_dev/bin/notices/set     replaces every notice with those of a JSON array (empty: none)
//   GET  /_dev/bin/requests        the calls received, decoded; POST .../requests/clear empties it
// and on the command line: --bin-config <JSON> and --bin-notice <JSON>, each repeatable.
#include "tools/devservice/DevModule.h"

#include "platform/core/TextCodec.h"
#include "platform/remoting/Bin2DataStreamer.h"
#include "platform/remoting/BinMessage.h"
#include "platform/remoting/RemotingError.h"

#include <QDateTime>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>

#include <sqlite3.h>

#include <memory>
#include <optional>

namespace {

// Both names are compared exactly, case included, with those DecodeCall reads from the call.
// ServiceName is also written into each response, so a change here alters what the client gets
// back too.
constexpr char ServiceName[] = "DynSQLService";
constexpr char MethodName[] = "SQLGetData";
// The one query the client sends; anything else is refused as the real service would not run it.
constexpr char NoticeQuery[] =
    "SELECT top(1) EventID,EventTitle,EventContent,EventUrl FROM ClientEvent where "
    "(EventState=1) and (GETDATE()>=EventStartTime) and (GETDATE()<=EventEndTime) order by "
    "eventaddtime desc";
// The same selection and order in SQLite's dialect; times are local "yyyy-MM-dd HH:mm:ss" text.
constexpr char LocalQuery[] =
    "SELECT EventID, EventTitle, EventContent, EventUrl, EventState, EventAddTime "
    "FROM ClientEvent WHERE (EventState = 1) AND (datetime('now', 'localtime') >= EventStartTime) "
    "AND (datetime('now', 'localtime') <= EventEndTime) ORDER BY EventAddTime DESC LIMIT ?";

// The options that shape an answer have a fixed precedence, set by HandleCall and Answer:
// DropConnection, then HttpStatus, then Garbage, then a failure found while decoding, then
// ExceptionClass, NilResult and NoRows. With httpStatus 503 and garbage both set, the client gets
// the 503. A new option needs a field here, an entry in ToJson and a branch in Apply.
struct TBinConfig {
    QString StringType = "wide";  // wide | utf8 | ansi
    QString EventIdType = "text"; // text | integer | guid
    bool Compress = false;
    QString ExceptionClass; // non-empty: answer with this exception
    QString ExceptionMessage = "Simulated server failure";
    int ExceptionStatus = 500; // HTTP status of exception replies
    bool NilResult = false;
    bool NoRows = false;
    bool ExtraColumns = false;
    QString MissingColumn; // a column left out of the answer
    int DelayMs = 0;
    int HttpStatus = 0;          // non-zero: answer with this status and a plain text body
    bool Garbage = false;        // answer 200 with bytes that are no message
    bool DropConnection = false; // close the connection without an answer

    // The keys and value types are the ones Apply accepts, so the object a GET returns can be
    // posted back unchanged to restore a saved set.
    QJsonObject ToJson() const {
        return {{"stringType", StringType},
                {"eventIdType", EventIdType},
                {"compress", Compress},
                {"exceptionClass", ExceptionClass},
                {"exceptionMessage", ExceptionMessage},
                {"exceptionStatus", ExceptionStatus},
                {"nilResult", NilResult},
                {"noRows", NoRows},
                {"extraColumns", ExtraColumns},
                {"missingColumn", MissingColumn},
                {"delayMs", DelayMs},
                {"httpStatus", HttpStatus},
                {"garbage", Garbage},
                {"dropConnection", DropConnection}};
    }

    // Applies the keys of a JSON object; "reset": true starts from the defaults.
    QString Apply(const QJsonObject& json) {
        // Handled before the loop because a JSON object gives no useful key order: {"compress":
        // true, "reset": true} has to end with compress on, wherever "reset" comes in the
        // iteration.
        if (json.value("reset").toBool())
            *this = TBinConfig();
        for (auto it = json.begin(); it != json.end(); ++it) {
            const QString key = it.key();
            const QJsonValue v = it.value();
            // These helpers store the value only when its JSON type fits and otherwise leave the
            // field as it was, returning false. An empty allowed list accepts every string, the
            // empty one included, which is how "exceptionClass": "" switches the simulated
            // exception off again.
            auto text = [&](QString& field, const QStringList& allowed = {}) {
                if (!v.isString() || (!allowed.isEmpty() && !allowed.contains(v.toString())))
                    return false;
                field = v.toString();
                return true;
            };
            auto flag = [&](bool& field) {
                if (!v.isBool())
                    return false;
                field = v.toBool();
                return true;
            };
            auto number = [&](int& field) {
                if (!v.isDouble())
                    return false;
                field = v.toInt();
                return true;
            };
            bool ok;
            // The reset itself is done by now; this branch only checks the type and keeps the key
            // from being reported as unknown.
            if (key == "reset")
                ok = v.isBool();
            else if (key == "stringType")
                ok = text(StringType, {"wide", "utf8", "ansi"});
            else if (key == "eventIdType")
                ok = text(EventIdType, {"text", "integer", "guid"});
            else if (key == "compress")
                ok = flag(Compress);
            else if (key == "exceptionClass")
                ok = text(ExceptionClass);
            else if (key == "exceptionMessage")
                ok = text(ExceptionMessage);
            else if (key == "exceptionStatus")
                ok = number(ExceptionStatus);
            else if (key == "nilResult")
                ok = flag(NilResult);
            else if (key == "noRows")
                ok = flag(NoRows);
            else if (key == "extraColumns")
                ok = flag(ExtraColumns);
            else if (key == "missingColumn")
                ok = text(MissingColumn);
            else if (key == "delayMs")
                ok = number(DelayMs);
            else if (key == "httpStatus")
                ok = number(HttpStatus);
            else if (key == "garbage")
                ok = flag(Garbage);
            else if (key == "dropConnection")
                ok = flag(DropConnection);
            else
                return "unknown option " + key;
            if (!ok)
                return "bad value for " + key;
        }
        // An empty string means success here, as it does in ApplyConfig, AddNotice and SetNotices;
        // callers test isEmpty() and pass other text on to the user.
        return {};
    }
};

// A failure that becomes an exception message to the client.
struct TServiceFailure {
    // ClassName and Message go to WriteException as they are. The struct has no base class, so a
    // catch for ERemotingError lets it through; DecodeCall depends on that.
    QString ClassName;
    QString Message;
};

// Holds the database handle, the current options and the request log that the route handlers
// share. Open has to succeed before a method that touches the table is called, and the object has
// to outlive the server's routes, since their lambdas capture this.
class TBinService {
public:
    // SQLite creates the file when it is absent. Notices of an earlier run stay in the table, so
    // starting again with the same --bin-notice adds a second row instead of replacing the first.
    bool Open(const QString& path) {
        if (sqlite3_open(path.toUtf8().constData(), &FDb) != SQLITE_OK)
            return false;
        // EventID has no declared type on purpose of storage: SQLite then keeps a value as it was
        // bound, 7 as an integer and "A-7" as text. Query reads both back as text and converts
        // them to the configured type.
        return Exec("CREATE TABLE IF NOT EXISTS ClientEvent (EventID, EventTitle TEXT, "
                    "EventContent TEXT, EventUrl TEXT, EventState INTEGER, EventStartTime TEXT, "
                    "EventEndTime TEXT, EventAddTime TEXT)");
    }

    // The control routes answer with the state after the change (settings, notice count or log),
    // so a test can check the effect without a second request. Rejected input gets status 400 with
    // the reason as plain text.
    void Register(QHttpServer& server) {
        server.route("/BIN", QHttpServerRequest::Method::Post,
                     [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                         HandleCall(request, std::move(responder));
                     });
        server.route("/_dev/bin/config", QHttpServerRequest::Method::Get,
                     [this](const QHttpServerRequest&, QHttpServerResponder&& responder) {
                         responder.write(QJsonDocument(FConfig.ToJson()));
                     });
        server.route("/_dev/bin/config", QHttpServerRequest::Method::Post,
                     [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                         const QString error = ApplyConfig(request.body());
                         // WriteError takes the responder by reference and writes the whole reply,
                         // so the handler has to return here; a responder may be answered only
                         // once.
                         if (!error.isEmpty())
                             return WriteError(responder, error);
                         responder.write(QJsonDocument(FConfig.ToJson()));
                     });
        server.route("/_dev/bin/notices", QHttpServerRequest::Method::Post,
                     [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                         const QString error = AddNotice(request.body());
                         if (!error.isEmpty())
                             return WriteError(responder, error);
                         responder.write(QJsonDocument(QJsonObject{{"count", NoticeCount()}}));
                     });
        server.route("/_dev/bin/notices/clear", QHttpServerRequest::Method::Post,
                     [this](const QHttpServerRequest&, QHttpServerResponder&& responder) {
                         Exec("DELETE FROM ClientEvent");
                         responder.write(QJsonDocument(QJsonObject{{"count", NoticeCount()}}));
                     });
        server.route("/_dev/bin/notices/set", QHttpServerRequest::Method::Post,
                     [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                         const QString error = SetNotices(request.body());
                         if (!error.isEmpty())
                             return WriteError(responder, error);
                         responder.write(QJsonDocument(QJsonObject{{"count", NoticeCount()}}));
                     });
        server.route("/_dev/bin/requests", QHttpServerRequest::Method::Get,
                     [this](const QHttpServerRequest&, QHttpServerResponder&& responder) {
                         // The log lives in memory only and grows with each call to /BIN until it
                         // is cleared; the control requests are not recorded in it.
                         responder.write(QJsonDocument(FRequests));
                     });
        server.route("/_dev/bin/requests/clear", QHttpServerRequest::Method::Post,
                     [this](const QHttpServerRequest&, QHttpServerResponder&& responder) {
                         FRequests = QJsonArray();
                         responder.write(QJsonDocument(FRequests));
                     });
    }

    // Shared by the POST route and the --bin-config option, so both accept the same JSON and
    // report the same errors. Keys that are absent keep their current value.
    QString ApplyConfig(const QByteArray& body) {
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
        if (!doc.isObject())
            return "config must be a JSON object";
        return FConfig.Apply(doc.object());
    }

    // Inserts one row and returns an empty string, or the reason it was refused. It is used by the
    // single-notice route, by SetNotices inside its transaction and by the command line, so it
    // must not open a transaction of its own.
    QString AddNotice(const QByteArray& body) {
        const QJsonDocument doc = QJsonDocument::fromJson(body);
        if (!doc.isObject())
            return "a notice must be a JSON object";
        const QJsonObject n = doc.object();
        // The order matters: the binding loop below uses the position in this list as the
        // parameter number, so it has to match the column list of the INSERT.
        static const QStringList keys = {"EventID",      "EventTitle",  "EventContent",
                                         "EventUrl",     "EventState",  "EventStartTime",
                                         "EventEndTime", "EventAddTime"};
        for (auto it = n.begin(); it != n.end(); ++it)
            if (!keys.contains(it.key()))
                return "unknown notice field " + it.key();
        const QDateTime now = QDateTime::currentDateTime();
        // LocalQuery compares times as text, which gives the right order only because each part
        // has a fixed width with the largest unit first: "2024-09-30 23:59:59" sorts before
        // "2024-10-01 00:00:00". SQLite's datetime() returns the same layout.
        auto time = [](const QDateTime& t) { return t.toString("yyyy-MM-dd HH:mm:ss"); };
        QJsonObject row = n;
        // contains() is also true for a key whose value is null, so an explicit null is kept and
        // stored as NULL, while a missing key gets the default. A notice with a null EventState or
        // start time is stored but does not match LocalQuery.
        if (!row.contains("EventState"))
            row["EventState"] = 1;
        if (!row.contains("EventStartTime"))
            row["EventStartTime"] = time(now.addDays(-1));
        if (!row.contains("EventEndTime"))
            row["EventEndTime"] = time(now.addDays(1));
        if (!row.contains("EventAddTime"))
            row["EventAddTime"] = time(now);
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(FDb,
                               "INSERT INTO ClientEvent (EventID, EventTitle, EventContent, "
                               "EventUrl, EventState, EventStartTime, EventEndTime, EventAddTime) "
                               "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                               -1, &stmt, nullptr) != SQLITE_OK)
            return sqlite3_errmsg(FDb);
        // SQLite counts parameters from 1, hence i + 1: EventID at index 0 goes to the first
        // placeholder and EventAddTime at index 7 to the eighth.
        for (int i = 0; i < keys.size(); ++i) {
            const QJsonValue v = row.value(keys[i]);
            if (v.isDouble()) {
                sqlite3_bind_int64(stmt, i + 1, static_cast<sqlite3_int64>(v.toDouble()));
            } else if (v.isString()) {
                const QByteArray utf8 = v.toString().toUtf8();
                // SQLITE_TRANSIENT makes SQLite take its own copy. The buffer is local to this
                // block and is gone by the time sqlite3_step runs.
                sqlite3_bind_text(stmt, i + 1, utf8.constData(), utf8.size(), SQLITE_TRANSIENT);
            } else {
                // Reached for null and also for a field without a default that the caller left
                // out, such as EventUrl, whose value() is undefined.
                sqlite3_bind_null(stmt, i + 1);
            }
        }
        // An INSERT returns no rows, so success is SQLITE_DONE rather than SQLITE_ROW. The
        // statement is finalized on both outcomes.
        const int rc = sqlite3_step(stmt);
        sqlite3_finalize(stmt);
        return rc == SQLITE_DONE ? QString() : QString(sqlite3_errmsg(FDb));
    }

    // All in one transaction: a client never sees half of the new set.
    QString SetNotices(const QByteArray& body) {
        // The body is checked before the transaction begins, so a malformed request leaves the
        // table untouched and needs no rollback.
        const QJsonDocument doc = QJsonDocument::fromJson(body);
        if (!doc.isArray())
            return "the notices must be a JSON array";
        Exec("BEGIN");
        Exec("DELETE FROM ClientEvent");
        const QJsonArray notices = doc.array();
        for (const QJsonValue notice : notices) {
            // AddNotice takes bytes, so each element is serialised again; this keeps the field
            // checks and defaults in one place. Its INSERT runs on the same connection and so
            // belongs to the transaction opened above.
            QString error = notice.isObject() ? AddNotice(QJsonDocument(notice.toObject()).toJson())
                                              : QStringLiteral("a notice must be a JSON object");
            if (!error.isEmpty()) {
                // Brings back the deleted rows as well: if the third of five notices is refused,
                // the table holds the old set again and the two inserted so far are gone. The
                // transaction must be closed before returning, or the next BEGIN would fail.
                Exec("ROLLBACK");
                return error;
            }
        }
        Exec("COMMIT");
        return {};
    }

private:
    bool Exec(const char* sql) {
        return sqlite3_exec(FDb, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    }

    // Gives -1 when the count cannot be read, so a failure differs from an empty table. Finalizing
    // a null statement, as after a failed prepare, does nothing.
    int NoticeCount() {
        sqlite3_stmt* stmt = nullptr;
        int count = -1;
        if (sqlite3_prepare_v2(FDb, "SELECT count(*) FROM ClientEvent", -1, &stmt, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            count = sqlite3_column_int(stmt, 0);
        sqlite3_finalize(stmt);
        return count;
    }

    static void WriteError(QHttpServerResponder& responder, const QString& error) {
        responder.write(error.toUtf8() + "\n", "text/plain",
                        QHttpServerResponder::StatusCode::BadRequest);
    }

    // Decodes the call, picks the reply by the configured options, logs the entry and sends the
    // reply, at once or after a delay. DecodeCall and Answer fill in the same entry as they go, so
    // it has to be appended after them; the array stores the object as it is at that moment.
    void HandleCall(const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        const std::string body = request.body().toStdString();
        QJsonObject entry{{"bodyHex", QString::fromLatin1(request.body().toHex())},
                          {"userAgent", QString::fromUtf8(request.value("User-Agent"))},
                          {"contentType", QString::fromUtf8(request.value("Content-Type"))},
                          {"path", request.url().path()}};

        // The call is decoded first so that the log shows what came in whatever the answer.
        TROBinMessage message;
        TCall call;
        std::optional<TServiceFailure> failure;
        try {
            call = DecodeCall(body, message, entry);
        } catch (const TServiceFailure& f) {
            // Kept for later instead of answered here, because a dropped connection, a simulated
            // HTTP status or garbage takes precedence over a decoding failure.
            failure = f;
        }

        QByteArray reply;
        QByteArray contentType = "application/octet-stream";
        auto status = QHttpServerResponder::StatusCode::Ok;
        if (FConfig.DropConnection) {
            // This path returns early, so it needs its own append; without it a dropped call would
            // be absent from the log. The configured delay does not apply to it.
            FRequests.append(entry);
            responder.socket()->abort();
            return;
        }
        if (FConfig.HttpStatus != 0) {
            status = static_cast<QHttpServerResponder::StatusCode>(FConfig.HttpStatus);
            reply = "Simulated HTTP error\n";
            contentType = "text/plain";
        } else if (FConfig.Garbage) {
            // The length is given because the text contains a zero byte: 41 characters of HTML
            // plus 3 raw bytes make 44. Without it QByteArray would stop at the zero and lose the
            // last bytes.
            reply = QByteArray("<html>this is not a binary message</html>\x00\xff\x13", 44);
            contentType = "text/html";
        } else {
            try {
                // Thrown again so that a decoding failure and one raised by Answer are turned into
                // an exception message by the same handler.
                if (failure)
                    throw *failure;
                reply = QByteArray::fromStdString(Answer(call, message, entry));
            } catch (const TServiceFailure& f) {
                entry["exception"] = f.ClassName + ": " + f.Message;
                // Answer sets these two as well, but a failure from decoding, or the configured
                // exception, comes before it gets that far.
                message.UseCompression = FConfig.Compress;
                message.MinSizeForCompression = 0;
                reply = QByteArray::fromStdString(
                    message.WriteException(f.ClassName.toStdString(), f.Message.toStdString()));
                // ExceptionStatus applies to every failure that lands here, an unknown method as
                // much as a simulated exception; with the default the client sees 500 together
                // with a binary body.
                status = static_cast<QHttpServerResponder::StatusCode>(FConfig.ExceptionStatus);
            }
        }
        FRequests.append(entry);

        if (FConfig.DelayMs <= 0)
            return responder.write(reply, contentType, status);
        // The socket is the timer's context: a client that gave up takes the answer with it.
        auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
        // Read from held, as responder has been moved from. The shared pointer lets the lambda own
        // a responder that can be moved but not copied and keeps it alive until the timer fires.
        QTcpSocket* socket = held->socket();
        QTimer::singleShot(FConfig.DelayMs, socket, [held, reply, contentType, status] {
            held->write(reply, contentType, status);
        });
    }

    // The defaults stand when decoding fails, but they are not used then: HandleCall throws the
    // stored failure before it calls Answer.
    struct TCall {
        bool IncludeSchema = true;
        int MaxRecords = -1;
    };

    // Decodes and checks the call; a call this service does not serve becomes an exception.
    static TCall DecodeCall(const std::string& body, TROBinMessage& message, QJsonObject& entry) {
        // Values are read from the body in the order they were written: service, method, SQL text,
        // schema flag, record limit. Each group is logged before it is checked, so a refused call
        // still shows its names, and a refused query its text. A TServiceFailure thrown inside the
        // try passes the handler below, which converts only decoding errors of the remoting
        // library.
        TCall call;
        try {
            TROReceived received = message.Decode(body);
            message.ClientID = received.ClientID; // echoed, as servers do
            if (received.Kind != TROMessageKind::mkMessage)
                throw TServiceFailure{"EROInvalidMessage", "not a request"};
            TROBodyReader reader(std::move(received.Body));
            const std::string service = reader.ReadName();
            const std::string method = reader.ReadName();
            entry["interface"] = QString::fromStdString(service);
            entry["method"] = QString::fromStdString(method);
            if (service != ServiceName)
                throw TServiceFailure{"EROUnknownService",
                                      "Unknown service " + QString::fromStdString(service)};
            if (method != MethodName)
                throw TServiceFailure{"EROUnknownMethod",
                                      "Unknown method " + QString::fromStdString(method)};
            const std::string sql = reader.ReadValue(TROParamType::ptUtf8String).Bytes;
            call.IncludeSchema = reader.ReadValue(TROParamType::ptBoolean).Boolean;
            call.MaxRecords = reader.ReadValue(TROParamType::ptInteger).Integer;
            entry["aSQLText"] = QString::fromUtf8(sql.data(), static_cast<qsizetype>(sql.size()));
            entry["aIncludeSchema"] = call.IncludeSchema;
            entry["aMaxRecords"] = call.MaxRecords;
            // Checked after the three parameters are logged, so a call with surplus data can still
            // be inspected in the request log.
            if (!reader.AtEnd())
                throw TServiceFailure{"EROInvalidMessage", "more parameters than SQLGetData has"};
            // An exact comparison of the whole text: a different case or one extra space is enough
            // for a refusal. LocalQuery is what actually runs; the client's SQL is not executed.
            if (sql != NoticeQuery)
                throw TServiceFailure{"EDASQLError", "This service runs only the notice query"};
        } catch (const ERemotingError& e) {
            throw TServiceFailure{"EROInvalidMessage", QString::fromUtf8(e.what())};
        }
        return call;
    }

    // Runs the query and encodes the answer.
    std::string Answer(const TCall& call, TROBinMessage& message, QJsonObject& entry) {
        // Comes after decoding, so a call that is itself invalid reports its own failure and not
        // the simulated one.
        if (!FConfig.ExceptionClass.isEmpty())
            throw TServiceFailure{FConfig.ExceptionClass, FConfig.ExceptionMessage};

        message.UseCompression = FConfig.Compress;
        message.MinSizeForCompression = 0;
        // Returns before the query, so the log entry of such a call has no "rows" value, unlike an
        // empty result, which logs 0.
        if (FConfig.NilResult)
            return message.WriteResponse(ServiceName, "SQLGetDataResponse",
                                         {TROValue::NilBinary()});
        TDABin2Dataset dataset = Query(call.MaxRecords);
        dataset.IncludeSchema = call.IncludeSchema;
        entry["rows"] = static_cast<int>(dataset.Rows.size());
        std::string stream;
        // Encoding can fail when a stored value does not suit its declared column type. It becomes
        // an exception message like other failures instead of escaping from the route handler.
        try {
            stream = TDABin2DataStreamer::WriteStream({dataset});
        } catch (const ERemotingError& e) {
            throw TServiceFailure{"EDAException", QString::fromUtf8(e.what())};
        }
        return message.WriteResponse(ServiceName, "SQLGetDataResponse",
                                     {TROValue::Binary(std::move(stream))});
    }

    // Turns SQLite's UTF-8 into the bytes the column type calls for. "utf8" and "ansi" both
    // declare datString and differ only in the encoding of the bytes, so the field type does not
    // tell the client which one it got. A null pointer gives an empty TDAValue.
    TDAValue Text(const unsigned char* utf8, int size, TDADataType type) const {
        if (!utf8)
            return {};
        const std::string_view bytes(reinterpret_cast<const char*>(utf8),
                                     static_cast<size_t>(size));
        if (DADataTypeIsWide(type))
            return TTextCodec::Utf8ToUtf16(bytes);
        if (FConfig.StringType == "ansi")
            return TTextCodec::Utf8ToAnsi(bytes);
        return std::string(bytes);
    }

    // Builds the column list from the options first, then fills rows by walking that list, so
    // fields and row values stay in the same order and number.
    TDABin2Dataset Query(int maxRecords) {
        const TDADataType textType =
            FConfig.StringType == "wide" ? TDADataType::datWideString : TDADataType::datString;
        TDADataType idType = textType;
        if (FConfig.EventIdType == "integer")
            idType = TDADataType::datInteger;
        else if (FConfig.EventIdType == "guid")
            idType = TDADataType::datGuid;

        struct TColumn {
            TDAFieldDef Def;
            // Kept with the definition so that removing a column does not shift the others:
            // without EventTitle, EventContent is the second field of the answer but is still read
            // from position 2 of the query. The numbers have to follow the SELECT list of
            // LocalQuery.
            int Source; // column of LocalQuery
        };
        std::vector<TColumn> columns;
        auto column = [&](const char* name, TDADataType type, int size, int source) {
            TDAFieldDef def;
            def.Name = name;
            def.DataType = type;
            def.Size = size;
            columns.push_back({def, source});
        };
        // Only a text ID has a length, 50; the integer and GUID types pass 0.
        column("EventID", idType, idType == textType ? 50 : 0, 0);
        // back() is EventID only while this directly follows its column() call; adding a column in
        // between would move the key flags to it.
        columns.back().Def.Required = true;
        columns.back().Def.InPrimaryKey = true;
        column("EventTitle", textType, 200, 1);
        column("EventContent", textType, 4000, 2);
        column("EventUrl", textType, 500, 3);
        if (FConfig.ExtraColumns) {
            column("EventState", TDADataType::datInteger, 0, 4);
            column("EventAddTime", TDADataType::datDateTime, 0, 5);
        }
        // Runs after the optional columns are added, so those can be left out too. Case is
        // ignored, and a name that matches no column changes nothing.
        if (!FConfig.MissingColumn.isEmpty())
            std::erase_if(columns, [&](const TColumn& c) {
                return QString::fromStdString(c.Def.Name)
                           .compare(FConfig.MissingColumn, Qt::CaseInsensitive) == 0;
            });

        TDABin2Dataset dataset;
        dataset.Name = "SQLResult";
        for (const auto& c : columns)
            dataset.Fields.push_back(c.Def);
        // Returned after the fields are filled in: the client gets a table with its columns but
        // without rows, whatever the database holds.
        if (FConfig.NoRows)
            return dataset;

        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(FDb, LocalQuery, -1, &stmt, nullptr) != SQLITE_OK)
            throw TServiceFailure{"EDASQLError", sqlite3_errmsg(FDb)};
        // top(1) on the server; the client's own limit (-1: none) can only lower it.
        sqlite3_bind_int(stmt, 1, maxRecords >= 0 && maxRecords < 1 ? maxRecords : 1);
        // The bound limit is 1 or 0, so this yields one row at most: a maxRecords of -1 or 5 binds
        // 1, and 0 binds 0.
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::vector<TDAValue> row;
            for (const auto& c : columns) {
                const int i = c.Source;
                // Tested before the switch because the conversions below expect text; the GUID
                // case would build a std::string from a null pointer.
                if (sqlite3_column_type(stmt, i) == SQLITE_NULL) {
                    row.emplace_back();
                    continue;
                }
                // Chooses by the declared type, not by how SQLite stored the value, so the same
                // notice can be served as text, integer or GUID just by changing eventIdType.
                switch (c.Def.DataType) {
                case TDADataType::datInteger: {
                    bool ok = false;
                    const qlonglong v = QString::fromUtf8(reinterpret_cast<const char*>(
                                                              sqlite3_column_text(stmt, i)))
                                            .toLongLong(&ok);
                    // Only EventID can get here, since LocalQuery selects rows whose EventState is
                    // 1. An ID such as "A-7" with eventIdType "integer" ends in an exception
                    // message to the client.
                    if (!ok) {
                        // The throw skips the finalize after the loop, so the statement has to be
                        // released here.
                        sqlite3_finalize(stmt);
                        throw TServiceFailure{"EDAException", "EventID is not an integer"};
                    }
                    row.emplace_back(static_cast<int64_t>(v));
                    break;
                }
                case TDADataType::datDateTime: {
                    const QDateTime t =
                        QDateTime::fromString(QString::fromUtf8(reinterpret_cast<const char*>(
                                                  sqlite3_column_text(stmt, i))),
                                              "yyyy-MM-dd HH:mm:ss");
                    // The value is the number of days since this date with the time as fraction: a
                    // moment 2 days and 12 hours later is 216000000 ms, and divided by 86400000
                    // gives 2.5. For text that does not parse, msecsTo returns 0 and the value is
                    // 0.0.
                    const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
                    row.emplace_back(static_cast<double>(epoch.msecsTo(t)) / 86400000.0);
                    break;
                }
                case TDADataType::datGuid: {
                    std::string text(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)));
                    // A GUID in braces has 38 characters; dropping the first and last leaves the
                    // 36 of the bare form. Text of another shape is passed on as it is.
                    if (text.size() == 38 && text.front() == '{' && text.back() == '}')
                        text = text.substr(1, 36);
                    row.emplace_back(text);
                    break;
                }
                default:
                    row.push_back(Text(sqlite3_column_text(stmt, i), sqlite3_column_bytes(stmt, i),
                                       c.Def.DataType));
                }
            }
            dataset.Rows.push_back(std::move(row));
        }
        sqlite3_finalize(stmt);
        return dataset;
    }

    sqlite3* FDb = nullptr;
    TBinConfig FConfig;
    QJsonArray FRequests;
};

// Values of "--name value" and "--name=value" in the command line.
QStringList OptionValues(const QStringList& arguments, const QString& name) {
    // Values come back in command-line order, which matters for --bin-config, where a later object
    // overrides an earlier one.
    QStringList values;
    // Starts at 1 to skip the program name. In the two-argument form ++i also steps over the
    // value, so it is not examined as an option itself; a name at the very end without a value is
    // ignored.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == name && i + 1 < arguments.size())
            values << arguments[++i];
        else if (a.startsWith(name + "="))
            values << a.mid(name.size() + 1);
    }
    return values;
}

void RegisterBinService(TDevContext& context) {
    // Static because the route lambdas hold a pointer to it and run long after this function has
    // returned.
    static TBinService service;
    const QString path = context.DataDir.filePath("bin-notices.sqlite");
    if (!service.Open(path)) {
        QTextStream(stderr) << "vostrel-devservice: cannot open " << path << "\n";
        // No route is registered in this case, so /BIN and its control endpoints do not exist
        // while the rest of the program goes on.
        return;
    }
    // Options and notices are applied before the routes are registered, so the first request
    // already sees them. A bad value is reported on stderr and skipped; the remaining ones still
    // count.
    for (const QString& json : OptionValues(context.Arguments, "--bin-config")) {
        const QString error = service.ApplyConfig(json.toUtf8());
        if (!error.isEmpty())
            QTextStream(stderr) << "vostrel-devservice: --bin-config: " << error << "\n";
    }
    for (const QString& json : OptionValues(context.Arguments, "--bin-notice")) {
        const QString error = service.AddNotice(json.toUtf8());
        if (!error.isEmpty())
            QTextStream(stderr) << "vostrel-devservice: --bin-notice: " << error << "\n";
    }
    service.Register(context.Server);
}

} // namespace

// The option names stand here without dashes and in RegisterBinService with them; the two places
// have to change together.
VOSTREL_DEV_MODULE("bin", RegisterBinService,
                   {{"bin-config", "json",
                     "Options of the remote data call, as POST /_dev/bin/config "
                     "takes them (repeatable)."},
                    {"bin-notice", "json",
                     "A notice to serve, as POST /_dev/bin/notices takes it "
                     "(repeatable)."}});
