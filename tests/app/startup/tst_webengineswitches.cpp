#include "app/WebEngineSwitches.h"

#include <QTest>

// The web engine's switches the program adds: after the learner's own, never twice, and the
// variable as it was once the engine has started.
class TestWebEngineSwitches : public QObject {
    Q_OBJECT
private slots:
    void added_data();
    void added();
    void addedOnce_data();
    void addedOnce();
};

void TestWebEngineSwitches::added_data() {
    QTest::addColumn<QByteArray>("given");
    QTest::addColumn<QByteArray>("result");
    QTest::newRow("nothing") << QByteArray() << QByteArray("--no-unsandboxed-zygote");
    QTest::newRow("blank") << QByteArray("  ") << QByteArray("--no-unsandboxed-zygote");
    QTest::newRow("the learner's first")
        << QByteArray("--disable-gpu  --lang=zh-CN ")
        << QByteArray("--disable-gpu  --lang=zh-CN --no-unsandboxed-zygote");
    QTest::newRow("already there") << QByteArray("--no-unsandboxed-zygote --disable-gpu")
                                   << QByteArray("--no-unsandboxed-zygote --disable-gpu");
    QTest::newRow("a longer name is another switch")
        << QByteArray("--no-unsandboxed-zygote-x")
        << QByteArray("--no-unsandboxed-zygote-x --no-unsandboxed-zygote");
}

void TestWebEngineSwitches::added() {
    QFETCH(QByteArray, given);
    QFETCH(QByteArray, result);
    QCOMPARE(WithOwnWebEngineSwitches(given), result);
}

void TestWebEngineSwitches::addedOnce_data() {
    QTest::addColumn<bool>("set");
    QTest::addColumn<QByteArray>("before");
    QTest::newRow("unset") << false << QByteArray();
    QTest::newRow("set empty") << true << QByteArray();
    QTest::newRow("set") << true << QByteArray("--disable-gpu");
}

// The switches stay in the variable: putting them back out later would change the environment
// while other threads read it. A second call (a restart of the program) adds nothing twice.
void TestWebEngineSwitches::addedOnce() {
    QFETCH(bool, set);
    QFETCH(QByteArray, before);
    const char* name = "QTWEBENGINE_CHROMIUM_FLAGS";
    if (set)
        qputenv(name, before);
    else
        qunsetenv(name);
    AddOwnWebEngineSwitches();
    QCOMPARE(qgetenv(name), WithOwnWebEngineSwitches(before));
    AddOwnWebEngineSwitches();
    QCOMPARE(qgetenv(name), WithOwnWebEngineSwitches(before));
}

QTEST_GUILESS_MAIN(TestWebEngineSwitches)
#include "tst_webengineswitches.moc"
