#include "app/WebEngineSwitches.h"

#include <QTest>

// The web engine's switches the program adds: after the learner's own, never twice, and the
// variable as it was once the engine has started.
class TestWebEngineSwitches : public QObject {
    Q_OBJECT
private slots:
    void added_data();
    void added();
    void scope_data();
    void scope();
};

void TestWebEngineSwitches::added_data() {
    QTest::addColumn<QByteArray>("given");
    QTest::addColumn<QByteArray>("result");
    QTest::newRow("nothing") << QByteArray() << QByteArray("--no-unsandboxed-zygote");
    QTest::newRow("blank") << QByteArray("  ") << QByteArray("--no-unsandboxed-zygote");
    QTest::newRow("the learner's first")
        << QByteArray("--disable-gpu  --lang=zh-CN ")
        << QByteArray("--disable-gpu  --lang=zh-CN --no-unsandboxed-zygote");
    QTest::newRow("already there")
        << QByteArray("--no-unsandboxed-zygote --disable-gpu")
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

void TestWebEngineSwitches::scope_data() {
    QTest::addColumn<bool>("set");
    QTest::addColumn<QByteArray>("before");
    QTest::newRow("unset") << false << QByteArray();
    QTest::newRow("set empty") << true << QByteArray();
    QTest::newRow("set") << true << QByteArray("--disable-gpu");
}

void TestWebEngineSwitches::scope() {
    QFETCH(bool, set);
    QFETCH(QByteArray, before);
    const char* name = "QTWEBENGINE_CHROMIUM_FLAGS";
    if (set)
        qputenv(name, before);
    else
        qunsetenv(name);
    {
        const TWebEngineSwitchesScope scope;
        QCOMPARE(qgetenv(name), WithOwnWebEngineSwitches(before));
    }
    QCOMPARE(qEnvironmentVariableIsSet(name), set);
    QCOMPARE(qgetenv(name), before);
}

QTEST_GUILESS_MAIN(TestWebEngineSwitches)
#include "tst_webengineswitches.moc"
