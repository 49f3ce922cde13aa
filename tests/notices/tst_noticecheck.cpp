/*
 * Runs a notice check through whole program runs: it fetches a notice, compares its identifier
 * with the last one taken, asks the store of seen notices, and records it once shown. Most tests
 * feed the check from a scripted source and put a counting wrapper around the real store, so they
 * can tell how often it was asked or written. A second read-only connection then looks at the rows
 * that reached the file. Each test starts from an empty store file, and a restart in the middle of
 * a test stands for a new run. The last test swaps the script for the real data module talking to
 * a local service.
 */
#include "notices/DataOrm.h"
#include "notices/NoticeCheck.h"
#include "notices/database.h"
#include "platform/core/TextCodec.h"
#include "tests/support/DevServiceProcess.h"

#include <QJsonObject>
#include <QtTest>

#include <sqlite3.h>

#include <map>

namespace {

// One check whose notice, when there is one, the learner then sees.
std::optional<TNotice> ShowChecked(TNoticeCheck& check, const QString& userName) {
    // Taking and recording are separate calls. When the check throws or returns nothing,
    // RecordShown isn't reached and the store gets no new row.
    auto shown = check.CheckClientEvent(userName);
    if (shown)
        check.RecordShown();
    return shown;
}

// One answer of the remote query: column name to value (nullopt is NULL); a column that is not
// in the map is missing from the answer.
using TRow = std::map<std::string, std::optional<QString>>;

// Gives the scripted answers one per fetch; the last one repeats.
class TFakeSource : public INoticeSource {
public:
    // An outer nullopt means the query returned no row, while a nullopt inside a row is a NULL
    // column. An empty list acts like a list holding one nullopt.
    std::vector<std::optional<TRow>> Answers;
    int Fetches = 0;

    void FetchClientEvent() override {
        // The index is the number of fetches made so far, held at the last answer. With two
        // answers, fetches 1, 2 and 3 use index 0, 1 and 1. The empty case is tested first because
        // Answers.size() - 1 would wrap around on an empty list.
        FCurrent = Answers.empty() ? std::nullopt
                                   : Answers[std::min<std::size_t>(Fetches, Answers.size() - 1)];
        ++Fetches;
    }
    int RecordCount() const override { return FCurrent ? 1 : 0; }
    std::string AsString(std::string_view column) const override {
        // The conversion uses the code page that init() sets, so a character outside it is already
        // replaced here. A NULL column arrives as an empty string, because AsWideString maps it to
        // one.
        return TTextCodec::Utf16ToAnsi(AsWideString(column));
    }
    std::u16string AsWideString(std::string_view column) const override {
        const auto& v = Cell(column);
        return v ? v->toStdU16String() : std::u16string();
    }
    // Goes through Cell, so a column missing from the answer throws here instead of counting as
    // NULL.
    bool IsNull(std::string_view column) const override { return !Cell(column).has_value(); }

private:
    // Keeps three cases apart: no row throws EDADataTableError, an absent column throws
    // EDAFieldNotFound with its name, and a NULL column returns an empty optional. The reference
    // points into FCurrent, so it holds only until the next fetch replaces the row.
    const std::optional<QString>& Cell(std::string_view column) const {
        if (!FCurrent)
            throw EDADataTableError("no current row");
        const auto it = FCurrent->find(std::string(column));
        if (it == FCurrent->end())
            throw EDAFieldNotFound(std::string(column));
        return it->second;
    }
    std::optional<TRow> FCurrent;
};

// The real store, with its calls counted.
class TCountingStore : public ISeenNotices {
public:
    // Keeps only a reference, so the wrapped store must outlive this object. Restart() and
    // cleanup() therefore drop the wrapper first.
    explicit TCountingStore(ISeenNotices& store) : FStore(store) {}
    bool IsEventShown(const std::string& id) override {
        ++LookUps;
        return FStore.IsEventShown(id);
    }
    bool AddShownEvent(const std::string& id, const std::string& userName) override {
        // Counted before the call is passed on, so an attempt that the store fails to carry out
        // counts as well. unrecordedNoticeStillShown relies on this.
        ++Adds;
        return FStore.AddShownEvent(id, userName);
    }
    int LookUps = 0;
    int Adds = 0;

private:
    ISeenNotices& FStore;
};

// Builds a row with all four columns present. Passing nullopt for content or url makes that column
// NULL. To get a missing column, a test must erase it from the returned map, as missingColumn
// does.
TRow Notice(const QString& id, const QString& title = QStringLiteral("Title"),
            std::optional<QString> content = QStringLiteral("Content"),
            std::optional<QString> url = QStringLiteral("http://example.invalid/n")) {
    return {{"EventID", id}, {"EventTitle", title}, {"EventContent", content}, {"EventUrl", url}};
}

// Reads the store file over its own connection, so it sees what was committed to the file and not
// what the store object holds in memory. Every value comes back as text, with NULL as "<null>", so
// an integer ID of 1 compares as "1". If the file can't be opened or the statement doesn't
// compile, the list is empty.
QList<QStringList> Rows(const QString& file, const char* sql) {
    sqlite3* db = nullptr;
    QList<QStringList> rows;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                QStringList row;
                for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                    const auto* t = sqlite3_column_text(stmt, i);
                    row << (t ? QString::fromUtf8(reinterpret_cast<const char*>(t))
                              : QStringLiteral("<null>"));
                }
                rows << row;
            }
        }
        // Also reached when prepare failed. The statement is null then, and finalizing null does
        // nothing.
        sqlite3_finalize(stmt);
    }
    // SQLite can hand out a connection even when opening fails, so the close stands outside the
    // success branch.
    sqlite3_close(db);
    return rows;
}

} // namespace

// The Qt test runner calls initTestCase() once, then init() and cleanup() around each test
// function and each data row. The directory, the store model and the service process last for the
// whole class, while the store, its counters and the scripted source are renewed for each test.
class TestNoticeCheck : public QObject {
    Q_OBJECT

    QTemporaryDir FDir;
    // Declared before the stores because FStore is built on *FModel. Members are destroyed in
    // reverse order, so the wrapper goes first, then the store, then the model.
    std::unique_ptr<TSQLModel> FModel;
    std::unique_ptr<TSeenNoticeStore> FStore;
    std::unique_ptr<TCountingStore> FCounting;
    TFakeSource FSource;
    TDevServiceProcess FService;

    QString StoreFile() const { return FDir.filePath("client.dat"); }

    // A later run of the program: a fresh store object over the same file.
    void Restart() {
        // The wrapper refers to the store, so it goes first, and the old store is gone before a
        // new one opens the same file. The counters start again at zero. A check made earlier
        // still refers to the destroyed wrapper and must not be used after this call, so tests
        // build a new one.
        FCounting.reset();
        FStore.reset();
        FStore = std::make_unique<TSeenNoticeStore>(*FModel, StoreFile().toStdString());
        FStore->CreateMissingTables();
        FCounting = std::make_unique<TCountingStore>(*FStore);
    }

    // The service must answer with a JSON object. A failed QVERIFY2 marks the test as failed but
    // returns only from this helper, so the calling test goes on.
    void ServiceControl(const QString& path, const QJsonObject& body) {
        const QJsonDocument answer = FService.PostJson(path, QJsonDocument(body).toJson());
        QVERIFY2(answer.isObject(), qPrintable(path));
    }

private slots:
    void initTestCase() {
        QVERIFY(FDir.isValid());
        FModel = CreateStoreModel();
        QVERIFY(FService.Start(QStringLiteral(VOSTREL_DEVSERVICE_PATH)));
    }

    void init() {
        // The expected texts depend on this code page: Chinese text must survive the conversion,
        // while the Thai letter in texts_data must become a question mark.
        TTextCodec::SetAnsiCodePage("GBK");
        // The files are removed before Restart() creates the store, so rows start at ID 1 and a
        // log with content can only come from the current test. cleanup() has already closed the
        // previous store by then.
        QFile::remove(StoreFile());
        QFile::remove(FDir.filePath("client.log"));
        Restart();
        // Sets Fetches back to zero along with the answers. Otherwise the next script would start
        // in the middle of its list.
        FSource = TFakeSource();
    }

    void cleanup() {
        FCounting.reset();
        FStore.reset();
    }

    void upperCaseAscii_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("letters") << QByteArray("abc-XyZ_09") << QByteArray("ABC-XYZ_09");
        // The characters directly before "a" and after "z" must stay as they are, which pins both
        // ends of the range.
        QTest::newRow("around a..z") << QByteArray("`az{") << QByteArray("`AZ{");
        QTest::newRow("latin-1 stays") << QByteArray("\xe9t\xe9") << QByteArray("\xe9T\xe9");
        // The conversion works on single bytes and knows nothing of two-byte characters. Here 0x61
        // is the second byte of a GBK character and still becomes 0x41, so identifiers are
        // compared in this altered form.
        QTest::newRow("every byte, even inside GBK")
            << QByteArray("\x81\x61\xcd\xa8") << QByteArray("\x81\x41\xcd\xa8");
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void upperCaseAscii() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, expected);
        QCOMPARE(QByteArray::fromStdString(TNoticeCheck::UpperCaseAscii(text.toStdString())),
                 expected);
    }

    void noNotice() {
        TNoticeCheck check(FSource, *FCounting);
        FSource.Answers = {std::nullopt};
        QVERIFY(!ShowChecked(check, "learner"));
        QVERIFY(!ShowChecked(check, "learner"));
        // An answer without a row doesn't stop later checks from fetching again. With no
        // identifier to look up, the store isn't asked.
        QCOMPARE(FSource.Fetches, 2);
        QCOMPARE(FCounting->LookUps, 0);
        QVERIFY(check.LastEventID().empty());
    }

    // The same notice on every check of a run: shown once, later checks spare the store.
    void shownOnceInARun() {
        TNoticeCheck check(FSource, *FCounting);
        FSource.Answers = {Notice("evt-1")};
        const auto shown = ShowChecked(check, QString::fromUtf8("学生"));
        QVERIFY(shown);
        QCOMPARE(shown->Title, QStringLiteral("Title"));
        QCOMPARE(shown->Content, QStringLiteral("Content"));
        QCOMPARE(shown->Url, QStringLiteral("http://example.invalid/n"));
        // The identifier is handed out and stored in upper case, although the source gave "evt-1".
        QCOMPARE(shown->Id, std::string("EVT-1"));
        QCOMPARE(check.LastEventID(), std::string("EVT-1"));
        QVERIFY(!ShowChecked(check, "learner"));
        QVERIFY(!ShowChecked(check, "learner"));
        QCOMPARE(FSource.Fetches, 3);
        // Three fetches but one look-up: the first check remembers EVT-1 as the last identifier,
        // and the next two match it before reaching the store.
        QCOMPARE(FCounting->LookUps, 1);
        QCOMPARE(FCounting->Adds, 1);
        QCOMPARE(Rows(StoreFile(), "SELECT Name, EventID FROM SampleRecord"),
                 QList<QStringList>({{QString::fromUtf8("学生"), "EVT-1"}}));
    }

    // Taken but never seen (the run ended first): not recorded, so the next run shows it.
    void recordedOnlyOnceSeen() {
        {
            TNoticeCheck first(FSource, *FCounting);
            FSource.Answers = {Notice("evt-1")};
            QVERIFY(first.CheckClientEvent(QStringLiteral("learner")));
            // Taking the notice already sets the last identifier, so the same run doesn't offer it
            // twice even though nothing was recorded.
            QVERIFY(!first.CheckClientEvent(QStringLiteral("learner")));
            QCOMPARE(FCounting->Adds, 0);
        }
        Restart();
        TNoticeCheck check(FSource, *FCounting);
        QVERIFY(check.CheckClientEvent(QStringLiteral("other")));
        check.RecordShown();
        check.RecordShown(); // once per notice
        QCOMPARE(FCounting->Adds, 1);
        // The row carries the user name given to the check that took the notice, here "other".
        // RecordShown takes no name of its own.
        QCOMPARE(Rows(StoreFile(), "SELECT Name, EventID FROM SampleRecord"),
                 QList<QStringList>({{"other", "EVT-1"}}));
        // Nothing taken: nothing to record.
        TNoticeCheck idle(FSource, *FCounting);
        // Calling RecordShown without a taken notice is allowed and must not reach the store.
        idle.RecordShown();
        QCOMPARE(FCounting->Adds, 1);
    }

    // Shown in an earlier run: not shown; each check asks the store again.
    void shownInAnEarlierRun() {
        {
            TNoticeCheck first(FSource, *FCounting);
            FSource.Answers = {Notice("evt-1")};
            QVERIFY(ShowChecked(first, ""));
        }
        Restart();
        TNoticeCheck check(FSource, *FCounting);
        QVERIFY(!ShowChecked(check, "learner"));
        QVERIFY(!ShowChecked(check, "learner"));
        // A notice the store already knows doesn't become the last identifier. The shortcut of
        // shownOnceInARun therefore doesn't apply, and two checks make two look-ups.
        QVERIFY(check.LastEventID().empty());
        QCOMPARE(FCounting->LookUps, 2);
        QCOMPARE(FCounting->Adds, 0);
        // A record made before any login carries an empty user name, not NULL.
        QCOMPARE(Rows(StoreFile(), "SELECT Name IS NULL, Name, EventID FROM SampleRecord"),
                 QList<QStringList>({{"0", "", "EVT-1"}}));
    }

    void aThenBThenA() {
        TNoticeCheck check(FSource, *FCounting);
        // The third answer becomes "A" in upper case, which differs from the last identifier "B",
        // so only the store can stop it. The last identifier stays "B" and there are two records,
        // not three.
        FSource.Answers = {Notice("A", "first"), Notice("B", "second"), Notice("a", "first")};
        QCOMPARE(ShowChecked(check, "")->Title, QStringLiteral("first"));
        QCOMPARE(ShowChecked(check, "")->Title, QStringLiteral("second"));
        QVERIFY(!ShowChecked(check, ""));
        QCOMPARE(check.LastEventID(), std::string("B"));
        QCOMPARE(FCounting->Adds, 2);
    }

    void lowerCaseAfterUpperCase() {
        TNoticeCheck check(FSource, *FCounting);
        FSource.Answers = {Notice("ABC"), Notice("abc")};
        QVERIFY(ShowChecked(check, ""));
        QVERIFY(!ShowChecked(check, ""));
        // In the same run "abc" becomes "ABC" and equals the last identifier, so the store isn't
        // asked a second time.
        QCOMPARE(FCounting->LookUps, 1);
        Restart();
        // The script is now past its end and repeats "abc". The new check has no last identifier,
        // so this time the stored "ABC" must stop the notice.
        TNoticeCheck later(FSource, *FCounting);
        QVERIFY(!ShowChecked(later, ""));
    }

    // An empty identifier equals the empty last identifier of a fresh run.
    void emptyIdentifierInAFreshRun_data() {
        QTest::addColumn<std::optional<QString>>("id");
        QTest::newRow("empty") << std::optional<QString>(QString());
        QTest::newRow("null") << std::optional<QString>();
    }
    void emptyIdentifierInAFreshRun() {
        QFETCH(std::optional<QString>, id);
        TNoticeCheck check(FSource, *FCounting);
        TRow row = Notice("x");
        row["EventID"] = id;
        FSource.Answers = {row};
        QVERIFY(!ShowChecked(check, ""));
        // The check stops at the comparison with the last identifier, before the store. A NULL
        // identifier reads as an empty string and takes the same way.
        QCOMPARE(FCounting->LookUps, 0);
        QCOMPARE(FCounting->Adds, 0);
    }

    void texts_data() {
        QTest::addColumn<std::optional<QString>>("title");
        QTest::addColumn<std::optional<QString>>("content");
        QTest::addColumn<std::optional<QString>>("url");
        QTest::addColumn<QString>("shownTitle");
        QTest::addColumn<QString>("shownContent");
        QTest::addColumn<QString>("shownUrl");
        using S = std::optional<QString>;
        QTest::newRow("all set") << S("T") << S("C") << S("U") << "T"
                                 << "C"
                                 << "U";
        QTest::newRow("no content") << S("T") << S() << S("U") << "T"
                                    << ""
                                    << "U";
        QTest::newRow("no link") << S("T") << S("C") << S() << "T"
                                 << "C"
                                 << "";
        QTest::newRow("null title") << S() << S("C") << S("U") << ""
                                    << "C"
                                    << "U";
        QTest::newRow("markup kept") << S("<B>new</B>") << S(" a ") << S("") << "<B>new</B>"
                                     << " a "
                                     << "";
        QTest::newRow("chinese") << S(QString::fromUtf8("通知")) << S(QString::fromUtf8("内容"))
                                 << S() << QString::fromUtf8("通知") << QString::fromUtf8("内容")
                                 << "";
        // The texts pass through the program's code page.
        QTest::newRow("outside the code page")
            << S(QString::fromUtf8("a\xe0\xb8\x81z")) << S() << S() << "a?z"
            << ""
            << "";
    }
    // A NULL text must come out as an empty string without stopping the notice, while markup and
    // surrounding spaces pass unchanged. In the last data row one Thai letter, three bytes in
    // UTF-8, turns into a single question mark.
    void texts() {
        QFETCH(std::optional<QString>, title);
        QFETCH(std::optional<QString>, content);
        QFETCH(std::optional<QString>, url);
        QFETCH(QString, shownTitle);
        QFETCH(QString, shownContent);
        QFETCH(QString, shownUrl);
        TNoticeCheck check(FSource, *FCounting);
        FSource.Answers = {TRow{
            {"EventID", "n"}, {"EventTitle", title}, {"EventContent", content}, {"EventUrl", url}}};
        const auto shown = ShowChecked(check, "");
        QVERIFY(shown);
        QCOMPARE(shown->Title, shownTitle);
        QCOMPARE(shown->Content, shownContent);
        QCOMPARE(shown->Url, shownUrl);
        QCOMPARE(shown->Id, std::string("N"));
    }

    // A column missing from the answer ends the check with the table's error. Taken already,
    // the notice is neither recorded nor shown in this run.
    void missingColumn_data() {
        QTest::addColumn<QString>("column");
        QTest::addColumn<bool>("taken");
        QTest::newRow("EventID") << "EventID" << false;
        QTest::newRow("EventTitle") << "EventTitle" << true;
        QTest::newRow("EventContent") << "EventContent" << true;
        QTest::newRow("EventUrl") << "EventUrl" << true;
    }
    // The "taken" column tells whether the error comes after the check has set its last
    // identifier. EventID is read before that point, the three texts after it.
    void missingColumn() {
        QFETCH(QString, column);
        QFETCH(bool, taken);
        TNoticeCheck check(FSource, *FCounting);
        TRow row = Notice("n-1");
        row.erase(column.toStdString());
        FSource.Answers = {row};
        // The second round shows what the error left behind. Without EventID both rounds throw.
        // Without a text column the first round throws, and the second returns nothing because N-1
        // already equals the last identifier.
        for (int run = 0; run < 2; ++run) {
            try {
                const auto shown = ShowChecked(check, "");
                QVERIFY(!taken || run == 1);
                QVERIFY(!shown);
            } catch (const EDAFieldNotFound& e) {
                QVERIFY(run == 0 || !taken);
                QCOMPARE(QString::fromStdString(e.FieldName()), column);
            }
        }
        QCOMPARE(check.LastEventID(), taken ? std::string("N-1") : std::string());
        QCOMPARE(FCounting->Adds, 0);
        // With EventID present, the store is asked once in the first round and not again in the
        // second. Adds stays at zero because the error leaves ShowChecked before RecordShown.
        QCOMPARE(FCounting->LookUps, taken ? 1 : 0);
        QVERIFY(!FStore->IsEventShown("N-1"));
    }

    // A store that cannot record still lets the notice show; the failure goes to the log.
    void unrecordedNoticeStillShown() {
        sqlite3* other = nullptr;
        // Opened without the create flag, so this works only because init() has already made the
        // file.
        QCOMPARE(sqlite3_open_v2(StoreFile().toUtf8().constData(), &other, SQLITE_OPEN_READWRITE,
                                 nullptr),
                 SQLITE_OK);
        // Takes SQLite's write lock and holds it until the ROLLBACK. The store can still read, so
        // the look-up succeeds, but its insert can't go through.
        QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        TNoticeCheck check(FSource, *FCounting);
        FSource.Answers = {Notice("n-2")};
        QVERIFY(ShowChecked(check, "learner"));
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        QCOMPARE(FCounting->Adds, 1);
        // Asked only after the lock is released, so the answer shows that the record was never
        // made and not merely that the file was busy.
        QVERIFY(!FStore->IsEventShown("N-2"));
        QVERIFY(QFileInfo(FDir.filePath("client.log")).size() > 0);
        QVERIFY(!ShowChecked(check, "learner")); // taken in this run all the same
    }

    // The real data module against the dev service, and the real store file.
    void withTheDataModule() {
        // The service process is shared by the whole class, so its settings and notices are
        // cleared before the first check, which expects no active notice.
        ServiceControl("/_dev/bin/config", {{"reset", true}});
        ServiceControl("/_dev/bin/notices/clear", {});
        Tdm module(FService.Host().toStdString());
        // The source is built on the module and the check on the source, so they are declared in
        // that order and the later ones are destroyed first.
        TDataModuleNoticeSource source(module);
        auto check = std::make_unique<TNoticeCheck>(source, *FCounting);
        QVERIFY(!check->CheckClientEvent("learner")); // no active notice

        const QDateTime now = QDateTime::currentDateTime();
        // Add times are whole seconds in local time. The three notices get now minus 60, now, and
        // now plus 60 seconds, so each one posted is clearly newer than the one before.
        auto time = [](const QDateTime& t) { return t.toString("yyyy-MM-dd HH:mm:ss"); };
        ServiceControl("/_dev/bin/notices", {{"EventID", "evt-0001"},
                                             {"EventTitle", QString::fromUtf8("通知")},
                                             {"EventContent", QString::fromUtf8("内容 <b>x</b>")},
                                             {"EventUrl", QJsonValue::Null},
                                             {"EventAddTime", time(now.addSecs(-60))}});
        const auto shown = check->CheckClientEvent("learner");
        QVERIFY(shown);
        QCOMPARE(shown->Title, QString::fromUtf8("通知"));
        QCOMPARE(shown->Content, QString::fromUtf8("内容 <b>x</b>"));
        QCOMPARE(shown->Url, QString());
        QCOMPARE(check->LastEventID(), std::string("EVT-0001"));
        check->RecordShown();
        QVERIFY(!check->CheckClientEvent("learner"));

        // The server failing leaves everything as it was.
        ServiceControl("/_dev/bin/config", {{"httpStatus", 500}});
        // A failed request counts as no notice: the check returns nothing, throws nothing and
        // keeps its last identifier.
        QVERIFY(!check->CheckClientEvent("learner"));
        QCOMPARE(check->LastEventID(), std::string("EVT-0001"));
        ServiceControl("/_dev/bin/config", {{"reset", true}});

        // A later run: the store remembers.
        check.reset();
        // The check is destroyed just before this because it refers to the counting store that
        // Restart() replaces. The module and the source stay in use.
        Restart();
        check = std::make_unique<TNoticeCheck>(source, *FCounting);
        QVERIFY(!check->CheckClientEvent("learner"));
        // The new check starts without a last identifier, so it has to ask the store once, and the
        // store finds EVT-0001.
        QCOMPARE(FCounting->LookUps, 1);

        // A newer notice shows.
        ServiceControl("/_dev/bin/notices", {{"EventID", "evt-0002"},
                                             {"EventTitle", "B"},
                                             {"EventContent", "body"},
                                             {"EventUrl", "http://example.invalid/b"},
                                             {"EventAddTime", time(now)}});
        const auto newer = check->CheckClientEvent("learner");
        QVERIFY(newer);
        check->RecordShown();
        QCOMPARE(newer->Url, QStringLiteral("http://example.invalid/b"));
        // Two rows for all the checks made so far: neither the repeated check, nor the failed
        // request, nor the restart added one.
        QCOMPARE(Rows(StoreFile(), "SELECT ID, Name, EventID FROM SampleRecord ORDER BY ID"),
                 QList<QStringList>({{"1", "learner", "EVT-0001"}, {"2", "learner", "EVT-0002"}}));

        // An answer without a column the check reads: the table's error, naming it.
        ServiceControl("/_dev/bin/notices", {{"EventID", "evt-0003"},
                                             {"EventTitle", "C"},
                                             {"EventAddTime", time(now.addSecs(60))}});
        // Drops the column from the answer altogether, unlike the null EventUrl of the first
        // notice, which only gave an empty link.
        ServiceControl("/_dev/bin/config", {{"missingColumn", "EventUrl"}});
        try {
            check->CheckClientEvent("learner");
            QFAIL("no error");
        } catch (const EDAFieldNotFound& e) {
            QCOMPARE(QString::fromStdString(e.FieldName()), QStringLiteral("EventUrl"));
        }
        // As in missingColumn, the identifier was taken before the missing column was read, so it
        // is remembered for this run but not stored.
        QCOMPARE(check->LastEventID(), std::string("EVT-0003"));
        QVERIFY(!FStore->IsEventShown("EVT-0003"));
        ServiceControl("/_dev/bin/config", {{"reset", true}});
    }
};

// Runs the tests with a core application and no GUI, so no display is needed. The moc output is
// included below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestNoticeCheck)
#include "tst_noticecheck.moc"
