/*
 * Checks how one entry string is split into a property path, an optional default value, an
 * optional key name and an optional word of flag letters. A data table feeds entries and their
 * expected parts to one test slot, which builds a TrsProperty from the text and compares what its
 * accessors return. A second slot parses two entries with the same object, to show that the later
 * result does not depend on the earlier one. Commas, quotes and word length decide what a piece of
 * text means.
 */
#include "settings/rsProperty.h"

#include <QtTest>

class TestRsProperty : public QObject {
    Q_OBJECT

private slots:
    // The column types must be exactly those that parsesEntries() names in QFETCH. Kind and mode
    // travel as int, so the enums need no registration as meta types.
    void parsesEntries_data() {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<bool>("hasDefault");
        QTest::addColumn<QByteArray>("def");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("encrypted");

        auto row = [](const char* name, const char* entry, const char* path, const char* key,
                      bool hasDefault, const char* def, bool enabled, TrsPropertyKind kind,
                      TrsPropertyMode mode, bool encrypted) {
            // Values go in by column order. QByteArray is spelled out because a char literal
            // streamed into a row is stored as QString, which would not match the columns.
            QTest::newRow(name) << QByteArray(entry) << QByteArray(path) << QByteArray(key)
                                << hasDefault << QByteArray(def) << enabled << int(kind)
                                << int(mode) << encrypted;
        };
        row("path alone", "editusername.Text", "editusername.Text", "editusername.Text", false, "",
            true, pkProperty, pmLoadSave, false);
        // Flag letters are read by position: E enables, P picks the kind, and R, W or D picks load
        // only, save only or both.
        row("load only", "edit.Text,EPR", "edit.Text", "edit.Text", false, "", true, pkProperty,
            pmLoadOnly, false);
        row("save only", "edit.Text,EPW", "edit.Text", "edit.Text", false, "", true, pkProperty,
            pmSaveOnly, false);
        row("disabled", "edit.Text,DPD", "edit.Text", "edit.Text", false, "", false, pkProperty,
            pmLoadSave, false);
        row("encrypted", "edit.Text,EPDC", "edit.Text", "edit.Text", false, "", true, pkProperty,
            pmLoadSave, true);
        // A fourth letter turns encryption on if it is C. X leaves it off, and the word does not
        // become a default value either.
        row("four letters, last not C", "edit.Text,EPDX", "edit.Text", "edit.Text", false, "", true,
            pkProperty, pmLoadSave, false);
        row("custom", "edit.Text,ECR", "edit.Text", "edit.Text", false, "", true, pkCustom,
            pmLoadOnly, false);
        row("user", "Anything,EUD", "Anything", "Anything", false, "", true, pkUser, pmLoadSave,
            false);
        row("none", "edit.Text,EVD", "edit.Text", "edit.Text", false, "", true, pkNone, pmLoadSave,
            false);
        row("unknown letters count as P and D", "edit.Text,EXY", "edit.Text", "edit.Text", false,
            "", true, pkProperty, pmLoadSave, false);
        // Case matters: e is not E, so the entry is disabled, while p and d give the same result
        // as unknown letters.
        row("lower-case e disables", "edit.Text,epd", "edit.Text", "edit.Text", false, "", false,
            pkProperty, pmLoadSave, false);
        row("default with trailing comma", "edit.Text,abc,", "edit.Text", "edit.Text", true, "abc",
            true, pkProperty, pmLoadSave, false);
        // Without the closing comma, abc has the length of a flag word and is read as one: a is
        // not E, so the entry is disabled, and b and c fall back to property and load-save.
        row("three letters without trailing comma are a flag word", "edit.Text,abc", "edit.Text",
            "edit.Text", false, "", false, pkProperty, pmLoadSave, false);
        row("default and flag word", "edit.Text,hello world,EPR", "edit.Text", "edit.Text", true,
            "hello world", true, pkProperty, pmLoadOnly, false);
        row("quoted default and key name", "edit.Text,\"abc\",\"mykey\",", "edit.Text", "mykey",
            true, "abc", true, pkProperty, pmLoadSave, false);
        row("quoted default, key name and flags", "edit.Text,\"a,b\",\"my key\",EPWC", "edit.Text",
            "my key", true, "a,b", true, pkProperty, pmSaveOnly, true);
        row("quoted default alone", "edit.Text,\"a,b\",", "edit.Text", "edit.Text", true, "a,b",
            true, pkProperty, pmLoadSave, false);
        row("empty default", "edit.Text,,", "edit.Text", "edit.Text", true, "", true, pkProperty,
            pmLoadSave, false);
        row("trailing comma only", "edit.Text,", "edit.Text", "edit.Text", false, "", true,
            pkProperty, pmLoadSave, false);
        // The closing comma marks everything after the first comma as the default, so a,b stays in
        // one piece.
        row("default split at the first comma", "x,a,b,", "x", "x", true, "a,b", true, pkProperty,
            pmLoadSave, false);
        // Six letters are too long for a flag word, and no comma closes them as a default, so
        // abcdef has no effect.
        row("no flag word, no trailing comma", "x,abcdef", "x", "x", false, "", true, pkProperty,
            pmLoadSave, false);
        row("four-letter word after a short path", "ab,EPDC", "ab", "ab", false, "", true,
            pkProperty, pmLoadSave, true);
        row("empty quoted key name keeps the path", "x,\"d\",\"\",", "x", "x", true, "d", true,
            pkProperty, pmLoadSave, false);
        row("empty entry", "", "", "", false, "", true, pkProperty, pmLoadSave, false);
        row("whole component", "Panel1", "Panel1", "Panel1", false, "", true, pkProperty,
            pmLoadSave, false);
    }
    void parsesEntries() {
        QFETCH(QByteArray, entry);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, key);
        QFETCH(bool, hasDefault);
        QFETCH(QByteArray, def);
        QFETCH(bool, enabled);
        QFETCH(int, kind);
        QFETCH(int, mode);
        QFETCH(bool, encrypted);
        const TrsProperty p(entry.toStdString());
        QCOMPARE(QByteArray::fromStdString(p.PropertyPath()), path);
        QCOMPARE(QByteArray::fromStdString(p.KeyName()), key);
        QCOMPARE(p.HasDefault(), hasDefault);
        QCOMPARE(QByteArray::fromStdString(p.DefaultValue()), def);
        QCOMPARE(p.Enabled(), enabled);
        QCOMPARE(int(p.Kind()), kind);
        QCOMPARE(int(p.Mode()), mode);
        QCOMPARE(p.Encrypted(), encrypted);
    }

    void reuseForgetsThePreviousEntry() {
        TrsProperty p;
        // This entry moves the default, key name, enabled state, kind, mode and encryption away
        // from what a bare path gives, so a field that Parse() did not reset would show up below.
        p.Parse("a.Text,\"x\",\"k\",DUWC");
        p.Parse("b.Checked");
        QCOMPARE(p.PropertyPath(), std::string("b.Checked"));
        QCOMPARE(p.KeyName(), std::string("b.Checked"));
        QVERIFY(!p.HasDefault());
        QVERIFY(p.Enabled());
        QCOMPARE(p.Kind(), pkProperty);
        QCOMPARE(p.Mode(), pmLoadSave);
        QVERIFY(!p.Encrypted());
    }
};

// Runs the slots without creating an application object; parsing strings needs no event loop.
QTEST_APPLESS_MAIN(TestRsProperty)
#include "tst_rsproperty.moc"
