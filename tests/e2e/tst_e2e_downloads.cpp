// The browser's downloads and permission question in the real program against the dev service:
// the study material page starts a slow download and a PDF and asks to show notifications; the
// question does not hold up the program, closing it refuses; the files land whole in the
// learner's download folder, and the notice's click opens that folder through the desktop.
#include "tests/e2e/E2eSteps.h"

#include "tests/support/TestFiles.h"

#include <QRect>

using namespace e2e;

namespace {

const QString kQuestionName = QStringLiteral("^权限请求$");

// The balloon near the tray icon: a small window of the program that is neither the main window
// nor the question; 0 when none is shown.
qulonglong BalloonOf(TE2eDesktop& desktop, qint64 pid) {
    for (const QString& id : WindowsOf(desktop, pid)) {
        const QString name = desktop.Xdo({QStringLiteral("getwindowname"), id}).trimmed();
        if (QRegularExpression(kQuestionName).match(name).hasMatch() ||
            QRegularExpression(MainWindowName).match(name).hasMatch())
            continue;
        const QRect r = desktop.Geometry(id.toULongLong());
        if (r.width() >= 100 && r.height() >= 30 && r.height() < 300)
            return id.toULongLong();
    }
    return 0;
}

QStringList Entries(const QString& folder) {
    QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                 QDir::NoDotAndDotDot);
    entries.sort();
    return entries;
}

QStringList Reports(TE2eDesktop& desktop) {
    QStringList reports;
    const QJsonArray all =
        QJsonDocument::fromJson(desktop.Control(QStringLiteral("/_dev/material/reports"))).array();
    for (const QJsonValue& value : all)
        reports << value[QStringLiteral("what")].toString() + u'=' +
                       value[QStringLiteral("value")].toString();
    return reports;
}

} // namespace

class TestE2eDownloads : public QObject {
    Q_OBJECT
private slots:
    void downloadsAndQuestion();
};

void TestE2eDownloads::downloadsAndQuestion() {
    TE2eDesktop desktop;
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    // The learner's download folder, as the desktop names it.
    QVERIFY(WriteFile(desktop.ScratchPath(QStringLiteral("config/user-dirs.dirs")),
                      "XDG_DOWNLOAD_DIR=\"$HOME/下载\"\n"));
    const QString folder = desktop.ScratchPath(QStringLiteral("home/下载"));
    // The index page leads to the material page, which clicks a slow large file and the lecture
    // and asks to show notifications.
    Configure(
        desktop,
        {{"index", QJsonObject{{"body", "<meta http-equiv=\"refresh\" content=\"0;url=/material/"
                                        "index.html?click=large,lecture&ask=notifications\">"}}}});
    QProcess* app = nullptr;
    const qulonglong main = StartAndLogIn(desktop, app);
    QVERIFY(main);

    const qulonglong question = desktop.WaitWindow(kQuestionName);
    QVERIFY(question);
    // The lecture is saved while the question waits and the large file comes.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(folder + QStringLiteral("/讲义.pdf")), 20000);
    QVERIFY(ReadAll(folder + QStringLiteral("/讲义.pdf")).startsWith("%PDF-"));
    QVERIFY(!QFile::exists(folder + QStringLiteral("/large.bin")));
    QTest::qWait(500);
    desktop.Screenshot(QStringLiteral("download-progress-and-question"));
    QVERIFY(Reports(desktop).isEmpty());
    // Closing the question refuses, and the page hears so.
    desktop.WmClose(question);
    QTRY_COMPARE_WITH_TIMEOUT(Reports(desktop), QStringList{QStringLiteral("notifications=denied")},
                              10000);

    // 8 MiB at 2 MiB a second.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(folder + QStringLiteral("/large.bin")), 30000);
    QCOMPARE(QFileInfo(folder + QStringLiteral("/large.bin")).size(), qint64(8 * 1024 * 1024));
    QTRY_COMPARE_WITH_TIMEOUT(
        Entries(folder), (QStringList{QStringLiteral("large.bin"), QStringLiteral("讲义.pdf")}),
        5000);
    // The notice of its end, near the tray icon; its click opens the folder.
    qulonglong balloon = 0;
    QTRY_VERIFY_WITH_TIMEOUT((balloon = BalloonOf(desktop, app->processId())) != 0, 10000);
    desktop.Screenshot(QStringLiteral("download-notice"));
    QVERIFY(desktop.OpenedUrls().isEmpty());
    desktop.ClickAt(balloon, 40, 20);
    QTRY_COMPARE_WITH_TIMEOUT(desktop.OpenedUrls().size(), 1, 10000);
    QCOMPARE(QUrl::fromEncoded(desktop.OpenedUrls().first().toUtf8()).toLocalFile(), folder);
    QCOMPARE(Terminate(app), 0);
}

QTEST_GUILESS_MAIN(TestE2eDownloads)
#include "tst_e2e_downloads.moc"
