#include "settings/rsStorage.h"

#include <QtTest>

#include <memory>

namespace {

// Builds raw block bytes, zeros included, at which a plain C string would end. The list takes int
// so that values above 127 need no cast at the call.
std::string Block(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes)
        s += static_cast<char>(b);
    return s;
}

} // namespace

class TestRsStorage : public QObject {
    Q_OBJECT

private slots:
    void pathFormsDesignateTheSameKey_data() {
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("path");
        const QString login = "\\login\\editusername.Text";
        QTest::newRow("as written") << login << "\\login\\editusername.Text";
        QTest::newRow("forward slashes") << login << "/login/editusername.Text";
        QTest::newRow("mixed") << login << "/login\\editusername.Text";
        QTest::newRow("other case") << login << "\\LOGIN\\EditUserName.TEXT";
        QTest::newRow("relative from the root") << login << "login\\editusername.text";
        // Both ends of the alphabet fold.
        QTest::newRow("z folded") << "\\zone\\k"
                                  << "\\ZONE\\K";
        QTest::newRow("Z folded") << "\\ZONE\\K"
                                  << "\\zone\\k";
        QTest::newRow("a folded") << "\\area\\a"
                                  << "\\AREA\\A";
    }
    void pathFormsDesignateTheSameKey() {
        QFETCH(QString, written);
        QFETCH(QString, path);
        TrsStorage store;
        store.WriteString(written.toStdString(), "alice");
        QCOMPARE(store.ReadString(path.toStdString(), "none"), std::string("alice"));
        // The read through the other spelling must not have added a second record.
        QCOMPARE(store.KeyCount(), 1);
        QCOMPARE(store.SectionCount(), 1);
    }

    // Letters fold to upper case before bytes compare: "z" sorts as "Z", before "[", "_" and
    // "`", which lie between the two cases.
    void namesSortWithLettersFolded_data() {
        QTest::addColumn<QByteArray>("lower");
        QTest::addColumn<QByteArray>("higher");
        // z is byte 122 and would sort after [, which is 91; folded to Z it is 90 and comes first.
        // QByteArray is spelled out because a bare literal would be stored as QString and not
        // match the column type.
        QTest::newRow("z before [") << QByteArray("z") << QByteArray("[");
        QTest::newRow("z before _") << QByteArray("z") << QByteArray("_");
        QTest::newRow("z before `") << QByteArray("z") << QByteArray("`");
        QTest::newRow("zone before _x") << QByteArray("zone") << QByteArray("_x");
        QTest::newRow("a before `") << QByteArray("a") << QByteArray("`");
        QTest::newRow("@ before a") << QByteArray("@") << QByteArray("a");
        QTest::newRow("Y before z") << QByteArray("Y") << QByteArray("z");
    }
    void namesSortWithLettersFolded() {
        QFETCH(QByteArray, lower);
        QFETCH(QByteArray, higher);
        TrsStorage store;
        const std::string low = lower.toStdString(), high = higher.toStdString();
        // The higher name is written first, so the lower one has to be inserted in front of it in
        // both tables. Four different values tell a key found by its name from a neighbour.
        store.WriteInteger("\\" + high + "\\k", 1);
        store.WriteInteger("\\" + low + "\\k", 2);
        store.WriteInteger("\\" + high, 3);
        store.WriteInteger("\\" + low, 4);
        QCOMPARE(store.SectionCount(), 2);
        QCOMPARE(store.Sections(0).Name, low);
        QCOMPARE(store.Sections(1).Name, high);
        // Root keys first, then the sections' keys in section order.
        QCOMPARE(store.KeyItems(0).Name, low);
        QCOMPARE(store.KeyItems(1).Name, high);
        // The searches agree with the order.
        QCOMPARE(store.ReadString("\\" + low + "\\k", ""), std::string("2"));
        QCOMPARE(store.ReadString("\\" + high, ""), std::string("3"));
    }

    void relativePathDependsOnCurrentSection() {
        TrsStorage store;
        store.WriteString("\\login\\editusername.Text", "alice");
        store.SetRootSection("other");
        // The relative path now means \other\login\editusername.Text, which does not exist. The
        // leading backslash in the next call makes the path start at the root again.
        QCOMPARE(store.ReadString("login\\editusername.Text", "none"), std::string("none"));
        QCOMPARE(store.ReadString("\\login\\editusername.Text", "none"), std::string("alice"));
        store.SetRootSection("login");
        QCOMPARE(store.ReadString("editusername.Text", "none"), std::string("alice"));
    }

    void readOfMissingKeyCreatesNothing() {
        TrsStorage store;
        // Two different defaults are tried: if the first read stored its default, the second call
        // would return true instead of false.
        QCOMPARE(store.ReadBoolean("\\SysSet\\chkautostart.Checked", true), true);
        QCOMPARE(store.ReadBoolean("\\SysSet\\chkautostart.Checked", false), false);
        QCOMPARE(store.SectionCount(), 0);
        QCOMPARE(store.KeyCount(), 0);
        QVERIFY(!store.KeyExists("\\SysSet\\chkautostart.Checked"));
    }

    void writeBooleanCreatesSectionAndKey() {
        TrsStorage store;
        std::vector<std::string> added;
        store.OnKeyAdd = [&](TComponent* sender, const std::string& key) {
            // A failing QCOMPARE returns from the lambda, not from the test slot, so the slot
            // would be marked as failed but run on.
            QCOMPARE(sender, static_cast<TComponent*>(&store));
            added.push_back(key);
        };
        store.WriteBoolean("\\login\\chkautologin.Checked", true);
        QCOMPARE(store.SectionCount(), 1);
        QCOMPARE(store.Sections(0).Id, 1);
        QCOMPARE(store.Sections(0).Name, std::string("login"));
        QCOMPARE(added, std::vector<std::string>{"chkautologin.Checked"});
        QCOMPARE(store.ReadBoolean("\\login\\chkautologin.Checked", false), true);
        // True from WriteBoolean is all one bits.
        QCOMPARE(store.KeyItems(0).ValueInt32(), -1);
    }

    void nestedSectionsGetIdsAndPaths() {
        TrsStorage store;
        // One write creates the missing sections from the outside in: a gets id 1, then b gets id
        // 2 with a as its parent. Parent id 0 stands for the root, which has no section record of
        // its own.
        store.WriteInteger("\\a\\b\\c", 5);
        QCOMPARE(store.SectionCount(), 2);
        int a = store.FindSection("\\a", false);
        int b = store.FindSection("\\a\\b", false);
        QVERIFY(a >= 0 && b >= 0);
        QCOMPARE(store.Sections(a).Id, 1);
        QCOMPARE(store.Sections(a).ParentId, 0);
        QCOMPARE(store.Sections(b).Id, 2);
        QCOMPARE(store.Sections(b).ParentId, 1);
        QCOMPARE(store.SectionPath(b), std::string("a\\b"));
        // An index outside the table gives an empty path instead of failing; -1 is also what
        // CurrentSection() returns at the root.
        QCOMPARE(store.SectionPath(-1), std::string());
        QCOMPARE(store.SectionPath(99), std::string());
        QVERIFY(store.SectionExists("a"));
        QVERIFY(!store.SectionExists(""));
        QVERIFY(!store.SectionExists("\\"));
    }

    void unresolvablePaths_data() {
        QTest::addColumn<QString>("path");
        // A section name between two separators must not be empty. Here the piece between a and b
        // is, so the whole path is refused: no key is written and a read returns the default.
        QTest::newRow("empty component") << "\\a\\\\b\\key";
        QTest::newRow("separators only as section") << "\\\\key";
        QTest::newRow("three separators") << "\\\\\\key";
    }
    void unresolvablePaths() {
        QFETCH(QString, path);
        TrsStorage store;
        store.WriteString(path.toStdString(), "x");
        QCOMPARE(store.KeyCount(), 0);
        QCOMPARE(store.ReadString(path.toStdString(), "default"), std::string("default"));
        QCOMPARE(store.FindKey(path.toStdString(), true), -1);
    }

    void singleBackslashIsTheEmptyRootKey() {
        TrsStorage store;
        TMemoryStream data("\x01\x02\x03", 3);
        // The write has to take the whole stream, not just the rest after the position: three
        // bytes arrive although one lies ahead, and the stream is left at its end.
        data.SetPosition(2);
        store.WriteStream("\\", data);
        QCOMPARE(data.Position(), int64_t(3));
        QCOMPARE(store.KeyCount(), 1);
        QCOMPARE(store.KeyItems(0).Name, std::string());
        QCOMPARE(store.KeyItems(0).SectionId, 0);
        QCOMPARE(store.KeyItems(0).Kind, ktBinary);
        TMemoryStream out;
        QCOMPARE(store.ReadBinary("\\", out), int64_t(3));
        QCOMPARE(out.ToString(), std::string("\x01\x02\x03", 3));
    }

    void trailingSeparatorIsEmptyKeyOfSection() {
        TrsStorage store;
        // The text after the last backslash is the key name, so this path names the key with an
        // empty name inside sec, and KeyPath() gives back the same form.
        store.WriteInteger("\\sec\\", 7);
        QCOMPARE(store.KeyCount(), 1);
        QCOMPARE(store.KeyItems(0).Name, std::string());
        QCOMPARE(store.KeyWrapper().KeyPath(), std::string("\\sec\\"));
    }

    void sectionsAndKeysSortByName() {
        TrsStorage store;
        store.WriteInteger("\\b\\k", 1);
        store.WriteInteger("\\A\\k", 2);
        store.WriteInteger("\\c\\k", 3);
        store.WriteInteger("\\z", 4);
        store.WriteInteger("\\Y", 5);
        QCOMPARE(store.Sections(0).Name, std::string("A"));
        QCOMPARE(store.Sections(1).Name, std::string("b"));
        QCOMPARE(store.Sections(2).Name, std::string("c"));
        TMemoryStream block;
        store.SaveSectionToStream("", block);
        // A block starts with two four-byte counts, low byte first: here 3 sub-sections and 2
        // keys. The sub-sections come next, then the keys, both in name order and not in the order
        // of the writes above.
        std::string expected = Block({3, 0, 0, 0, 2, 0, 0, 0});
        // A sub-section is a length byte, its name and its own block, which here counts 0
        // sub-sections and 1 key. An integer key is a length byte, its name, the bytes 3 and 0,
        // and four value bytes. The value fills just the lowest byte, so the helper suits 0 to
        // 255.
        auto child = [](const std::string& name, int value) {
            return Block({1}) + name + Block({0, 0, 0, 0, 1, 0, 0, 0, 1}) + "k" +
                   Block({3, 0, value, 0, 0, 0});
        };
        expected += child("A", 2) + child("b", 1) + child("c", 3);
        expected += Block({1}) + "Y" + Block({3, 0, 5, 0, 0, 0});
        expected += Block({1}) + "z" + Block({3, 0, 4, 0, 0, 0});
        QCOMPARE(block.ToString(), expected);
    }

    void blockRoundTripKeepsEveryKind() {
        TrsStorage store;
        store.WriteString("\\s\\text", "hello");
        // The explicit length keeps the zero byte, which would otherwise end the data before it
        // began.
        store.WriteBinary("\\s\\bin", "\x00\xff", 2);
        store.WriteInteger("\\s\\int", -12);
        store.WriteFloat("\\n\\float", 2.5);
        store.WriteVariant("\\n\\curr", TVariant(TCurrency::FromScaled(12345)));
        store.WriteVariant("\\n\\date", TVariant::FromDate(40000.25));
        store.WriteBoolean("\\n\\deep\\bool", true);
        store.WritePoint("\\point", TrsPoint{3, -4});
        store.WriteInt64("\\i64", -(int64_t(1) << 40));
        store.WriteVariant("\\empty", TVariant());
        TMemoryStream block;
        store.SaveSectionToStream("", block);
        std::string before = block.ToString();
        store.Clear();
        QCOMPARE(store.KeyCount(), 0);
        // Loading reads from the stream's current position, so the block has to be rewound after
        // it was written.
        block.SetPosition(0);
        store.LoadSectionFromStream("", block);
        TMemoryStream again;
        store.SaveSectionToStream("", again);
        // Comparing the bytes of a second save covers names, kinds, values and order at once.
        QCOMPARE(again.ToString(), before);
        QCOMPARE(store.ReadString("\\s\\text", ""), std::string("hello"));
        QCOMPARE(store.SectionCount(), 3);
        // Created again in block order: n, n\deep, s.
        QCOMPARE(store.Sections(store.FindSection("\\n", false)).Id, 1);
        QCOMPARE(store.Sections(store.FindSection("\\n\\deep", false)).Id, 2);
        QCOMPARE(store.Sections(store.FindSection("\\s", false)).Id, 3);
        QCOMPARE(store.RootSection(), std::string());
    }

    void blockAtEndOnlyEmptiesTarget() {
        TrsStorage store;
        store.WriteInteger("\\t\\a", 1);
        store.WriteInteger("\\keep", 2);
        TMemoryStream empty;
        // The stream does not even hold the two counts. The target is still emptied, but the
        // section itself stays, and keys outside it are untouched.
        store.LoadSectionFromStream("t", empty);
        QVERIFY(store.SectionExists("\\t"));
        QVERIFY(!store.KeyExists("\\t\\a"));
        QVERIFY(store.KeyExists("\\keep"));
    }

    void truncatedBlockKeepsWhatWasRead() {
        TrsStorage store;
        store.WriteInteger("\\a", 1);
        store.WriteInteger("\\b", 2);
        store.WriteString("\\c", "three");
        TMemoryStream block;
        store.SaveSectionToStream("", block);
        std::string bytes = block.ToString();
        // Cut inside the text payload of c.
        TMemoryStream cut(bytes.data(), static_cast<int64_t>(bytes.size()) - 2);
        // A current section is set so that the test can tell whether loading puts it back when the
        // block ends too early.
        store.SetRootSection("x");
        store.LoadSectionFromStream("", cut);
        QCOMPARE(store.RootSection(), std::string("x"));
        QVERIFY(store.KeyExists("\\a"));
        QVERIFY(store.KeyExists("\\b"));
        // An empty string instead of "gone" means that c exists: the key was created, but its
        // incomplete payload was not taken over.
        QCOMPARE(store.ReadString("\\c", "gone"), std::string());
    }

    void clearSectionCreatesMissingAndRestoresRoot() {
        TrsStorage store;
        store.SetRootSection("here");
        store.ClearSection("\\fresh");
        QVERIFY(store.SectionExists("\\fresh"));
        QCOMPARE(store.RootSection(), std::string("here"));
    }

    void deleteFiresBeforeRemoval() {
        TrsStorage store;
        store.WriteInteger("\\s\\k", 1);
        bool seen = false;
        // The handler looks the key up while the deletion is under way; seen would stay false if
        // the record were removed before the event.
        store.OnKeyDeletion = [&](TComponent*, const std::string& key) {
            QCOMPARE(key, std::string("k"));
            seen = store.KeyExists("\\s\\k");
        };
        store.DeleteKey("\\s\\k");
        QVERIFY(seen);
        QVERIFY(!store.KeyExists("\\s\\k"));
        store.DeleteKey("\\s\\k"); // missing: nothing
        QCOMPARE(store.KeyCount(), 0);
    }

    void enterAndLeaveSection() {
        TrsStorage store;
        store.CreateSection("\\a\\b");
        QVERIFY(!store.LeaveSection());
        QVERIFY(store.EnterSection("a"));
        QCOMPARE(store.RootSection(), std::string("a"));
        QVERIFY(store.EnterSection("b"));
        QCOMPARE(store.RootSection(), std::string("a\\b"));
        QVERIFY(!store.EnterSection("missing"));
        // The failed EnterSection() left the position at a\b, so one step up lands in a.
        QVERIFY(store.LeaveSection());
        QCOMPARE(store.RootSection(), std::string("a"));
        QVERIFY(store.LeaveSection());
        QCOMPARE(store.RootSection(), std::string());
        QCOMPARE(store.CurrentSection(), -1);
    }
    void cachesFollowTheTables() {
        TrsStorage store;
        store.WriteInteger("b\\k", 1);
        QCOMPARE(store.ReadString("b\\k", ""), std::string("1"));
        // Same text, other current section: the relative path means another key now.
        store.WriteInteger("\\a\\b\\k", 2);
        // From the root, b\k is \b\k with the value 1; from a it is \a\b\k with the value 2. A
        // cache that compared the path text alone would still answer 1.
        store.SetRootSection("a");
        QCOMPARE(store.ReadString("b\\k", ""), std::string("2"));
        store.SetRootSection("");
        QCOMPARE(store.ReadString("b\\k", ""), std::string("1"));
        // Sections inserted before the cached one shift its index.
        QCOMPARE(store.ReadString("\\b\\k", ""), std::string("1"));
        // Both aa and ab sort before b, so an index remembered for b would now point at another
        // section.
        store.WriteInteger("\\aa\\k", 3);
        store.WriteInteger("\\ab\\k", 4);
        QCOMPARE(store.ReadString("\\b\\k", ""), std::string("1"));
        // Keys inserted before the cached one shift its index.
        QCOMPARE(store.ReadString("\\ab\\k", ""), std::string("4"));
        // The new key a sorts before k in the same section and pushes it one place on.
        store.WriteInteger("\\ab\\a", 5);
        QCOMPARE(store.ReadString("\\ab\\k", ""), std::string("4"));
        // A removed key is not found through the cache.
        store.DeleteKey("\\ab\\k");
        QVERIFY(!store.KeyExists("\\ab\\k"));
        // A cleared table is not found through the cache either.
        QVERIFY(store.KeyExists("\\aa\\k"));
        store.Clear();
        QVERIFY(!store.KeyExists("\\aa\\k"));
        store.WriteInteger("\\zz\\k", 6); // Id 1 again, as aa had
        QVERIFY(!store.KeyExists("\\aa\\k"));
        QCOMPARE(store.ReadString("\\zz\\k", ""), std::string("6"));
        // Cleared sections drop out of the section cache.
        store.WriteInteger("\\p\\q\\k", 7);
        QVERIFY(store.KeyExists("\\p\\q\\k"));
        // Clearing p also removes its sub-section q and the key in it, so lookups that succeeded a
        // moment ago must now miss.
        store.ClearSection("\\p");
        QVERIFY(!store.KeyExists("\\p\\q\\k"));
        QVERIFY(!store.SectionExists("\\p\\q"));
    }

    void capacityGrowsByTheRule() {
        TrsStorage store;
        std::vector<size_t> capacities;
        for (int i = 0; i < 120; ++i) {
            store.WriteInteger("\\k" + std::to_string(1000 + i), i);
            if (capacities.empty() || capacities.back() != store.KeyCapacity())
                capacities.push_back(store.KeyCapacity());
        }
        // The capacity grows by 8 up to 24, by 16 up to 72, and then by a quarter of itself,
        // rounded down: 72 + 18 = 90, 90 + 22 = 112, 112 + 28 = 140, which holds the 120 keys.
        QCOMPARE(capacities, (std::vector<size_t>{8, 16, 24, 40, 56, 72, 90, 112, 140}));
        TrsStorage reserved;
        // The loop below spreads 1000 keys over 50 sections, 20 in each. That fills both
        // reservations exactly, so neither table may grow.
        reserved.ReserveKeys(1000);
        reserved.ReserveSections(50);
        QCOMPARE(reserved.KeyCapacity(), size_t(1000));
        QCOMPARE(reserved.SectionCapacity(), size_t(50));
        for (int i = 0; i < 1000; ++i)
            reserved.WriteInteger("\\s" + std::to_string(i % 50) + "\\k" + std::to_string(i), i);
        QCOMPARE(reserved.KeyCapacity(), size_t(1000));
        QCOMPARE(reserved.SectionCapacity(), size_t(50));
    }

    void clearCurrentSectionDeletesDeepestFirst() {
        // Declared before the store so that it outlives the handler, which captures it by
        // reference.
        std::vector<std::string> order;
        TrsStorage store;
        store.WriteInteger("\\s\\k1", 1);
        store.WriteInteger("\\s\\a\\x", 1);
        store.WriteInteger("\\s\\a\\deep\\y", 1);
        store.WriteInteger("\\s\\b\\z", 1);
        store.WriteInteger("\\s\\k2", 1);
        store.WriteInteger("\\other", 1);
        store.OnKeyDeletion = [&](TComponent*, const std::string& k) { order.push_back(k); };
        store.SetRootSection("s");
        store.ClearCurrentSection();
        // Sub-sections go in reverse order: b with z, a\deep with y, then a with x, so a child is
        // gone before its parent. The section's own keys follow, in name order.
        QCOMPARE(order, (std::vector<std::string>{"z", "y", "x", "k1", "k2"}));
        QCOMPARE(store.SectionCount(), 1);
        QCOMPARE(store.KeyCount(), 1);
        QCOMPARE(store.RootSection(), std::string("s"));
        QVERIFY(store.SectionExists("\\s"));
        QVERIFY(store.KeyExists("\\other"));
    }

    void deepBlocksNeitherRecurseNorOverflow() {
        // A block nested far deeper than any stack would allow for recursion.
        const int depth = 200000;
        std::string block;
        // One level takes 10 bytes and the innermost block 16, which makes 2,000,016 bytes.
        block.reserve(static_cast<size_t>(depth) * 10 + 16);
        // One level is the counts 1 and 0, the length byte 1 and the name d. The next level is the
        // block of that sub-section.
        for (int i = 0; i < depth; ++i)
            block += Block({1, 0, 0, 0, 0, 0, 0, 0, 1}) + "d";
        // The innermost block has no sub-sections and one key, k, with the value 9.
        block += Block({0, 0, 0, 0, 1, 0, 0, 0, 1}) + "k" + Block({3, 0, 9, 0, 0, 0});
        TrsStorage store;
        TMemoryStream in(block.data(), static_cast<int64_t>(block.size()));
        store.LoadSectionFromStream("", in);
        QCOMPARE(store.SectionCount(), depth);
        QCOMPARE(store.KeyCount(), 1);
        QCOMPARE(store.RootSection(), std::string());
        TMemoryStream out;
        store.SaveSectionToStream("", out);
        QCOMPARE(out.ToString(), block);
        // Saving and clearing have to cope with the same depth as loading, so neither may recurse
        // per level.
        store.ClearCurrentSection();
        QCOMPARE(store.SectionCount(), 0);
        QCOMPARE(store.KeyCount(), 0);
    }

    void blockSectionNamesWithSeparatorsStopReading() {
        // "a\b" as one sub-section name would lead the reading into another section.
        std::string block = Block({2, 0, 0, 0, 0, 0, 0, 0}) + Block({1}) + "x" +
                            Block({0, 0, 0, 0, 0, 0, 0, 0}) + Block({3}) + "a\\b" +
                            Block({0, 0, 0, 0, 1, 0, 0, 0, 1}) + "k" + Block({3, 0, 1, 0, 0, 0});
        // The block announces two sub-sections: x with an empty block, and one whose three-byte
        // name contains a backslash and which holds the key k.
        TrsStorage store;
        store.WriteInteger("\\t\\keep", 1);
        TMemoryStream in(block.data(), static_cast<int64_t>(block.size()));
        store.LoadSectionFromStream("\\t", in);
        // x was read before the bad name and stays. Reading ends at that name, so k is not
        // created, and keep went when the target was emptied.
        QVERIFY(store.SectionExists("\\t\\x"));
        QVERIFY(!store.SectionExists("\\t\\a"));
        QVERIFY(!store.SectionExists("\\a"));
        QCOMPARE(store.KeyCount(), 0);
    }

    void longNamesAreCutToFitTheBlock() {
        TrsStorage store;
        // A block stores the length of a name in one byte, so 255 characters is the limit and the
        // last 45 of these 300 are lost on the way.
        std::string longName(300, 'n');
        store.WriteInteger("\\" + longName, 1);
        TMemoryStream block;
        store.SaveSectionToStream("", block);
        store.Clear();
        block.SetPosition(0);
        store.LoadSectionFromStream("", block);
        QCOMPARE(store.KeyCount(), 1);
        QCOMPARE(store.KeyItems(0).Name, std::string(255, 'n'));
    }

    // k and K fold to the same name, yet loading does not merge them: both records stay, in block
    // order, with the values 1 and 2. Saving therefore gives back the same bytes.
    void duplicateKeysInABlockAreBothKept() {
        std::string block = Block({0, 0, 0, 0, 2, 0, 0, 0}) + Block({1}) + "k" +
                            Block({3, 0, 1, 0, 0, 0}) + Block({1}) + "K" +
                            Block({3, 0, 2, 0, 0, 0});
        TrsStorage store;
        TMemoryStream in(block.data(), static_cast<int64_t>(block.size()));
        store.LoadSectionFromStream("", in);
        QCOMPARE(store.KeyCount(), 2);
        QCOMPARE(store.KeyItems(0).Name, std::string("k"));
        QCOMPARE(store.KeyItems(1).Name, std::string("K"));
        TMemoryStream out;
        store.SaveSectionToStream("", out);
        QCOMPARE(out.ToString(), block);
    }

    void saveOfMissingSectionWritesNothing() {
        TrsStorage store;
        store.WriteInteger("\\a\\k", 1);
        TMemoryStream out;
        store.SaveSectionToStream("\\missing", out);
        QCOMPARE(out.Size(), int64_t(0));
        store.SaveSectionToStream("a", out);
        QCOMPARE(out.ToString(),
                 Block({0, 0, 0, 0, 1, 0, 0, 0, 1}) + "k" + Block({3, 0, 1, 0, 0, 0}));
        QCOMPARE(store.SectionCount(), 1);
    }

    void loadIntoUnresolvablePathFillsTheRoot() {
        std::string block = Block({0, 0, 0, 0, 1, 0, 0, 0, 1}) + "k" + Block({3, 0, 1, 0, 0, 0});
        TrsStorage store;
        store.WriteInteger("\\gone", 1);
        TMemoryStream in(block.data(), static_cast<int64_t>(block.size()));
        // The doubled backslash leaves a section name empty, so the root takes the target's place.
        // It is emptied first, which removes \gone, and then receives k.
        store.LoadSectionFromStream("a\\\\b", in);
        QVERIFY(!store.KeyExists("\\gone"));
        QVERIFY(store.KeyExists("\\k"));
    }

    void rootSectionTextIsKeptAsAssigned() {
        TrsStorage store;
        // The text comes back with its slashes and case as given, while the section it names is
        // looked up as login and created at once.
        store.SetRootSection("/Login/");
        QCOMPARE(store.RootSection(), std::string("/Login/"));
        QVERIFY(store.SectionExists("\\login"));
        store.WriteInteger("x", 1);
        QVERIFY(store.KeyExists("\\login\\x"));
        store.SetRootSection("a\\\\b"); // cannot be resolved: the root
        QCOMPARE(store.CurrentSection(), -1);
        QCOMPARE(store.RootSection(), std::string("a\\\\b"));
    }
    // OnKeyAdd fires while a write is in progress. If the write went on with an index or accessor
    // position taken before the event, its value would land in another record.
    void handlersThatUseTheStoreDoNotMisdirectWrites() {
        TrsStorage store;
        store.WriteInteger("\\a\\other", 1);
        store.OnKeyAdd = [&](TComponent*, const std::string&) {
            // Repositions the accessor and inserts records before the new one.
            (void)store.ReadString("\\a\\other", "");
            // 0 sorts before a and b, so this insertion shifts the records behind it. The nested
            // write adds a key itself; once \0\early can be found, a repeated call from the
            // handler adds nothing, which ends the recursion.
            store.WriteInteger("\\0\\early", 5);
        };
        store.WriteString("\\b\\k", "value");
        store.OnKeyAdd = nullptr;
        QCOMPARE(store.ReadString("\\b\\k", ""), std::string("value"));
        QCOMPARE(store.ReadString("\\a\\other", ""), std::string("1"));
        QCOMPARE(store.ReadString("\\0\\early", ""), std::string("5"));
        // Reading a block with such a handler fills the records it creates.
        TMemoryStream block;
        store.SaveSectionToStream("", block);
        TrsStorage copy;
        int added = 0;
        copy.OnKeyAdd = [&](TComponent*, const std::string&) {
            ++added;
            (void)copy.KeyExists("\\zz");
            // The new sections are named 1, 2 and 3, which sort before a and b, so they shift the
            // sections of the block while these are being filled.
            copy.CreateSection("\\" + std::to_string(added));
        };
        block.SetPosition(0);
        copy.LoadSectionFromStream("", block);
        // added is declared after copy and so is destroyed first; without this line the handler
        // would outlive the counter it refers to.
        copy.OnKeyAdd = nullptr;
        QCOMPARE(copy.ReadString("\\b\\k", ""), std::string("value"));
        QCOMPARE(copy.ReadString("\\a\\other", ""), std::string("1"));
        QCOMPARE(copy.ReadString("\\0\\early", ""), std::string("5"));
    }
};

// Runs the slots under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestRsStorage)
#include "tst_rsstorage.moc"
