// The order of the start-up steps as the program's trace reports them (VOSTREL_STARTUP_TRACE):
// the web engine starts once the login dialog is complete (without a template process for
// unsandboxed children), and the window hidden in the tray gives back memory once, after a while.
#include "tests/e2e/E2eSteps.h"

#include <QDir>
#include <QFile>
#include <QMultiHash>
#include <QTest>

using namespace e2e;

namespace {

// The steps of the trace in the order they came ("vostrel-startup <ms> <step>" lines).
QStringList TraceSteps(const QString& file) {
    QStringList steps;
    QFile trace(file);
    if (!trace.open(QIODevice::ReadOnly))
        return steps;
    static const QRegularExpression line(QStringLiteral("^vostrel-startup [0-9.]+ (.*)$"));
    for (const QByteArray& text : trace.readAll().split('\n')) {
        const auto match = line.match(QString::fromUtf8(text));
        if (match.hasMatch())
            steps << match.captured(1);
    }
    return steps;
}

// Starts the program with its trace going to a file in the scratch folder; the file.
QString StartTraced(TE2eDesktop& desktop, QProcess*& app) {
    const QString file = desktop.ScratchPath(QStringLiteral("startup-trace.txt"));
    QFile::remove(file);
    desktop.SetAppVariable(QStringLiteral("VOSTREL_STARTUP_TRACE"), QStringLiteral("1"));
    desktop.SetAppErrorFile(file);
    app = desktop.StartApp();
    return file;
}

// The command lines of a process's descendants.
QStringList DescendantCommandLines(qint64 pid) {
    QMultiHash<qint64, qint64> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 child = entry.toLongLong(&number);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            children.insert(fields[1].toLongLong(), child);
    }
    QStringList lines;
    QList<qint64> todo = children.values(pid);
    while (!todo.isEmpty()) {
        const qint64 next = todo.takeLast();
        todo << children.values(next);
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(next));
        if (cmdline.open(QIODevice::ReadOnly))
            lines << QString::fromLocal8Bit(cmdline.readAll().replace('\0', ' '));
    }
    return lines;
}

} // namespace

class TestE2eStartup : public QObject {
    Q_OBJECT
private slots:
    void browserStartsOnceTheDialogIsComplete_data();
    void browserStartsOnceTheDialogIsComplete();
    void hiddenWindowReleasesOnce();
    void engineStartsNoUnsandboxedTemplate();
};

void TestE2eStartup::browserStartsOnceTheDialogIsComplete_data() {
    QTest::addColumn<QJsonObject>("image");
    // The steps in the order they must come.
    QTest::addColumn<QStringList>("order");
    const QString painted = QStringLiteral("login dialog painted");
    const QString banner = QStringLiteral("banner drawn");
    const QString browser = QStringLiteral("browser");
    QTest::newRow("banner answered") << QJsonObject{} << QStringList{painted, banner, browser};
    // The local picture stays; the fetch has ended all the same.
    QTest::newRow("banner refused")
        << QJsonObject{{"status", 404}} << QStringList{painted, banner, browser};
    // A banner that takes long does not hold the browser back.
    QTest::newRow("banner slow") << QJsonObject{{"delayMs", 5000}}
                                 << QStringList{painted, browser, banner};
}

void TestE2eStartup::browserStartsOnceTheDialogIsComplete() {
    QFETCH(QJsonObject, image);
    QFETCH(QStringList, order);
    TE2eDesktop desktop;
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    Configure(desktop, QJsonObject{{"image", image}});
    QProcess* app = nullptr;
    const QString trace = StartTraced(desktop, app);
    QVERIFY2(desktop.WaitWindow(LoginDialogName), "the login dialog did not appear");
    QTRY_VERIFY_WITH_TIMEOUT(TraceSteps(trace).contains(order.last()), 20000);
    QVERIFY(!Requests(desktop, QStringLiteral("image")).isEmpty());

    const QStringList steps = TraceSteps(trace);
    for (const QString& step : order)
        QCOMPARE(steps.count(step), 1);
    for (qsizetype i = 1; i < order.size(); ++i)
        QVERIFY2(steps.indexOf(order[i - 1]) < steps.indexOf(order[i]),
                 qPrintable(steps.join(QStringLiteral(", "))));
    QCOMPARE(Terminate(app), 0);
}

void TestE2eStartup::hiddenWindowReleasesOnce() {
    TE2eDesktop desktop;
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    QProcess* app = nullptr;
    const QString trace = StartTraced(desktop, app);
    const qulonglong dialog = desktop.WaitWindow(LoginDialogName);
    QVERIFY2(dialog, "the login dialog did not appear");
    const qulonglong main = LogInToMainWindow(desktop, dialog);
    QVERIFY2(main, "the main window did not appear after the login");
    QTRY_VERIFY_WITH_TIMEOUT(!Requests(desktop, QStringLiteral("index")).isEmpty(), 20000);
    const QString released = QStringLiteral("released while hidden");
    QVERIFY(!TraceSteps(trace).contains(released));

    // Hidden in the tray: the release comes once, after a while.
    QVERIFY(CloseToTray(desktop, main));
    QTRY_VERIFY_WITH_TIMEOUT(TraceSteps(trace).contains(released), 30000);
    QCOMPARE(TraceSteps(trace).count(released), 1);

    // Shown again, the window keeps what it has.
    ChooseTrayShow(desktop);
    QVERIFY(desktop.WaitWindow(MainWindowName));
    QTest::qWait(12000);
    QCOMPARE(TraceSteps(trace).count(released), 1);
    QCOMPARE(Terminate(app), 0);
}

void TestE2eStartup::engineStartsNoUnsandboxedTemplate() {
    TE2eDesktop desktop;
    QVERIFY2(desktop.Start(), qPrintable(desktop.Error()));
    QProcess* app = nullptr;
    const QString trace = StartTraced(desktop, app);
    QVERIFY2(desktop.WaitWindow(LoginDialogName), "the login dialog did not appear");
    QTRY_VERIFY_WITH_TIMEOUT(TraceSteps(trace).contains(QStringLiteral("browser")), 20000);
    const auto engine = [&] {
        return DescendantCommandLines(app->processId()).filter(QStringLiteral("--type=zygote"));
    };
    // The engine's template for its sandboxed children runs; none for children without one.
    QTRY_VERIFY_WITH_TIMEOUT(!engine().isEmpty(), 20000);
    QTest::qWait(1000);
    const QStringList zygotes = engine();
    QVERIFY2(zygotes.filter(QStringLiteral("--no-zygote-sandbox")).isEmpty(),
             qPrintable(zygotes.join(u'\n')));
    QCOMPARE(Terminate(app), 0);
}

QTEST_GUILESS_MAIN(TestE2eStartup)
#include "tst_e2e_startup.moc"
