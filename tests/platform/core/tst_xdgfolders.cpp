/*
 * Checks where the XDG config, data and cache folders are found for different settings of HOME and
 * the XDG variables. Each row gives one value for HOME and one shared by the three variables; the
 * test puts them in the environment through TEnvironment, calls the three functions and compares.
 * The old environment comes back when the helper leaves scope, also after a failed comparison,
 * since QCOMPARE then returns from the function.
 */
#include "platform/core/XdgFolders.h"

#include <QtTest>

#include <pwd.h>
#include <unistd.h>

// Sets or unsets (a null value) an environment variable for one test and puts it back after.
class TEnvironment {
public:
    void Set(const char* name, const QByteArray& value) {
        // The old state is saved before the change. The name is kept as a bare pointer, so it must
        // outlive this object; string literals do.
        FSaved.append({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~TEnvironment() {
        // Restores in reverse, so if one name was set twice, its oldest saved value is written
        // last and wins.
        for (auto it = FSaved.crbegin(); it != FSaved.crend(); ++it) {
            if (it->WasSet)
                qputenv(it->Name, it->Value);
            else
                qunsetenv(it->Name);
        }
    }

private:
    struct TSaved {
        const char* Name;
        bool WasSet;
        QByteArray Value;
    };
    QList<TSaved> FSaved;
};

class TestXdgFolders : public QObject {
    Q_OBJECT

private slots:
    void folders_data();
    void folders();
};

void TestXdgFolders::folders_data() {
    QTest::addColumn<QByteArray>("home");     // null: unset
    QTest::addColumn<QByteArray>("variable"); // null: unset
    QTest::addColumn<QString>("config");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("cache");
    // Read from the password database by user ID, independently of HOME, so it gives the expected
    // folder when HOME is unset or empty.
    const QString passwdHome = QString::fromLocal8Bit(::getpwuid(::getuid())->pw_dir);
    QTest::newRow("unset: defaults under home")
        << QByteArray("/home/learner") << QByteArray() << "/home/learner/.config"
        << "/home/learner/.local/share"
        << "/home/learner/.cache";
    QTest::newRow("absolute: taken as it is")
        << QByteArray("/home/learner") << QByteArray("/srv/x") << "/srv/x"
        << "/srv/x"
        << "/srv/x";
    QTest::newRow("relative: ignored")
        << QByteArray("/home/learner") << QByteArray("rel/x") << "/home/learner/.config"
        << "/home/learner/.local/share"
        << "/home/learner/.cache";
    // A QByteArray made from an empty literal is empty but not null, so Set exports the variable
    // with no content instead of unsetting it.
    QTest::newRow("empty: ignored")
        << QByteArray("/home/learner") << QByteArray("") << "/home/learner/.config"
        << "/home/learner/.local/share"
        << "/home/learner/.cache";
    QTest::newRow("no HOME: the password database's home")
        << QByteArray() << QByteArray() << passwdHome + "/.config" << passwdHome + "/.local/share"
        << passwdHome + "/.cache";
    QTest::newRow("empty HOME: the password database's home")
        << QByteArray("") << QByteArray() << passwdHome + "/.config" << passwdHome + "/.local/share"
        << passwdHome + "/.cache";
}

void TestXdgFolders::folders() {
    QFETCH(QByteArray, home);
    QFETCH(QByteArray, variable);
    QFETCH(QString, config);
    QFETCH(QString, data);
    QFETCH(QString, cache);
    TEnvironment environment;
    environment.Set("HOME", home);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        environment.Set(name, variable);
    QCOMPARE(QString::fromStdString(XdgConfigHome()), config);
    QCOMPARE(QString::fromStdString(XdgDataHome()), data);
    QCOMPARE(QString::fromStdString(XdgCacheHome()), cache);
}

QTEST_GUILESS_MAIN(TestXdgFolders)
#include "tst_xdgfolders.moc"
