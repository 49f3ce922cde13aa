/*
 * Pins down access to QObject properties by name at run time, along with text and day-number
 * conversions, byte streams of objects and component trees, collections and window placement. The
 * property tests find a QMetaProperty with FindProperty, pass it with the object to a typed getter
 * or setter, and often check the member behind it directly, so that a getter and setter sharing
 * one mistake cannot hide it. TSample supplies the property types, while TShadow and TOtherSample
 * supply clashes of name and type. The refused writes tested here return false and leave the old
 * value in place.
 */
#include "platform/qt/ObjectModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSize>
#include <QtTest>

// Most properties are bound straight to public members, so a test can set or read a value without
// the functions under test.
class TSample : public QObject {
    Q_OBJECT
public:
    // shDark is 5, which leaves 3 and 4 as numbers inside the range that name no value;
    // enumerationsByName tries 3.
    enum TShade { shLight, shMedium, shDark = 5 };
    Q_ENUM(TShade)
    enum TStyle { stBold = 1, stItalic = 2, stUnderline = 4, stBoldItalic = 3, stNone = 0 };
    // Besides the three single bits the enumeration has a combination (stBoldItalic, 1 + 2 = 3)
    // and a zero. Neither is a member of the set, and setsByName checks that they are not listed.
    Q_DECLARE_FLAGS(TStyles, TStyle)
    Q_FLAG(TStyles)

    Q_PROPERTY(int count MEMBER FCount)
    Q_PROPERTY(bool flag MEMBER FFlag)
    Q_PROPERTY(TShade shade MEMBER FShade)
    Q_PROPERTY(TStyles styles READ Styles WRITE SetStyles)
    Q_PROPERTY(double ratio MEMBER FRatio)
    Q_PROPERTY(QDateTime stamp MEMBER FStamp)
    Q_PROPERTY(QDate day MEMBER FDay)
    Q_PROPERTY(QByteArray raw MEMBER FRaw)
    Q_PROPERTY(QString caption MEMBER FCaption)
    Q_PROPERTY(QStringList lines MEMBER FLines)
    Q_PROPERTY(QVariant anything MEMBER FAnything)
    Q_PROPERTY(qint64 big MEMBER FBig)
    Q_PROPERTY(QChar letter MEMBER FLetter)
    Q_PROPERTY(char byte MEMBER FByte)
    Q_PROPERTY(QObject* buddy MEMBER FBuddy)
    Q_PROPERTY(QLineEdit* editor MEMBER FEditor)
    Q_PROPERTY(QSize extent MEMBER FExtent)
    Q_PROPERTY(int readOnly READ ReadOnly)
    // Two names differing only in case: the exact one wins.
    Q_PROPERTY(QString text MEMBER FLower)
    Q_PROPERTY(QString Text MEMBER FUpper)

    int ReadOnly() const { return 7; }
    TStyles Styles() const { return FStyles; }
    void SetStyles(TStyles value) { FStyles = value; }

    int FCount = 0;
    bool FFlag = false;
    TShade FShade = shLight;
    TStyles FStyles;
    double FRatio = 0;
    QDateTime FStamp;
    QDate FDay;
    QByteArray FRaw;
    QString FCaption;
    QStringList FLines;
    QVariant FAnything;
    qint64 FBig = 0;
    QChar FLetter;
    char FByte = 0;
    QObject* FBuddy = nullptr;
    QLineEdit* FEditor = nullptr;
    // A type without a kind of its own: kindsOfTypes expects tkUnknown for it, yet the property
    // stream must still carry it.
    QSize FExtent;
    QString FLower, FUpper;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(TSample::TStyles)

// Redeclares a property of its base under the same name.
class TShadow : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int font MEMBER FFont)
public:
    // An int where QWidget has a QFont, so the type of the property found tells which class it
    // came from.
    int FFont = 0;
};

using namespace ObjectModel;

// Has a property of TSample's name with another type.
class TOtherSample : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString count MEMBER FCount)
    Q_PROPERTY(QString caption MEMBER FCaption)
public:
    // Text where TSample has an int. Qt could convert a number to text, so this value shows
    // whether the stream reader refuses a different type or quietly converts it.
    QString FCount = "unchanged";
    QString FCaption;
};

// The tests build their own objects and share nothing, so they can run in any order or alone. A
// slot ending in _data fills the rows for the slot named without that ending.
class TestObjectModel : public QObject {
    Q_OBJECT

private slots:
    void findsPropertiesWithoutRegardToCase_data() {
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("found");
        QTest::newRow("check box Checked") << "QCheckBox"
                                           << "Checked"
                                           << "checked";
        QTest::newRow("line edit Text") << "QLineEdit"
                                        << "Text"
                                        << "text";
        QTest::newRow("line edit TEXT") << "QLineEdit"
                                        << "TEXT"
                                        << "text";
        // Only case is forgiven, names are not translated: the combo box has currentIndex but no
        // itemIndex. An empty "found" stands for an invalid property.
        QTest::newRow("combo ItemIndex is no property") << "QComboBox"
                                                        << "ItemIndex"
                                                        << "";
        QTest::newRow("combo CurrentIndex") << "QComboBox"
                                            << "CurrentIndex"
                                            << "currentIndex";
        QTest::newRow("exact lower") << "TSample"
                                     << "text"
                                     << "text";
        QTest::newRow("exact upper") << "TSample"
                                     << "Text"
                                     << "Text";
        QTest::newRow("inherited") << "QLineEdit"
                                   << "ENABLED"
                                   << "enabled";
        QTest::newRow("empty") << "QLineEdit"
                               << ""
                               << "";
        // In this row "found" holds a type name, not a property name.
        QTest::newRow("shadowed, other case") << "TShadow"
                                              << "Font"
                                              << "int";
    }
    void findsPropertiesWithoutRegardToCase() {
        QFETCH(QString, className);
        QFETCH(QString, name);
        QFETCH(QString, found);
        std::unique_ptr<QObject> object;
        if (className == "QCheckBox")
            object = std::make_unique<QCheckBox>();
        else if (className == "QLineEdit")
            object = std::make_unique<QLineEdit>();
        else if (className == "QComboBox")
            object = std::make_unique<QComboBox>();
        else if (className == "TShadow")
            object = std::make_unique<TShadow>();
        else
            object = std::make_unique<TSample>();
        const QMetaProperty prop = FindProperty(object.get(), name);
        // Both candidates are called "font", so the name would prove nothing. The type does: int
        // means that the derived class's property won over the inherited one.
        if (className == "TShadow") {
            QCOMPARE(QString::fromLatin1(prop.typeName()), found);
            return;
        }
        QCOMPARE(prop.isValid() ? QString::fromLatin1(prop.name()) : QString(), found);
    }

    void kindsOfTypes_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind");
        QTest::newRow("int") << "count" << int(tkInteger);
        // A bool counts as an enumeration, which is why GetEnumProp and SetEnumProp work on it
        // with the names True and False.
        QTest::newRow("bool") << "flag" << int(tkEnumeration);
        QTest::newRow("enum") << "shade" << int(tkEnumeration);
        QTest::newRow("flags") << "styles" << int(tkSet);
        QTest::newRow("double") << "ratio" << int(tkFloat);
        // Dates and date-times are floats here because they are handled as day numbers; see
        // dateTimesAsDays.
        QTest::newRow("date-time") << "stamp" << int(tkFloat);
        QTest::newRow("date") << "day" << int(tkFloat);
        // Byte arrays and Unicode text have separate kinds, so bytes need not pass through a text
        // encoding.
        QTest::newRow("bytes") << "raw" << int(tkString);
        QTest::newRow("text") << "caption" << int(tkWString);
        QTest::newRow("string list") << "lines" << int(tkStringList);
        QTest::newRow("variant") << "anything" << int(tkVariant);
        QTest::newRow("int64") << "big" << int(tkInt64);
        QTest::newRow("wide char") << "letter" << int(tkWChar);
        QTest::newRow("char") << "byte" << int(tkChar);
        QTest::newRow("object") << "buddy" << int(tkClass);
        QTest::newRow("widget") << "editor" << int(tkClass);
        QTest::newRow("size") << "extent" << int(tkUnknown);
    }
    void kindsOfTypes() {
        QFETCH(QString, name);
        QFETCH(int, kind);
        TSample sample;
        QCOMPARE(int(KindOf(FindProperty(&sample, name))), kind);
    }

    void enumerationsByName() {
        TSample s;
        const QMetaProperty shade = FindProperty(&s, u"shade");
        s.FShade = TSample::shDark;
        QCOMPARE(GetEnumProp(&s, shade), QString("shDark"));
        // Names are matched without regard to case on writing; reading gives the declared
        // spelling.
        QVERIFY(SetEnumProp(&s, shade, u"SHMEDIUM"));
        QCOMPARE(s.FShade, TSample::shMedium);
        QVERIFY(!SetEnumProp(&s, shade, u"shPurple"));
        QCOMPARE(s.FShade, TSample::shMedium);
        // The refused name left shMedium in place, whose ordinal is 1.
        QCOMPARE(GetOrdProp(&s, shade), qint64(1));
        QVERIFY(SetOrdProp(&s, shade, 5));
        QCOMPARE(s.FShade, TSample::shDark);
        QVERIFY(!SetOrdProp(&s, shade, 3)); // no value of the enumeration
        QCOMPARE(s.FShade, TSample::shDark);

        const QMetaProperty flag = FindProperty(&s, u"flag");
        QCOMPARE(GetEnumProp(&s, flag), QString("False"));
        QVERIFY(SetEnumProp(&s, flag, u"true"));
        QVERIFY(s.FFlag);
        QCOMPARE(GetEnumProp(&s, flag), QString("True"));
        // A number written as text is not a name of the type and is refused.
        QVERIFY(!SetEnumProp(&s, flag, u"1"));
        QVERIFY(s.FFlag);

        QCheckBox box;
        // Same rules on a real widget, whose property is declared by a base class as "checked".
        const QMetaProperty checked = FindProperty(&box, u"Checked");
        QVERIFY(SetEnumProp(&box, checked, u"True"));
        QVERIFY(box.isChecked());
        QCOMPARE(GetEnumProp(&box, checked), QString("True"));
    }

    void setsByName() {
        TSample s;
        const QMetaProperty styles = FindProperty(&s, u"styles");
        QCOMPARE(SetMemberNames(styles), QStringList({"stBold", "stItalic", "stUnderline"}));
        s.FStyles = TSample::stBold | TSample::stUnderline;
        // Members are listed in ascending order of their bits, without spaces; the ordinal of the
        // same set is 1 + 4 = 5.
        QCOMPARE(GetSetProp(&s, styles), QString("[stBold,stUnderline]"));
        QCOMPARE(GetOrdProp(&s, styles), qint64(5));

        s.FStyles = {};
        QCOMPARE(GetSetProp(&s, styles), QString("[]"));
        // Spaces after commas and differences of case are accepted: stItalic 2 + stUnderline 4 =
        // 6.
        QVERIFY(SetSetProp(&s, styles, u"[stItalic, stunderline]"));
        QCOMPARE(int(s.FStyles), 6);
        // The brackets may be missing, and an unknown name is dropped without failing the call.
        // The new set replaces the old one, so 6 becomes 1 and not 7.
        QVERIFY(SetSetProp(&s, styles, u"stBold,nonsense"));
        QCOMPARE(int(s.FStyles), 1);
        QVERIFY(SetOrdProp(&s, styles, 5));
        QCOMPARE(GetSetProp(&s, styles), QString("[stBold,stUnderline]"));
        QCOMPARE(StringToSet(styles, u"[]"), qint64(0));
    }

    void dateTimesAsDays_data() {
        QTest::addColumn<QDateTime>("value");
        QTest::addColumn<double>("days");
        // Day 0 is midnight on 30 December 1899. 1 January 1900 is two days later, and noon adds
        // half a day, hence 2.5.
        QTest::newRow("epoch") << QDateTime(QDate(1899, 12, 30), QTime(0, 0)) << 0.0;
        QTest::newRow("noon two days on") << QDateTime(QDate(1900, 1, 1), QTime(12, 0)) << 2.5;
        // Before day 0 the fraction still counts forward from midnight, but is written with the
        // sign of the day. 29 December is day -1 and 06:00 is a quarter of a day, giving -1.25.
        // Plain subtraction would give -0.75, so the two parts must be handled separately in both
        // directions.
        QTest::newRow("before the epoch") << QDateTime(QDate(1899, 12, 29), QTime(6, 0)) << -1.25;
        QTest::newRow("2026") << QDateTime(QDate(2026, 12, 20), QTime(18, 0)) << 46376.75;
    }
    void dateTimesAsDays() {
        QFETCH(QDateTime, value);
        QFETCH(double, days);
        QCOMPARE(DateTimeToDays(value), days);
        QCOMPARE(DaysToDateTime(days), value);
        TSample s;
        const QMetaProperty stamp = FindProperty(&s, u"stamp");
        // The property functions must apply the same conversion as the two free functions,
        // including for negative days.
        QVERIFY(SetFloatProp(&s, stamp, days));
        QCOMPARE(s.FStamp, value);
        QCOMPARE(GetFloatProp(&s, stamp), days);
    }

    void dayNumbersOutsideTheCalendar() {
        // Numbers too large or too small, and NaN, give an invalid date-time instead of an
        // arbitrary date. -1e7 days is about 27,000 years before day 0.
        QVERIFY(!DaysToDateTime(1e300).isValid());
        QVERIFY(!DaysToDateTime(-1e7).isValid());
        QVERIFY(!DaysToDateTime(std::nan("")).isValid());
        // Day 2958465 is 31 December 9999 and must still convert, with its half day giving noon.
        QCOMPARE(DaysToDateTime(2958465.5), QDateTime(QDate(9999, 12, 31), QTime(12, 0)));
        TSample s;
        s.FStamp = QDateTime(QDate(2000, 1, 1), QTime(0, 0));
        // An invalid conversion must not reach the property: the call fails and the earlier date
        // stays.
        QVERIFY(!SetFloatProp(&s, FindProperty(&s, u"stamp"), 1e300));
        QCOMPARE(s.FStamp, QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
    }

    void stringListsAsText() {
        // Each item gets a line end, the last one too, so an empty list gives empty text.
        QCOMPARE(StringListToText({"a", "b"}), QString("a\r\nb\r\n"));
        QCOMPARE(StringListToText({}), QString());
        // Reading accepts \r\n, \n and \r as line ends, even mixed in one text, and \r\n counts as
        // one.
        QCOMPARE(TextToStringList(u"a\r\nb\nc\rd"), QStringList({"a", "b", "c", "d"}));
        // A line end closes its line and does not open an empty one after it, so the output of
        // StringListToText reads back without an extra item. Two in a row do make an empty item,
        // as the next check shows.
        QCOMPARE(TextToStringList(u"a\r\n"), QStringList({"a"}));
        QCOMPARE(TextToStringList(u"a\r\n\r\nb"), QStringList({"a", "", "b"}));
        TSample s;
        const QMetaProperty lines = FindProperty(&s, u"Lines");
        QVERIFY(SetStringListText(&s, lines, u"one\r\ntwo"));
        QCOMPARE(s.FLines, QStringList({"one", "two"}));
        // The text was set without a final line end but comes back with one, because it is rebuilt
        // from the list.
        QCOMPARE(GetStringListText(&s, lines), QString("one\r\ntwo\r\n"));
    }

    void scalarProperties() {
        TSample s;
        QVERIFY(SetOrdProp(&s, FindProperty(&s, u"count"), -12));
        QCOMPARE(s.FCount, -12);
        // The ordinal of a character is its UTF-16 code unit.
        QVERIFY(SetOrdProp(&s, FindProperty(&s, u"letter"), 0x767b));
        QCOMPARE(s.FLetter, QChar(0x767b));
        QCOMPARE(GetOrdProp(&s, FindProperty(&s, u"letter")), qint64(0x767b));
        // Does not fit in 32 bits, so a detour through int would change it.
        QVERIFY(SetInt64Prop(&s, FindProperty(&s, u"big"), Q_INT64_C(-9000000000)));
        QCOMPARE(s.FBig, Q_INT64_C(-9000000000));
        // These bytes are not valid UTF-8, so a conversion to QString and back would damage them.
        QVERIFY(SetStrProp(&s, FindProperty(&s, u"raw"), QByteArray("\xb5\xc7")));
        QCOMPARE(GetStrProp(&s, FindProperty(&s, u"raw")), QByteArray("\xb5\xc7"));
        QVERIFY(SetVariantProp(&s, FindProperty(&s, u"anything"), QVariant(2.5)));
        QCOMPARE(GetVariantProp(&s, FindProperty(&s, u"anything")), QVariant(2.5));
        // A property without a setter refuses the write but can still be read.
        QVERIFY(!SetOrdProp(&s, FindProperty(&s, u"readOnly"), 3));
        QCOMPARE(GetOrdProp(&s, FindProperty(&s, u"readOnly")), qint64(7));
    }

    void objectProperties() {
        TSample s;
        QLineEdit edit;
        QCheckBox box;
        const QMetaProperty editor = FindProperty(&s, u"editor");
        // The property is a QLineEdit*, while the functions deal in plain QObject pointers. The
        // object's real class must therefore be checked before the pointer is stored.
        QVERIFY(SetObjectProp(&s, editor, &edit));
        QCOMPARE(s.FEditor, &edit);
        QCOMPARE(GetObjectProp(&s, editor), &edit);
        QVERIFY(!SetObjectProp(&s, editor, &box)); // not a line edit
        QCOMPARE(s.FEditor, &edit);
        // Null has no class to check and is accepted; it clears the reference.
        QVERIFY(SetObjectProp(&s, editor, nullptr));
        QCOMPARE(s.FEditor, nullptr);
        // The same check box that the editor property refused fits here, since this property takes
        // any QObject.
        QVERIFY(SetObjectProp(&s, FindProperty(&s, u"buddy"), &box));
        QCOMPARE(s.FBuddy, &box);
    }

    void componentsByName() {
        QWidget form;
        form.setObjectName("frm");
        auto* panel = new QWidget(&form);
        panel->setObjectName("panel1");
        auto* edit = new QLineEdit(panel);
        edit->setObjectName("editUserName");
        // A layer without a name: it is not listed itself, but the named check box below it still
        // belongs to the form.
        auto* unnamed = new QWidget(&form);
        auto* box = new QCheckBox(unnamed);
        box->setObjectName("chk");
        // Still a child of the form, but a window of its own. The form lists the window and stops
        // there, so innerEdit is found only from the window.
        auto* other = new QWidget(&form, Qt::Window);
        other->setObjectName("otherWindow");
        auto* inner = new QLineEdit(other);
        inner->setObjectName("innerEdit");

        QCOMPARE(FindComponent(&form, u"EDITUSERNAME"), edit);
        QCOMPARE(FindComponent(&form, u"chk"), box);
        QCOMPARE(FindComponent(&form, u"otherWindow"), other);
        QCOMPARE(FindComponent(&form, u"innerEdit"), nullptr);
        QCOMPARE(FindComponent(other, u"innerEdit"), inner);
        QCOMPARE(FindComponent(&form, u"nothing"), nullptr);
        // Parents come before their children and siblings keep their order of creation; the
        // unnamed widget is left out.
        QCOMPARE(OwnedComponents(&form), QList<QObject*>({panel, edit, box, other}));
        // The owner is the enclosing window, not the parent: the edit sits in panel1 but is owned
        // by the form. The form itself has no owner.
        QCOMPARE(ComponentOwner(edit), &form);
        QCOMPARE(ComponentOwner(inner), other);
        QCOMPARE(ComponentOwner(&form), nullptr);
        // An unnamed child counts as part of its parent. A named one does not, being a component
        // in its own right, nor does an object from another branch.
        QVERIFY(IsPersistentSubObject(&form, unnamed));
        QVERIFY(!IsPersistentSubObject(&form, panel));
        QVERIFY(!IsPersistentSubObject(panel, box));
    }

    void propertyStreamRoundTrip() {
        TSample a;
        a.FCount = 42;
        a.FFlag = true;
        a.FShade = TSample::shDark;
        a.FStyles = TSample::stItalic;
        a.FRatio = 0.125;
        a.FCaption = QString::fromUtf8("\xe7\x99\xbb\xe5\xbd\x95");
        a.FLines = {"x", "y"};
        // Larger than 32 bits, to show that the stream keeps the full width.
        a.FBig = 1LL << 40;
        a.FExtent = QSize(3, 4);
        // The two objects get different names, so a name carried over by the stream would show at
        // the end.
        a.setObjectName("a");
        const QByteArray bytes = WriteProperties(&a);
        TSample b;
        b.setObjectName("b");
        ReadProperties(&b, bytes);
        QCOMPARE(b.FCount, 42);
        QVERIFY(b.FFlag);
        QCOMPARE(b.FShade, TSample::shDark);
        QCOMPARE(int(b.FStyles), int(TSample::stItalic));
        QCOMPARE(b.FRatio, 0.125);
        QCOMPARE(b.FCaption, a.FCaption);
        QCOMPARE(b.FLines, a.FLines);
        QCOMPARE(b.FBig, a.FBig);
        QCOMPARE(b.FExtent, QSize(3, 4));
        QCOMPARE(b.objectName(), QString("b")); // names are not properties of the stream
    }

    // Empty and null texts write alike: a property cannot tell them apart, so a stream read
    // into an object and written again gives the same bytes.
    void emptyAndNullTextsWriteAlike() {
        TSample empty;
        // Empty but not null, whereas the members of the second object stay null. QString compares
        // the two as equal, which is why the bytes are compared instead.
        empty.FCaption = QStringLiteral("");
        empty.FRaw = QByteArray("");
        empty.FLines = {QStringLiteral(""), "x"};
        TSample null;
        null.FLines = {QString(), "x"};
        QVERIFY(!empty.FCaption.isNull() && null.FCaption.isNull());
        // Compared as hex so that a failure prints readable text.
        QCOMPARE(WriteProperties(&empty).toHex(), WriteProperties(&null).toHex());
        TSample back;
        // The old text must be replaced: an empty value has to be written to the stream, because
        // leaving it out would keep "before".
        back.FCaption = "before";
        ReadProperties(&back, WriteProperties(&empty));
        QVERIFY(back.FCaption.isEmpty());
        QCOMPARE(back.FLines, QStringList({"", "x"}));
    }

    void streamValuesOfAnotherTypeAreSkipped() {
        TSample a;
        a.FCount = 5;
        a.FCaption = "taken";
        TOtherSample b;
        // The int count finds a text property and is passed over; that must not stop the reader,
        // since caption still has to arrive. The classes differ too, so values are matched by
        // property, not by class.
        ReadProperties(&b, WriteProperties(&a));
        QCOMPARE(b.FCount, QString("unchanged"));
        QCOMPARE(b.FCaption, QString("taken"));
    }

    void badStreamsRaise_data() {
        QTest::addColumn<QByteArray>("bytes");
        TSample s;
        s.FCaption = "long enough to be cut";
        const QByteArray good = WriteProperties(&s);
        // No bytes at all is an error, not an object without properties.
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("garbage") << QByteArray("not a property stream");
        // Starts like a valid stream, so the error has to come from the data running out.
        QTest::newRow("cut short") << good.left(good.size() - 9);
    }
    void badStreamsRaise() {
        QFETCH(QByteArray, bytes);
        TSample s;
        QVERIFY_THROWS_EXCEPTION(EReadError, ReadProperties(&s, bytes));
        // The component reader has to reject the same bytes with the same exception.
        QVERIFY_THROWS_EXCEPTION(EReadError, ReadComponent(&s, bytes));
    }

    void componentStreamRoundTrip() {
        QWidget panel;
        panel.setObjectName("panel");
        panel.setToolTip("tip");
        auto* edit = new QLineEdit(&panel);
        edit->setObjectName("edit");
        edit->setText("hello");
        edit->setMaxLength(20);
        auto* box = new QCheckBox(&panel);
        box->setObjectName("box");
        box->setChecked(true);
        // Taken before the changes below, so it holds the state that ReadComponent must bring
        // back, for the panel as well as for its children.
        const QByteArray bytes = WriteComponent(&panel);

        panel.setToolTip("changed");
        edit->setText("changed");
        // This also cuts the text to "chang". The stored "hello" has five characters and so fits
        // under the old limit or the new one, whichever property is restored first.
        edit->setMaxLength(5);
        box->setChecked(false);
        delete box; // a stored child that is gone is skipped
        // The existing widgets are filled in place, and the result is the root that was passed in;
        // the missing check box does not stop the edit from being restored.
        QCOMPARE(ReadComponent(&panel, bytes), &panel);
        QCOMPARE(panel.toolTip(), QString("tip"));
        QCOMPARE(edit->text(), QString("hello"));
        QCOMPARE(edit->maxLength(), 20);
    }

    void collections() {
        // The collection does not know its item type; it calls this function for a new item in
        // Add.
        TCollection columns([](TCollection*) { return new TSample; });
        QSignalSpy changed(&columns, &TCollection::Changed);
        columns.Add();
        columns.Add();
        QCOMPARE(columns.Count(), 2);
        QCOMPARE(changed.count(), 2);
        // Changes made between BeginUpdate and EndUpdate are announced together: one Add and one
        // Delete raise the signal count from 2 to 3, not to 4.
        columns.BeginUpdate();
        columns.Add();
        columns.Delete(0);
        QCOMPARE(changed.count(), 2);
        columns.EndUpdate();
        QCOMPARE(changed.count(), 3);
        QCOMPARE(columns.Count(), 2);
        QVERIFY(qobject_cast<TSample*>(columns.Item(1)));
        // An index past the end gives null.
        QCOMPARE(columns.Item(2), nullptr);
        columns.Delete(7); // out of range: nothing
        QCOMPARE(columns.Count(), 2);
        columns.Clear();
        QCOMPARE(columns.Count(), 0);
        // Clearing two items sends one signal. The count going from 3 to 4 also shows that the
        // Delete out of range sent none.
        QCOMPARE(changed.count(), 4);
    }

    void placementOfHiddenWindow() {
        QWidget w;
        w.setGeometry(100, 50, 400, 300);
        TWindowPlacement p = GetWindowPlacement(&w);
        // A window that was never shown still reports 1, the normal state, and not 0. The
        // minimised and maximised positions are -1, meaning not set.
        QCOMPARE(p.ShowCmd, 1);
        QCOMPARE(p.Flags, 0);
        QCOMPARE(p.MinX, -1);
        QCOMPARE(p.MaxY, -1);
        // Right and Bottom lie just outside the window (500 and 350 here), while this QRect
        // constructor takes corners that belong to the rectangle, hence the - 1.
        QCOMPARE(QRect(QPoint(p.Left, p.Top), QPoint(p.Right - 1, p.Bottom - 1)),
                 QRect(100, 50, 400, 300));
        // 0 keeps the window hidden while its geometry is still applied: 210 - 10 = 200 wide and
        // 120 - 20 = 100 high.
        p.ShowCmd = 0;
        p.Left = 10;
        p.Top = 20;
        p.Right = 210;
        p.Bottom = 120;
        SetWindowPlacement(&w, p);
        QVERIFY(!w.isVisible());
        QCOMPARE(w.geometry(), QRect(10, 20, 200, 100));
    }

    void placementOfMaximisedWindow() {
        QWidget w;
        w.setGeometry(100, 50, 400, 300);
        w.showMaximized();
        // Showing a window takes effect through the event loop, so its state is read only after it
        // is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        TWindowPlacement p = GetWindowPlacement(&w);
        QCOMPARE(p.ShowCmd, 3);
        // While maximised, the rectangle is the one the window returns to, not the area it covers
        // now.
        QCOMPARE(QRect(p.Left, p.Top, p.Right - p.Left, p.Bottom - p.Top),
                 QRect(100, 50, 400, 300));
        p.Left = 30;
        p.Right = 330;
        // ShowCmd is still 3, so the window stays maximised and only its normal rectangle changes:
        // left 30, width 330 - 30 = 300, with top and height as before.
        SetWindowPlacement(&w, p);
        QVERIFY(w.isMaximized());
        w.showNormal();
        // Retried for a while, because the window system may apply the restored geometry late.
        QTRY_COMPARE(w.geometry(), QRect(30, 50, 300, 300));
    }
};

QTEST_MAIN(TestObjectModel)
#include "tst_objectmodel.moc"
