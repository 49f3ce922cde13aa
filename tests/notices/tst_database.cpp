/*
 * Drives Tdm's fetch of the current notice against a local development service, over real HTTP,
 * and checks both the bytes sent and the table that results. One service process serves the whole
 * run. A test sets the service's behaviour and notices through its control paths, builds its own
 * Tdm on the service's port, calls FetchClientEvent and reads DataTable. FetchClientEvent reports
 * failure through the table and not by throwing: an answer without rows leaves it active with its
 * columns, a failure leaves it inactive with none. The service keeps its state between tests, so
 * init resets it before each one.
 */
#include "notices/database.h"

#include "VostrelConfig.h"

#include "platform/core/TextCodec.h"
#include "platform/http/HttpClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A fixed ID to put in place of the module's own, so that the request body can be compared byte
// for byte with the stored fixture.
const TROClientID SampleClientID = {0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xF0, 0xDE,
                                    0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

// Spaces and line breaks in the fixture are free: simplified() turns each run of them into one
// space, and replace() then drops those. A fixture that cannot be opened ends the whole run
// through qFatal.
QByteArray LoadHex(const char* name) {
    QFile file(QStringLiteral(VOSTREL_TEST_DATA_DIR "/data/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return QByteArray::fromHex(file.readAll().simplified().replace(' ', ""));
}

QString Utf8(const char* s) {
    return QString::fromUtf8(s);
}

} // namespace

class TestDatabase : public QObject {
    Q_OBJECT

private:
    // Declared before FService, so it is destroyed after it: the service keeps its port file and
    // data in this directory.
    QTemporaryDir FDir;
    QProcess FService;
    // Zero until initTestCase has read the port the service chose; Host and Control are of no use
    // before that.
    quint16 FPort = 0;

    std::string Host() const { return "127.0.0.1:" + std::to_string(FPort); }

    // With post false the body is ignored. A failed call is only logged and its body is parsed all
    // the same; text that is not JSON gives a null document, which callers notice through
    // isObject, isArray or a missing value.
    QJsonDocument Control(const QString& path, const QJsonObject& body = {}, bool post = true) {
        THttpClient http;
        http.SetReadTimeout(5000);
        const QUrl url(QStringLiteral("http://127.0.0.1:%1%2").arg(FPort).arg(path));
        const THttpResult r =
            post ? http.Post(url, QJsonDocument(body).toJson(), "application/json") : http.Get(url);
        if (!r.Ok)
            qWarning() << path << r.Status << r.Error << r.Body;
        return QJsonDocument::fromJson(r.Body);
    }
    // Sends reset along with the given options, so that they replace the earlier ones instead of
    // adding to them; Configure({}) therefore brings back the plain answers. A failed QVERIFY in a
    // helper fails the test but returns only from the helper.
    void Configure(const QJsonObject& options) {
        QJsonObject o = options;
        o["reset"] = true;
        QVERIFY(Control("/_dev/bin/config", o).isObject());
    }
    // A reply without a count reads as 0 and so fails here, before a test can mistake a notice
    // that was not stored for a fetch that found none.
    void AddNotice(const QJsonObject& notice) {
        QVERIFY(Control("/_dev/bin/notices", notice).object().value("count").toInt() > 0);
    }
    // The data requests recorded since init cleared the list. Calls made through Control are not
    // among them, so tests can compare exact counts.
    QJsonArray Requests() { return Control("/_dev/bin/requests", {}, false).array(); }

    static QString Wide(const TDADataTable& t, const char* column) {
        return QString::fromStdU16String(t.FieldByName(column).AsWideString());
    }

    // The link is an explicit null, to tell a null field from an empty one, and the content holds
    // markup that must arrive unchanged. State and times are left out; such a notice counts as
    // active.
    void AddStandardNotice() {
        AddNotice({{"EventID", "evt-0001"},
                   {"EventTitle", Utf8("\xe9\x80\x9a\xe7\x9f\xa5")},
                   {"EventContent", Utf8("\xe5\x86\x85\xe5\xae\xb9 <b>x</b>")},
                   {"EventUrl", QJsonValue::Null}});
    }

private slots:
    void initTestCase() {
        QVERIFY(FDir.isValid());
        const QString portFile = FDir.filePath("port");
        FService.setProgram(QStringLiteral(VOSTREL_DEVSERVICE_PATH));
        // Port 0 lets the system pick a free port, so runs side by side do not collide; the
        // service reports its choice through the port file.
        FService.setArguments(
            {"--port", "0", "--port-file", portFile, "--data-dir", FDir.filePath("service")});
        FService.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FService.start();
        QVERIFY(FService.waitForStarted(10000));
        // Waits for content and not just for the file, which may exist before the number is
        // written to it.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(portFile).size() > 0, 10000);
        QFile file(portFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // toUShort gives 0 for text that is no valid port, so the check below catches a bad file
        // as well as a zero.
        FPort = file.readAll().trimmed().toUShort();
        QVERIFY(FPort != 0);
    }

    void cleanupTestCase() {
        FService.kill();
        // Waits until the process is gone, so that it no longer uses the directory when FDir
        // removes it.
        FService.waitForFinished(5000);
    }

    // Qt Test calls this before each test function and again for each data row. The code page is
    // set for the whole program, and AsString depends on it.
    void init() {
        TTextCodec::SetAnsiCodePage("GBK");
        Configure({});
        QVERIFY(Control("/_dev/bin/notices/clear").isObject());
        QVERIFY(Control("/_dev/bin/requests/clear").isArray());
    }

    // Before any fetch the module holds no notice (the check reads nothing stale), and the
    // build's data host is the one it asks.
    void freshModuleHoldsNoNotice() {
        // Only builds the module with its default host and never fetches, so the test sends
        // nothing to that host.
        Tdm production;
        QCOMPARE(production.ROWinInetHTTPChannel1.TargetUrl,
                 "http://" + std::string(VOSTREL_DATA_HOST) + "/BIN");
        QVERIFY(!production.DataTable.Active());
        QCOMPARE(production.DataTable.RecordCount(), 0);
        QVERIFY_THROWS_EXCEPTION(EDAFieldNotFound,
                                 production.DataTable.FieldByName(Tdm::EventIDColumn));
    }

    void requestIsTheProgramsCall() {
        AddStandardNotice();
        Tdm module(Host());
        module.ROBINMessage.ClientID = SampleClientID;
        module.FetchClientEvent();
        // The second call on the same module must send the same bytes as the first: nothing in the
        // body may count up or change between calls.
        module.FetchClientEvent();
        const QJsonArray requests = Requests();
        QCOMPARE(requests.size(), 2);
        for (const auto& value : requests) {
            const QJsonObject r = value.toObject();
            // Both sides are turned into spaced hex so that a mismatch prints readably.
            QCOMPARE(QByteArray::fromHex(r["bodyHex"].toString().toLatin1()).toHex(' '),
                     LoadHex("request-clientevent.hex").toHex(' '));
            QCOMPARE(r["path"].toString(), QString("/BIN"));
            QCOMPARE(r["userAgent"].toString(), QString("RemObjects SDK"));
            QCOMPARE(r["contentType"].toString(), QString("application/octet-stream"));
            QCOMPARE(r["aSQLText"].toString(), QString(Tdm::ClientEventSQL));
            QCOMPARE(r["aIncludeSchema"].toBool(), true);
            QCOMPARE(r["aMaxRecords"].toInt(), -1);
        }
    }

    void oneRow_data() {
        QTest::addColumn<QString>("stringType");
        QTest::addColumn<QString>("eventIdType");
        QTest::addColumn<bool>("compress");
        QTest::addColumn<QString>("eventId");
        QTest::addColumn<QString>("expectedId");
        QTest::newRow("wide strings") << "wide"
                                      << "text" << false << "evt-0001"
                                      << "evt-0001";
        QTest::newRow("wide, compressed") << "wide"
                                          << "text" << true << "evt-0001"
                                          << "evt-0001";
        QTest::newRow("UTF-8 strings") << "utf8"
                                       << "text" << false << "evt-0001"
                                       << "evt-0001";
        QTest::newRow("ANSI strings") << "ansi"
                                      << "text" << true << "evt-0001"
                                      << "evt-0001";
        QTest::newRow("integer ID") << "wide"
                                    << "integer" << false << "4711"
                                    << "4711";
        // The ID goes in as bare lower-case text and must be read back in braces and upper case.
        QTest::newRow("GUID ID") << "wide"
                                 << "guid" << false << "0f8fad5b-d9cb-469f-a165-70867728950e"
                                 << "{0F8FAD5B-D9CB-469F-A165-70867728950E}";
    }
    void oneRow() {
        QFETCH(QString, stringType);
        QFETCH(QString, eventIdType);
        QFETCH(bool, compress);
        QFETCH(QString, eventId);
        QFETCH(QString, expectedId);
        Configure(
            {{"stringType", stringType}, {"eventIdType", eventIdType}, {"compress", compress}});
        AddNotice({{"EventID", eventId},
                   {"EventTitle", Utf8("\xe9\x80\x9a\xe7\x9f\xa5")},
                   {"EventContent", Utf8("\xe5\x86\x85\xe5\xae\xb9 <b>x</b>")},
                   {"EventUrl", QJsonValue::Null}});
        Tdm module(Host());
        // Short GBK texts can also be valid UTF-8: a server that sends 8-bit text in the ANSI
        // code page needs the table told so.
        if (stringType == "ansi")
            module.DataTable.StringEncoding = TDAStringEncoding::seAnsi;
        module.FetchClientEvent();
        const TDADataTable& t = module.DataTable;
        QVERIFY(t.Active());
        QCOMPARE(t.RecordCount(), 1);
        QCOMPARE(QString::fromStdString(t.FieldByName("EventID").AsString()), expectedId);
        QCOMPARE(Wide(t, "EventTitle"), Utf8("\xe9\x80\x9a\xe7\x9f\xa5"));
        // The title in the program's code page (GBK).
        QCOMPARE(QByteArray::fromStdString(t.FieldByName("EventTitle").AsString()),
                 QByteArray("\xcd\xa8\xd6\xaa"));
        QCOMPARE(Wide(t, "EventContent"), Utf8("\xe5\x86\x85\xe5\xae\xb9 <b>x</b>"));
        QVERIFY(!t.FieldByName("EventContent").IsNull());
        // A null field keeps its null flag and still reads as empty text, so code that needs the
        // difference must ask IsNull.
        QVERIFY(t.FieldByName("EventUrl").IsNull());
        QCOMPARE(Wide(t, "EventUrl"), QString());
        QCOMPARE(t.FieldCount(), size_t(4));
    }

    // The expected notice, added one day ago, is stored between the older two, so storage order
    // cannot produce it. The inactive, expired and future ones carry today's time: each would win
    // on age if its filter failed.
    void newestActiveNoticeIsChosen() {
        const QDateTime now = QDateTime::currentDateTime();
        auto at = [&](int days) { return now.addDays(days).toString("yyyy-MM-dd HH:mm:ss"); };
        AddNotice({{"EventID", "old"}, {"EventAddTime", at(-3)}});
        AddNotice({{"EventID", "newest"}, {"EventAddTime", at(-1)}});
        AddNotice({{"EventID", "middle"}, {"EventAddTime", at(-2)}});
        AddNotice({{"EventID", "inactive"}, {"EventState", 0}, {"EventAddTime", at(0)}});
        AddNotice({{"EventID", "expired"}, {"EventEndTime", at(-1)}, {"EventAddTime", at(0)}});
        AddNotice({{"EventID", "future"}, {"EventStartTime", at(1)}, {"EventAddTime", at(0)}});
        Tdm module(Host());
        module.FetchClientEvent();
        QCOMPARE(module.DataTable.RecordCount(), 1);
        QCOMPARE(module.DataTable.FieldByName("EventID").AsString(), std::string("newest"));
    }

    void noRow_data() {
        QTest::addColumn<bool>("withNotice");
        QTest::newRow("no active notice") << false;
        QTest::newRow("server sends no rows") << true;
    }
    // Both cases, no notice to choose and an answer stripped of its rows, must look alike: an
    // active table with four columns and no records.
    void noRow() {
        QFETCH(bool, withNotice);
        if (withNotice) {
            AddStandardNotice();
            Configure({{"noRows", true}});
        } else {
            AddNotice({{"EventID", "inactive"}, {"EventState", 0}});
        }
        Tdm module(Host());
        module.FetchClientEvent();
        QVERIFY(module.DataTable.Active());
        QCOMPARE(module.DataTable.RecordCount(), 0);
        QCOMPARE(module.DataTable.FieldCount(), size_t(4));
    }

    void serverDown() {
        // A port that nothing listens on any more.
        QTcpServer probe;
        // Listening on port 0 yields a port that was free a moment ago; closing the probe leaves
        // it without a listener.
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        Tdm module("127.0.0.1:" + std::to_string(port));
        module.FetchClientEvent();
        QVERIFY(!module.DataTable.Active());
        QCOMPARE(module.DataTable.RecordCount(), 0);
    }

    void failuresLeaveTheTableClosed_data() {
        QTest::addColumn<QJsonObject>("options");
        QTest::newRow("exception, status 500") << QJsonObject{{"exceptionClass", "EDAException"}};
        // Here the HTTP status reports success, so the failure has to be recognised from the body,
        // after unpacking it.
        QTest::newRow("exception, status 200, compressed") << QJsonObject{
            {"exceptionClass", "EROSessionNotFound"}, {"exceptionStatus", 200}, {"compress", true}};
        QTest::newRow("error status") << QJsonObject{{"httpStatus", 503}};
        QTest::newRow("not found") << QJsonObject{{"httpStatus", 404}};
        QTest::newRow("garbage") << QJsonObject{{"garbage", true}};
        QTest::newRow("nil result") << QJsonObject{{"nilResult", true}};
        QTest::newRow("dropped connection") << QJsonObject{{"dropConnection", true}};
        // 3000 ms is well beyond the 500 ms read time-out the test sets.
        QTest::newRow("slower than the time-out") << QJsonObject{{"delayMs", 3000}};
    }
    void failuresLeaveTheTableClosed() {
        QFETCH(QJsonObject, options);
        AddStandardNotice();
        Tdm module(Host());
        module.ROWinInetHTTPChannel1.ReadTimeout = 500;
        module.FetchClientEvent();
        QCOMPARE(module.DataTable.RecordCount(), 1); // an answer to replace

        Configure(options);
        module.FetchClientEvent();
        QVERIFY(!module.DataTable.Active());
        QCOMPARE(module.DataTable.RecordCount(), 0);
        // The columns of the earlier good answer must go too, not only its row.
        QCOMPARE(module.DataTable.FieldCount(), size_t(0));

        // The next fetch starts afresh.
        Configure({});
        module.FetchClientEvent();
        QCOMPARE(module.DataTable.RecordCount(), 1);
        QCOMPARE(module.DataTable.FieldByName("EventID").AsString(), std::string("evt-0001"));
    }

    void delayWithinTheTimeOut() {
        AddStandardNotice();
        Configure({{"delayMs", 300}});
        Tdm module(Host());
        QElapsedTimer clock;
        clock.start();
        module.FetchClientEvent();
        // The lower bound proves the answer really was delayed; 250 instead of 300 leaves room for
        // timer inaccuracy.
        QVERIFY(clock.elapsed() >= 250);
        QCOMPARE(module.DataTable.RecordCount(), 1);
    }

    void twoFetchesReplaceColumnsAndRows() {
        AddStandardNotice();
        Configure({{"extraColumns", true}});
        Tdm module(Host());
        module.FetchClientEvent();
        QCOMPARE(module.DataTable.RecordCount(), 1);
        // The usual four columns and two extra ones. The next answer leaves out one of the four
        // and must give three, so nothing of this layout may survive.
        QCOMPARE(module.DataTable.FieldCount(), size_t(6));
        QCOMPARE(module.DataTable.FieldByName("EventState").AsString(), std::string("1"));

        Configure({{"missingColumn", "EventUrl"}, {"noRows", true}, {"stringType", "utf8"}});
        module.FetchClientEvent();
        QVERIFY(module.DataTable.Active());
        QCOMPARE(module.DataTable.RecordCount(), 0);
        QCOMPARE(module.DataTable.FieldCount(), size_t(3));
        QCOMPARE(module.DataTable.FieldDef(1).DataType, TDADataType::datString);
        QVERIFY_THROWS_EXCEPTION(EDAFieldNotFound, module.DataTable.FieldByName("EventState"));

        Configure({});
        // Resetting the options is not relied on to remove notices: the earlier one is cleared so
        // that only the new one can be chosen.
        QVERIFY(Control("/_dev/bin/notices/clear").isObject());
        AddNotice({{"EventID", "second"}, {"EventTitle", "B"}});
        module.FetchClientEvent();
        QCOMPARE(module.DataTable.RecordCount(), 1);
        QCOMPARE(module.DataTable.FieldCount(), size_t(4));
        QCOMPARE(module.DataTable.FieldByName("EventID").AsString(), std::string("second"));
        QCOMPARE(module.DataTable.FieldDef(1).DataType, TDADataType::datWideString);
    }

    void missingColumnFailsOnlyWhenRead() {
        AddStandardNotice();
        Configure({{"missingColumn", "EventUrl"}});
        Tdm module(Host());
        module.FetchClientEvent();
        QCOMPARE(module.DataTable.RecordCount(), 1);
        // Caught by hand because the message is checked as well: it must name the missing column.
        try {
            module.DataTable.FieldByName("EventUrl");
            QFAIL("no error for the missing column");
        } catch (const EDAFieldNotFound& e) {
            QVERIFY(QByteArray(e.what()).contains("EventUrl"));
        }
    }

    void requestIsTheSameWhateverHappenedBefore() {
        AddStandardNotice();
        Tdm module(Host());
        Configure({{"httpStatus", 500}});
        module.FetchClientEvent();
        Configure({{"exceptionClass", "EDAException"}});
        module.FetchClientEvent();
        Configure({});
        module.FetchClientEvent();
        module.FetchClientEvent(false, 5); // the flag and the limit reach the wire
        const QJsonArray requests = Requests();
        QCOMPARE(requests.size(), 4);
        for (int i = 0; i < 4; ++i) {
            const QJsonObject r = requests[i].toObject();
            QCOMPARE(r["aSQLText"].toString(), QString(Tdm::ClientEventSQL));
            // Requests 0 to 2 use the defaults, schema wanted and limit -1; request 3 carries the
            // explicit false and 5. The two that were answered with errors are recorded too, hence
            // four in all.
            QCOMPARE(r["aIncludeSchema"].toBool(), i < 3);
            QCOMPARE(r["aMaxRecords"].toInt(), i < 3 ? -1 : 5);
        }
        // Without a schema the fields still come from the descriptors.
        QCOMPARE(module.DataTable.RecordCount(), 1);
        QCOMPARE(module.DataTable.FieldByName("EventID").AsString(), std::string("evt-0001"));
    }
};

// Runs on a core application without a GUI, so the test needs no display.
QTEST_GUILESS_MAIN(TestDatabase)
#include "tst_database.moc"
