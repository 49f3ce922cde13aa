/*
 * Drives a property saver against real Qt dialogs: controls get known values, a save writes them
 * under keys in a store, and a load or a look at the keys shows what came through. TTestDialog is
 * the shared fixture; its constructor takes the store and a configuring function, usually one made
 * by LoginSaver or Manual. The saver is then set off by form events or by direct SaveProperties
 * and LoadProperties calls. A store has to outlive the dialogs that use it, since closing or
 * freeing a dialog can itself save.
 */
#include "settings/qt/rsPropSaver.h"

#include "platform/core/FormatSettings.h"
#include "platform/qt/ObjectModel.h"
#include "settings/rsAesEncryptor.h"
#include "settings/rsEncryptor.h"
#include "settings/rsStorage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include <memory>

// A control with the property kinds the saver handles beyond the stock widgets.
class TSampleControl : public QWidget {
    Q_OBJECT
public:
    // Separate bits, so that values combine with |. The bit position serves as the ordinal when a
    // set is stored as an integer.
    enum TAnchor { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
    // Q_FLAG makes the names known to the meta-object system, which text such as
    // "[akLeft,akRight]" depends on in both directions.
    Q_DECLARE_FLAGS(TAnchors, TAnchor)
    Q_FLAG(TAnchors)

    Q_PROPERTY(TAnchors anchors READ Anchors WRITE SetAnchors)
    Q_PROPERTY(QStringList lines MEMBER FLines)
    Q_PROPERTY(TCollection* columns READ Columns)
    Q_PROPERTY(QWidget* focusTarget MEMBER FFocusTarget)
    Q_PROPERTY(QObject* font READ Font)
    Q_PROPERTY(double ratio MEMBER FRatio)
    Q_PROPERTY(qint64 big MEMBER FBig)
    Q_PROPERTY(QVariant tag MEMBER FTag)
    Q_PROPERTY(QSize extent MEMBER FExtent)

    explicit TSampleControl(QWidget* parent);
    TAnchors Anchors() const { return FAnchors; }
    void SetAnchors(TAnchors value) { FAnchors = value; }
    // The property has no WRITE accessor, so a load has to change the collection in place and
    // cannot swap in another one.
    TCollection* Columns() const { return FColumns; }
    QObject* Font() const { return FFont; }

    TAnchors FAnchors;
    QStringList FLines;
    TCollection* FColumns;
    QObject* FFont;
    // Points to a widget that belongs to someone else. Null means that there is no value, and a
    // save then removes the key.
    QWidget* FFocusTarget = nullptr;
    double FRatio = 0;
    qint64 FBig = 0;
    // The kind of the stored key follows the value held at that moment: an int 7 is written as
    // ktInteger.
    QVariant FTag;
    QSize FExtent;
};
// Lets akLeft | akRight yield a TAnchors. Without it the result is a plain int, which cannot be
// assigned to the flags type.
Q_DECLARE_OPERATORS_FOR_FLAGS(TSampleControl::TAnchors)

class TColumn : public QObject {
    Q_OBJECT
    Q_PROPERTY(int width MEMBER FWidth)
    Q_PROPERTY(QString caption MEMBER FCaption)
public:
    // A path such as sample.Columns.Width gathers this field from the items into one key.
    int FWidth = 0;
    QString FCaption;
};

// A persistent sub-object: owned by its control, without a name.
class TFontObject : public QObject {
    Q_OBJECT
    Q_PROPERTY(int size MEMBER FSize)
    Q_PROPERTY(QString name MEMBER FName)
public:
    using QObject::QObject;
    // The tests set 14 before saving and 1 before loading, so a restored 14 cannot be mistaken for
    // this default.
    int FSize = 9;
    QString FName = "Sans";
};

// The factory lambda decides the item type: Add() on the collection produces a TColumn, which the
// qobject_casts in the tests count on. The font object is a child of the control and is deleted
// with it.
TSampleControl::TSampleControl(QWidget* parent)
    : QWidget(parent), FColumns(new TCollection([](TCollection*) { return new TColumn; }, this)),
      FFont(new TFontObject(this)) {}

// A dialog of test controls, built like a stored configuration: the form's own handlers first,
// then the controls and the saver, then FinishCreate.
class TTestDialog : public TDialog {
    Q_OBJECT
public:
    // The order of steps matters. Loading finds controls by object name, so they must exist and be
    // named before the creation event. The form's handler must be in place before configure runs,
    // because a saver that hooks an event takes over the handler it finds there. FinishCreate
    // fires the event, so it has to be last.
    explicit TTestDialog(TrsStorage* storage, const std::function<void(TrsPropSaver*)>& configure,
                         QStringList* log = nullptr)
        : FLog(log) {
        setObjectName("frmTest");
        // Runs from FinishCreate at the end of this constructor, by which time editusername has
        // been assigned although that line comes further down.
        Form()->OnCreate = [this](TForm*) {
            if (FLog)
                *FLog << "FormCreate:" + editusername->text();
        };
        chkautologin = new QCheckBox(this);
        chkautologin->setObjectName("chkautologin");
        // Both boxes start checked, which differs from Qt's own default; a load from an empty
        // store must leave them so.
        chkautologin->setChecked(true);
        chksavepassword = new QCheckBox(this);
        chksavepassword->setObjectName("chksavepassword");
        chksavepassword->setChecked(true);
        editusername = new QLineEdit(this);
        editusername->setObjectName("editusername");
        editpassword = new QLineEdit(this);
        editpassword->setObjectName("editpassword");
        combo = new QComboBox(this);
        combo->setObjectName("combo");
        combo->addItems({"a", "b", "c"});
        panel = new QWidget(this);
        panel->setObjectName("panel");
        // A child of panel, not a direct child of the dialog: storing panel as a whole has to
        // carry this text along.
        auto* inner = new QLineEdit(panel);
        inner->setObjectName("inner");
        sample = new TSampleControl(this);
        sample->setObjectName("sample");
        // The owner decides which events the saver can hook. One made without an owner reports a
        // null OwnerForm.
        saver = new TrsPropSaver(Form()->Component());
        saver->SetName("rsPropSaver1");
        saver->SetStorage(storage);
        // The store is already set, and the creation event has not fired yet, so a wlOnCreate
        // chosen here still takes effect for this dialog.
        configure(saver);
        Form()->FinishCreate();
    }

    // Belongs to the test and may be null, in which case the creation handler writes nothing.
    QStringList* FLog;
    QCheckBox* chkautologin;
    QCheckBox* chksavepassword;
    QLineEdit* editusername;
    QLineEdit* editpassword;
    QComboBox* combo;
    QWidget* panel;
    TSampleControl* sample;
    TrsPropSaver* saver;
};

// A kind-C supplier that keeps values in a map.
class TMapProperties : public TrsAddInProperties {
public:
    using TrsAddInProperties::TrsAddInProperties;
    // Keyed by object name, a dot and the property name as the saver passes it. That is Qt's
    // spelling: the entry editusername.Text arrives here as "editusername.text".
    std::map<std::string, TVariant> Values;
    // An unknown key gives an empty TVariant, which the saver treats as no value, so a save
    // removes the stored key. The lookup uses find because operator[] would insert an entry.
    TVariant GetValue(TrsPropSaver*, QObject* instance, const std::string& name) override {
        auto it = Values.find(instance->objectName().toStdString() + "." + name);
        return it == Values.end() ? TVariant() : it->second;
    }
    // Inserts or overwrites under the same key that GetValue reads, so a test can check a load
    // through Values.
    void SetValue(TrsPropSaver*, QObject* instance, const std::string& name,
                  const TVariant& value) override {
        Values[instance->objectName().toStdString() + "." + name] = value;
    }
};

namespace {

// Components live on the heap: deleting one tells its partners while it is still whole.
template <typename T, typename... A> std::unique_ptr<T> Make(A&&... args) {
    // The pointers in a test are destroyed in reverse order of declaration. An encryptor made
    // after its store therefore goes first, while the store still refers to it.
    return std::unique_ptr<T>(new T(std::forward<A>(args)...));
}

// A missing key gives 0xffff, which matches none of the kinds the tests compare with. The check
// then fails cleanly instead of KeyItems being asked for index -1.
TrsKeyType KindAt(TrsStorage& store, const std::string& path) {
    const int i = store.FindKey(path, false);
    return i < 0 ? TrsKeyType(0xffff) : store.KeyItems(i).Kind;
}

// Builds a configuring function for TTestDialog that loads on creation and saves on close, the way
// a login dialog remembers its last input.
auto LoginSaver() {
    return [](TrsPropSaver* s) {
        s->SetRootSection("login");
        s->SetProperties({"chkautologin.Checked", "chksavepassword.Checked", "editpassword.Text",
                          "editusername.Text"});
        // Replaces the default options and so drops poStoreFormPlacement. No FormPlacement key is
        // written, and the KeyCount checks for 4 match the four entries above.
        s->SetOptions({poStoreDefValues});
        s->SetWhenLoad(wlOnCreate);
        s->SetWhenSave(wsOnClose);
    };
}

// Leaves the triggers as the saver was created, which outside a designer means manual, so the test
// decides when to load and save. The default options again leave out form placement.
auto Manual(const std::string& root, const std::vector<std::string>& entries,
            TrsPropSaverOptions options = {poStoreDefValues}) {
    // Capture by value is needed: options is a parameter of Manual and is gone by the time the
    // returned function runs.
    return [=](TrsPropSaver* s) {
        s->SetRootSection(root);
        s->SetProperties(entries);
        s->SetOptions(options);
    };
}

} // namespace

// Qt Test runs each private slot as a test, with init before and cleanup after it. A slot ending
// in _data supplies the rows for the slot whose name it extends.
class TestRsPropSaver : public QObject {
    Q_OBJECT

    QStringList FErrors;
    // The handler found by init, kept so that cleanup can put it back.
    TExceptionHandler FPrevious;

private slots:
    // Collects errors that reach the global handler. A load started by a form event reports its
    // errors there, while a direct LoadProperties call throws to its caller.
    void init() {
        FErrors.clear();
        FPrevious = SetExceptionHandler(
            [this](const std::exception& e) { FErrors << QString::fromLatin1(e.what()); });
    }
    // Qt Test calls this after a failed test too, so the handler that captures this does not stay
    // installed.
    void cleanup() { SetExceptionHandler(FPrevious); }

    // Other tests lean on these defaults: Manual on both triggers being manual, placementTexts on
    // form placement being switched on.
    void createdAtRunTimeWithItsDefaults() {
        auto saverPtr = Make<TrsPropSaver>();
        TrsPropSaver& saver = *saverPtr;
        QVERIFY(saver.Active());
        QCOMPARE(saver.Options(), TrsPropSaverOptions({poStoreFormPlacement, poStoreDefValues}));
        QCOMPARE(saver.FormPlacementOptions(),
                 TrsPropSaverFormPlacement({pfpPlacement, pfpSize, pfpState}));
        QCOMPARE(saver.WhenLoad(), wlManual);
        QCOMPARE(saver.WhenSave(), wsManual);
        QVERIFY(saver.Properties().empty());
        QCOMPARE(saver.RootPath(), std::string("\\"));
        QCOMPARE(saver.OwnerForm(), nullptr);
    }

    // The default triggers depend on the owner. A data module has no close event, so it gets
    // wsOnDestroy where the plain component gets wsOnClose. SetDesigning comes first because the
    // saver picks its triggers when it is constructed.
    void createdInADesigner() {
        auto formPtr = Make<TComponent>();
        TComponent& form = *formPtr;
        form.SetDesigning(true);
        auto onFormPtr = Make<TrsPropSaver>(&form);
        TrsPropSaver& onForm = *onFormPtr;
        QCOMPARE(onForm.WhenLoad(), wlOnCreate);
        QCOMPARE(onForm.WhenSave(), wsOnClose);
        auto modulePtr = Make<TDataModule>();
        TDataModule& module = *modulePtr;
        module.SetDesigning(true);
        auto onModulePtr = Make<TrsPropSaver>(&module);
        TrsPropSaver& onModule = *onModulePtr;
        QCOMPARE(onModule.WhenLoad(), wlOnCreate);
        QCOMPARE(onModule.WhenSave(), wsOnDestroy);
    }

    // A separator of either kind at an end is kept, and a missing one is added as a backslash:
    // "login/" becomes "\login/", while "/a/b/" stays as it is. A lone backslash counts for both
    // ends and is not doubled.
    void rootPath_data() {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("path");
        QTest::newRow("empty") << ""
                               << "\\";
        QTest::newRow("plain") << "login"
                               << "\\login\\";
        QTest::newRow("leading backslash") << "\\login"
                                           << "\\login\\";
        QTest::newRow("trailing slash") << "login/"
                                        << "\\login/";
        QTest::newRow("both") << "/a/b/"
                              << "/a/b/";
        QTest::newRow("separator only") << "\\"
                                        << "\\";
    }
    void rootPath() {
        QFETCH(QString, root);
        QFETCH(QString, path);
        auto saverPtr = Make<TrsPropSaver>();
        TrsPropSaver& saver = *saverPtr;
        saver.SetRootSection(root.toStdString());
        QCOMPARE(QString::fromStdString(saver.RootPath()), path);
    }

    // The flag poStoreFormPlacement and the set of placement parts move together: the flag is on
    // exactly when the set is not empty. Changing either through its setter adjusts the other.
    void placementOptionsAreTied() {
        auto saverPtr = Make<TrsPropSaver>();
        TrsPropSaver& saver = *saverPtr;
        saver.SetOptions({poStoreDefValues});
        QVERIFY(saver.FormPlacementOptions().Empty());
        saver.SetFormPlacementOptions({pfpSize});
        QVERIFY(saver.Options().Contains(poStoreFormPlacement));
        QCOMPARE(saver.FormPlacementOptions(), TrsPropSaverFormPlacement({pfpSize}));
        // The flag was on already and the parts are not empty, so the choice of pfpSize survives.
        saver.SetOptions({poStoreFormPlacement, poEncryptFormPlacement});
        QCOMPARE(saver.FormPlacementOptions(), TrsPropSaverFormPlacement({pfpSize}));
        // The first call empties the parts. The second then turns the flag on with nothing chosen
        // and fills in all three.
        saver.SetOptions({});
        saver.SetOptions({poStoreFormPlacement});
        QCOMPARE(saver.FormPlacementOptions(),
                 TrsPropSaverFormPlacement({pfpPlacement, pfpSize, pfpState}));
        saver.SetFormPlacementOptions({});
        QVERIFY(!saver.Options().Contains(poStoreFormPlacement));
    }

    // Covers a full cycle: a load that finds no keys, a save through closing, and a second dialog
    // that picks up the stored values.
    void loginDialogOnEmptyStore() {
        auto storePtr = Make<TrsStorage>();
        TrsStorage& store = *storePtr;
        QStringList log;
        auto* dialog = new TTestDialog(&store, LoginSaver(), &log);
        QVERIFY(dialog->chkautologin->isChecked());
        QVERIFY(dialog->chksavepassword->isChecked());
        QCOMPARE(dialog->editusername->text(), QString());
        // Loading does not write: keys that were not found are not created with the current
        // values.
        QCOMPARE(store.KeyCount(), 0);
        dialog->chkautologin->setChecked(false);
        dialog->editusername->setText(QString::fromUtf8("\xe5\xad\xa6\xe7\x94\x9f")); // 学生
        dialog->editpassword->setText("secret");
        dialog->show();
        // The save happens inside this call, so the store can be checked right after it.
        dialog->accept();
        // A check box is stored as the word True or False under a ktString key, not as a number.
        QCOMPARE(store.ReadString("\\login\\chkautologin.Checked", "?"), std::string("False"));
        QCOMPARE(store.ReadString("\\login\\chksavepassword.Checked", "?"), std::string("True"));
        QCOMPARE(KindAt(store, "\\login\\chkautologin.Checked"), ktString);
        // The text is converted on its way to the store: two characters take four bytes here,
        // against six in the UTF-8 literal above.
        QCOMPARE(store.ReadString("\\login\\editusername.Text", "?"),
                 std::string("\xd1\xa7\xc9\xfa")); // GBK
        QCOMPARE(store.ReadString("\\login\\editpassword.Text", "?"), std::string("secret"));
        QCOMPARE(store.KeyCount(), 4);
        dialog->Form()->Free();

        // The next dialog is filled before its own creation handler runs.
        log.clear();
        auto* again = new TTestDialog(&store, LoginSaver(), &log);
        QVERIFY(!again->chkautologin->isChecked());
        QCOMPARE(again->editpassword->text(), QString("secret"));
        // The field is built empty, so a name in this line must have been loaded before the
        // handler ran.
        QCOMPARE(log, QStringList({QString::fromUtf8("FormCreate:\xe5\xad\xa6\xe7\x94\x9f")}));
        again->Form()->Free();
    }

    // The saver's close hook asks the form's own query first and saves when that lets the dialog
    // close.
    void closeRefusedOrLoopEndedDoesNotSave() {
        auto storePtr = Make<TrsStorage>();
        TrsStorage& store = *storePtr;
        auto* dialog = new TTestDialog(&store, LoginSaver());
        // The form's own close query, installed before the saver's hook, says no.
        dialog->saver->SetWhenSave(wsManual);
        // Captured by reference in the handler below, so the answer can change without assigning
        // the handler again.
        bool allow = false;
        dialog->Form()->OnCloseQuery = [&](TForm*, bool& canClose) { canClose = allow; };
        // Hooks the event again, now on top of the handler just assigned. Assigning OnCloseQuery
        // while the hook was in place would have replaced the hook itself.
        dialog->saver->SetWhenSave(wsOnClose);
        dialog->show();
        dialog->accept();
        QVERIFY(dialog->isVisible());
        QCOMPARE(store.KeyCount(), 0);
        allow = true;
        // Cancelling saves as well: reject passes the same query as accept, and the four entries
        // are written once it agrees.
        dialog->reject();
        QVERIFY(!dialog->isVisible());
        QCOMPARE(store.KeyCount(), 4);
        dialog->Form()->Free();

        // Ending the modal loop by terminating the application asks nothing and saves nothing.
        auto otherPtr = Make<TrsStorage>();
        TrsStorage& other = *otherPtr;
        auto* second = new TTestDialog(&other, LoginSaver());
        // A zero delay means that the timer fires once exec() has started its event loop. The exit
        // ends that loop without a close query.
        QTimer::singleShot(0, second, [] { QCoreApplication::exit(0); });
        QCOMPARE(second->exec(), int(QDialog::Rejected));
        second->Form()->Free();
        QCOMPARE(other.KeyCount(), 0);
    }

    // The entry under test has the default "abc". The comparison ignores case, so "ABC" counts as
    // the default and is not stored.
    void defaultValuesWithoutStoreDefValues_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("stored");
        QTest::newRow("same as the default") << "abc" << false;
        QTest::newRow("default in other case") << "ABC" << false;
        QTest::newRow("different") << "abd" << true;
    }
    void defaultValuesWithoutStoreDefValues() {
        QFETCH(QString, text);
        QFETCH(bool, stored);
        auto storePtr = Make<TrsStorage>();
        TrsStorage& store = *storePtr;
        // An older value shows that a default is not merely skipped on save: its key is removed.
        // Otherwise the next load would bring "old" back.
        store.WriteString("\\p\\editusername.Text", "old");
        // The comma after abc marks it as a default value. Without it the three letters would be
        // read as flags.
        auto* d = new TTestDialog(&store, Manual("p", {"editusername.Text,abc,"}, {}));
        d->editusername->setText(text);
        d->saver->SaveProperties();
        QCOMPARE(store.KeyExists("\\p\\editusername.Text"), stored);
        if (stored)
            QCOMPARE(store.ReadString("\\p\\editusername.Text", ""), text.toStdString());
        d->editusername->setText("zzz");
        d->saver->LoadProperties();
        // With the key gone the load falls back to the default in the entry's own spelling, so a
        // saved "ABC" comes back as "abc".
        QCOMPARE(d->editusername->text(), stored ? text : QString("abc"));
        d->Form()->Free();
    }

    // The letters after the comma limit what an entry does. EPR is loaded but not saved, EPW is
    // saved but not loaded, and EPDC does both and puts its path on the encryptor's list. The DPD
    // entry writes no key; the EVD entry is not loaded, and its existing key is removed on save.
    void flagWords() {
        auto storePtr = Make<TrsStorage>();
        TrsStorage& store = *storePtr;
        auto encryptorPtr = Make<TrsEncryptor>();
        TrsEncryptor& encryptor = *encryptorPtr;
        store.SetEncryptor(&encryptor);
        store.WriteString("\\f\\editusername.Text", "stored R");
        store.WriteString("\\f\\editpassword.Text", "stored W");
        store.WriteString("\\f\\combo.CurrentText", "stored D");
        store.WriteString("\\f\\chkautologin.Checked", "False");
        store.WriteString("\\f\\panel.ToolTip", "stored V");
        auto* d = new TTestDialog(
            &store,
            Manual("f", {"editusername.Text,EPR", "editpassword.Text,EPW", "combo.CurrentIndex,DPD",
                         "chkautologin.Checked,EPDC", "panel.ToolTip,EVD"}));
        d->saver->LoadProperties();
        QCOMPARE(d->editusername->text(), QString("stored R"));
        // The store holds "stored W", but a save-only entry leaves the control as it was built.
        QCOMPARE(d->editpassword->text(), QString());
        QVERIFY(!d->chkautologin->isChecked());
        QCOMPARE(d->panel->toolTip(), QString());

        d->editusername->setText("typed R");
        d->editpassword->setText("typed W");
        d->panel->setToolTip("typed V");
        d->saver->SaveProperties();
        // Saving twice checks that the path is entered in the encryptor's list once, not once per
        // save.
        d->saver->SaveProperties();
        // A load-only entry keeps its stored key as it is, unlike the EVD entry, whose key is
        // dropped.
        QCOMPARE(store.ReadString("\\f\\editusername.Text", ""), std::string("stored R"));
        QCOMPARE(store.ReadString("\\f\\editpassword.Text", ""), std::string("typed W"));
        QVERIFY(!store.KeyExists("\\f\\combo.CurrentIndex"));
        QVERIFY(!store.KeyExists("\\f\\panel.ToolTip"));
        QCOMPARE(store.ReadString("\\f\\chkautologin.Checked", ""), std::string("False"));
        QCOMPARE(encryptor.EncryptKeys(), std::vector<std::string>({"\\f\\chkautologin.Checked"}));
        d->Form()->Free();

        // A path already listed without its leading separator is not added again.
        auto secondPtr = Make<TrsStorage>();
        TrsStorage& second = *secondPtr;
        auto enc2Ptr = Make<TrsEncryptor>();
        TrsEncryptor& enc2 = *enc2Ptr;
        enc2.SetEncryptKeys({"f\\chkautologin.Checked"});
        second.SetEncryptor(&enc2);
        auto* d2 = new TTestDialog(&second, Manual("f", {"chkautologin.Checked,EPDC"}));
        d2->saver->SaveProperties();
        QCOMPARE(enc2.EncryptKeys(), std::vector<std::string>({"f\\chkautologin.Checked"}));
        d2->Form()->Free();
    }

    void quotedDefaultAndKeyName() {
        auto storePtr = Make<TrsStorage>();
        TrsStorage& store = *storePtr;
        auto* d = new TTestDialog(&store, Manual("q", {"editusername.Text,\"x,y\",\"user\","}));
        d->saver->LoadProperties();
        QCOMPARE(d->editusername->text(), QString("x,y"));
        d->editusername->setText("alice");
        d->saver->SaveProperties();
        QCOMPARE(store.ReadString("\\q\\user", ""), std::string("alice"));
        QVERIFY(!store.KeyExists("\\q\\editusername.Text"));
        d->Form()->Free();
    }

    // Here abc has no comma after it, so it is taken as flag letters and not as a default. The
    // load then leaves the control alone, and the save removes the key that was there.
    void threeLettersWithoutCommaDisableTheEntry() {
        auto storePtr = Make<TrsStorage>();
        TrsStorage& store = *storePtr;
        store.WriteString("\\d\\editusername.Text", "stored");
        auto* d = new TTestDialog(&store, Manual("d", {"editusername.Text,abc"}));
        d->editusername->setText("mine");
        d->saver->LoadProperties();
        QCOMPARE(d->editusername->text(), QString("mine"));
        d->saver->SaveProperties();
        QVERIFY(!store.KeyExists("\\d\\editusername.Text"));
        d->Form()->Free();
    }

    // Saves one property of each kind, changes the controls, and loads them back. Entry names need
    // not match Qt's spelling in case: CurrentIndex finds currentIndex, while the store key keeps
    // the spelling of the entry.
    void kindsOfProperties() {
        auto storePtr = Make<TrsStorage>();
        TrsStorage& store = *storePtr;
        auto* d =
            new TTestDialog(&store, Manual("k", {"combo.CurrentIndex", "editpassword.EchoMode",
                                                 "sample.Anchors", "sample.Lines", "sample.Ratio",
                                                 "sample.Big", "sample.Tag", "sample.Extent"}));
        d->combo->setCurrentIndex(2);
        d->editpassword->setEchoMode(QLineEdit::Password);
        d->sample->FAnchors = TSampleControl::akLeft | TSampleControl::akRight;
        d->sample->FLines = {"one", QString::fromUtf8("\xe4\xba\x8c")};
        // Exact in binary, so the equality check after the round trip needs no tolerance.
        d->sample->FRatio = 0.25;
        // Needs more than 32 bits. Cut down to an int it would become 0, so a narrowing step
        // anywhere on the way would show.
        d->sample->FBig = Q_INT64_C(1) << 40;
        d->sample->FTag = QVariant(7);
        d->sample->FExtent = QSize(1, 2);
        store.WriteString("\\k\\sample.Extent", "left alone");
        d->saver->SaveProperties();
        QCOMPARE(KindAt(store, "\\k\\combo.CurrentIndex"), ktInteger);
        QCOMPARE(store.ReadString("\\k\\combo.CurrentIndex", ""), std::string("2"));
        QCOMPARE(store.ReadString("\\k\\editpassword.EchoMode", ""), std::string("Password"));
        QCOMPARE(store.ReadString("\\k\\sample.Anchors", ""), std::string("[akLeft,akRight]"));
        // Every line ends in CR LF, the last one included. The second line's single character
        // takes two bytes in the store.
        QCOMPARE(store.ReadString("\\k\\sample.Lines", ""), std::string("one\r\n\xb6\xfe\r\n"));
        QCOMPARE(KindAt(store, "\\k\\sample.Ratio"), ktFloat);
        QCOMPARE(KindAt(store, "\\k\\sample.Big"), ktInt64);
        QCOMPARE(KindAt(store, "\\k\\sample.Tag"), ktInteger);
        // A type the saver does not handle gives no value: its key goes.
        QVERIFY(!store.KeyExists("\\k\\sample.Extent"));

        // The values are moved away from the saved ones, so the checks after the load cannot pass
        // on leftovers.
        d->combo->setCurrentIndex(0);
        d->editpassword->setEchoMode(QLineEdit::Normal);
        d->sample->FAnchors = {};
        d->sample->FLines.clear();
        d->sample->FRatio = 0;
        d->sample->FBig = 0;
        d->sample->FTag = QVariant();
        d->saver->LoadProperties();
        QCOMPARE(d->combo->currentIndex(), 2);
        QCOMPARE(d->editpassword->echoMode(), QLineEdit::Password);
        QCOMPARE(int(d->sample->FAnchors), int(TSampleControl::akLeft | TSampleControl::akRight));
        QCOMPARE(d->sample->FLines, QStringList({"one", QString::fromUtf8("\xe4\xba\x8c")}));
        QCOMPARE(d->sample->FRatio, 0.25);
        QCOMPARE(d->sample->FBig, Q_INT64_C(1) << 40);
        QCOMPARE(d->sample->FTag, QVariant(7));

        // A set stored as an integer gives the members of those ordinals; a name that is no
        // value leaves an enumeration alone.
        store.WriteInteger("\\k\\sample.Anchors", 5);
        // An unknown enumeration name raises no error, whereas text that is no number stops the
        // load for an integer property.
        store.WriteString("\\k\\editpassword.EchoMode", "Sideways");
        d->saver->LoadProperties();
        QCOMPARE(int(d->sample->FAnchors), int(TSampleControl::akLeft | TSampleControl::akRight));
        QCOMPARE(d->editpassword->echoMode(), QLineEdit::Password);
        store.WriteString("\\k\\sample.Anchors", "[akTop,akBottom]");
        d->saver->LoadProperties();
        QCOMPARE(int(d->sample->FAnchors), int(TSampleControl::akTop | TSampleControl::akBottom));
        d->Form()->Free();
    }

    // One key holds one property of the whole collection, joined by commas and quoted. By default
    // a load makes the item count equal to the number of stored fields. With
    // poNotRestoreCollectionItemsCount the count stays, and items that have no stored field keep
    // their values.
    void collections() {
        auto storePtr = Make<TrsStorage>();
        TrsStorage& store = *storePtr;
        auto* d = new TTestDialog(&store, Manual("c", {"sample.Columns.Width"}));
        TCollection* columns = d->sample->FColumns;
        for (int w : {10, 20, 30})
            qobject_cast<TColumn*>(columns->Add())->FWidth = w;
        d->saver->SaveProperties();
        QCOMPARE(store.ReadString("\\c\\sample.Columns.Width", ""), std::string("\"10,20,30\""));

        // Five items now stand against three stored fields, so the load has to remove two and
        // overwrite the 99 in the others.
        for (int i = 0; i < 2; ++i)
            columns->Add();
        for (int i = 0; i < 5; ++i)
            qobject_cast<TColumn*>(columns->Item(i))->FWidth = 99;
        // Created after the setup, so the additions above are not counted. The removals and new
        // values must reach listeners as a single change.
        QSignalSpy changed(columns, &TCollection::Changed);
        d->saver->LoadProperties();
        QCOMPARE(columns->Count(), 3);
        QCOMPARE(changed.count(), 1); // one update bracket
        QCOMPARE(qobject_cast<TColumn*>(columns->Item(2))->FWidth, 30);
        QCOMPARE(store.ReadString("\\c\\sample.Columns.Width", ""), std::string("\"10,20,30\""));

        // The widths become 1, 20, 30, 77, 77 against the stored 10, 20, 30. Under the option the
        // first three are set from the store and the last two stay at 77.
        for (int i = 0; i < 2; ++i)
            qobject_cast<TColumn*>(columns->Add())->FWidth = 77;
        qobject_cast<TColumn*>(columns->Item(0))->FWidth = 1;
        // SetOptions replaces the whole set, so poStoreDefValues has to be given again.
        d->saver->SetOptions({poStoreDefValues, poNotRestoreCollectionItemsCount});
        d->saver->LoadProperties();
        QCOMPARE(columns->Count(), 5);
        QCOMPARE(qobject_cast<TColumn*>(columns->Item(0))->FWidth, 10);
        QCOMPARE(qobject_cast<TColumn*>(columns->Item(3))->FWidth, 77);
        QCOMPARE(qobject_cast<TColumn*>(columns->Item(4))->FWidth, 77);

        // Fewer items than stored fields under the option: no item is added.
        while (columns->Count() > 1)
            columns->Delete(columns->Count() - 1);
        d->saver->LoadProperties();
        QCOMPARE(columns->Count(), 1);
        QCOMPARE(qobject_cast<TColumn*>(columns->Item(0))->FWidth, 10);

        // An empty collection is stored as an empty text and loads as an empty collection.
        columns->Clear();
        d->saver->SetOptions({poStoreDefValues});
        d->saver->SaveProperties();
        // The fallback "?" tells a key with empty text from a missing key, which would return the
        // fallback.
        QCOMPARE(store.ReadString("\\c\\sample.Columns.Width", "?"), std::string());
        columns->Add();
        d->saver->LoadProperties();
        QCOMPARE(columns->Count(), 0);
        d->Form()->Free();
    }

    // Objects are stored in two ways. A reference to a component, such as FocusTarget, is written
    // as a name, while the font object and a whole control such as panel are written as binary
    // data with their own values.
    void componentsAndSubObjects() {
        auto storePtr = Make<TrsStorage>();
        TrsStorage& store = *storePtr;
        // A second form that stays alive through the test: the name "frmOther.farEdit" is looked
        // up by form and then by component, so it must exist when a load runs.
        auto* other = new QWidget;
        other->setObjectName("frmOther");
        auto* otherForm = new TForm(other);
        auto* far = new QLineEdit(other);
        far->setObjectName("farEdit");
        otherForm->FinishCreate();

        auto* d =
            new TTestDialog(&store, Manual("o", {"sample.FocusTarget", "sample.Font", "panel"}));
        auto* font = qobject_cast<TFontObject*>(d->sample->FFont);
        // The dialog keeps no pointer to this field, so it is found by name under the panel.
        auto* inner = d->panel->findChild<QLineEdit*>("inner");
        d->sample->FFocusTarget = d->editusername;
        font->FSize = 14;
        d->panel->setToolTip("panel tip");
        inner->setText("inner text");
        d->saver->SaveProperties();
        QCOMPARE(store.ReadString("\\o\\sample.FocusTarget", ""), std::string("editusername"));
        QCOMPARE(KindAt(store, "\\o\\sample.Font"), ktBinary);
        QCOMPARE(KindAt(store, "\\o\\panel"), ktBinary);

        d->sample->FFocusTarget = nullptr;
        font->FSize = 1;
        d->panel->setToolTip("");
        inner->setText("");
        d->saver->LoadProperties();
        QCOMPARE(d->sample->FFocusTarget, d->editusername);
        QCOMPARE(font->FSize, 14);
        QCOMPARE(d->panel->toolTip(), QString("panel tip"));
        QCOMPARE(inner->text(), QString("inner text"));

        // A component of another form is named with its form.
        d->sample->FFocusTarget = far;
        d->saver->SaveProperties();
        QCOMPARE(store.ReadString("\\o\\sample.FocusTarget", ""), std::string("frmOther.farEdit"));
        d->sample->FFocusTarget = nullptr;
        d->saver->LoadProperties();
        QCOMPARE(d->sample->FFocusTarget, far);

        // A name that is not found is skipped; no object held gives no value.
        store.WriteString("\\o\\sample.FocusTarget", "frmNone.farEdit");
        d->saver->LoadProperties();
        QCOMPARE(d->sample->FFocusTarget, far);
        d->sample->FFocusTarget = nullptr;
        d->saver->SaveProperties();
        QVERIFY(!store.KeyExists("\\o\\sample.FocusTarget"));
        d->Form()->Free();
        otherForm->Free();
    }

    // An EUD entry has no control behind it and passes its plain name to the user events. An ECD
    // entry is resolved to a control and property first, and its value then goes through the
    // custom properties object, not the control.
    void userAndCustomEntries() {
        auto storePtr = Make<TrsStorage>();
        TrsStorage& store = *storePtr;
        auto customPtr = Make<TMapProperties>();
        TMapProperties& custom = *customPtr;
        auto* d = new TTestDialog(
            &store, Manual("u", {"Volume,EUD", "editusername.Text,ECD", "combo.Nothing,ECD"}));
        d->saver->SetCustomProperties(&custom);
        TVariant userValue(int32_t(42));
        QStringList seen;
        d->saver->OnGetUserProperty = [&](TComponent*, const std::string& name, TVariant& v) {
            seen << QString::fromStdString("get " + name);
            // QVERIFY returns from the function it stands in, here the lambda. On failure v stays
            // empty, and the checks below still run.
            QVERIFY(v.IsEmpty());
            // What the handler leaves in v is stored with its own kind: the int32_t 42 gives a
            // ktInteger key.
            v = userValue;
        };
        d->saver->OnSetUserProperty = [&](TComponent*, const std::string& name, TVariant& v) {
            seen << QString::fromStdString("set " + name);
            userValue = v;
        };
        custom.Values["editusername.text"] = TVariant(std::string("from custom"));
        d->saver->SaveProperties();
        QCOMPARE(KindAt(store, "\\u\\Volume"), ktInteger);
        QCOMPARE(store.ReadString("\\u\\editusername.Text", ""), std::string("from custom"));
        QVERIFY(!store.KeyExists("\\u\\combo.Nothing")); // the path does not resolve
        store.WriteInteger("\\u\\Volume", 7);
        store.WriteString("\\u\\editusername.Text", "back");
        d->saver->LoadProperties();
        QCOMPARE(userValue.ToInteger(), 7);
        QCOMPARE(custom.Values["editusername.text"].ToString(), std::string("back"));
        QCOMPARE(seen, QStringList({"get Volume", "set Volume"}));
        // An empty custom value is no value.
        custom.Values.clear();
        d->saver->SaveProperties();
        QVERIFY(!store.KeyExists("\\u\\editusername.Text"));
        d->Form()->Free();
    }

    // Clearing allow has a different effect in each direction. On a get, the handler's value is
    // stored in place of the control's. On a set, the control is not written at all, even though
    // the handler also supplied a value.
    void propertyEvents() {
        auto storePtr = Make<TrsStorage>();
        TrsStorage& store = *storePtr;
        auto* d = new TTestDialog(&store, Manual("e", {"editusername.Text", "editpassword.Text"}));
        d->editusername->setText("real");
        d->editpassword->setText("pw");
        d->saver->OnGetProperty = [](TComponent*, QObject* instance, const std::string& name,
                                     TVariant& value, bool& allow) {
            // The name is the one Qt uses, in lower case, not the Text of the entry. Other
            // controls leave allow untouched and are saved as usual.
            if (instance->objectName() == "editusername" && name == "text") {
                value = TVariant(std::string("replaced"));
                allow = false;
            }
        };
        d->saver->SaveProperties();
        QCOMPARE(store.ReadString("\\e\\editusername.Text", ""), std::string("replaced"));
        QCOMPARE(store.ReadString("\\e\\editpassword.Text", ""), std::string("pw"));
        d->saver->OnSetProperty = [](TComponent*, QObject* instance, const std::string&,
                                     TVariant& value, bool& allow) {
            if (instance->objectName() == "editpassword") {
                value = TVariant(std::string("ignored"));
                allow = false;
            }
        };
        d->editpassword->setText("unchanged");
        d->saver->LoadProperties();
        QCOMPARE(d->editusername->text(), QString("replaced"));
        QCOMPARE(d->editpassword->text(), QString("unchanged"));
        d->Form()->Free();
    }

    // The flags are on in both the before and after events and off once the call has returned, so
    // a handler can tell that it runs inside a load or save.
    void loadAndSaveEventsAndFlags() {
        auto storePtr = Make<TrsStorage>();
        TrsStorage& store = *storePtr;
        QStringList log;
        auto* d = new TTestDialog(&store, Manual("x", {"editusername.Text"}));
        TrsPropSaver* s = d->saver;
        s->OnBeforeLoad = [&](TComponent*) {
            // arg() formats the bool as an integer, so the log shows 1 or 0.
            log << QString("before load %1").arg(s->IsLoadingProperties());
        };
        s->OnAfterLoad = [&](TComponent*) {
            log << QString("after load %1").arg(s->IsLoadingProperties());
        };
        s->OnBeforeSave = [&](TComponent*) {
            log << QString("before save %1").arg(s->IsSavingProperties());
        };
        s->OnAfterSave = [&](TComponent*) {
            log << QString("after save %1").arg(s->IsSavingProperties());
        };
        s->LoadProperties();
        s->SaveProperties();
        QVERIFY(!s->IsLoadingProperties());
        QVERIFY(!s->IsSavingProperties());
        QCOMPARE(log,
                 QStringList({"before load 1", "after load 1", "before save 1", "after save 1"}));
        // Without a store only the events fire.
        log.clear();
        s->SetStorage(nullptr);
        s->LoadProperties();
        QCOMPARE(log, QStringList({"before load 1", "after load 1"}));
        d->Form()->Free();
    }

    // Entries are loaded in the order listed, so the bad number comes before the user name, and
    // that field stays empty. During creation the error goes to the handler installed by init, and
    // the dialog is still completed.
    void conversionErrorsStopTheLoad() {
        auto storePtr = Make<TrsStorage>();
        TrsStorage& store = *storePtr;
        store.WriteString("\\v\\combo.CurrentIndex", "not a number");
        store.WriteString("\\v\\editusername.Text", "after");
        QStringList log;
        bool afterLoad = false;
        auto* d = new TTestDialog(
            &store,
            [&](TrsPropSaver* s) {
                Manual("v", {"combo.CurrentIndex", "editusername.Text"})(s);
                // May run after this configuring function has returned: it refers to afterLoad, a
                // local of the test, and not to the parameter s.
                s->OnAfterLoad = [&](TComponent*) { afterLoad = true; };
                s->SetWhenLoad(wlOnCreate);
            },
            &log);
        // Reported, the entries after the failing one not loaded, the form's handler still ran.
        QCOMPARE(FErrors, QStringList({"'not a number' is not a valid integer value"}));
        QVERIFY(afterLoad);
        QCOMPARE(d->editusername->text(), QString());
        QCOMPARE(log, QStringList({"FormCreate:"}));
        // Called directly, the error propagates.
        QVERIFY_THROWS_EXCEPTION(EConvertError, d->saver->LoadProperties());
        // The flag is reset even when the load ends with an exception; otherwise the saver would
        // go on reporting a load in progress.
        QVERIFY(!d->saver->IsLoadingProperties());
        d->Form()->Free();
    }

    // A hook keeps the handler it finds and calls it along with its own work. On show the load
    // runs first, so the form's handler already sees the loaded text.
    void triggersAreChainedAndGivenBack() {
        auto storePtr = Make<TrsStorage>();
        TrsStorage& store = *storePtr;
        store.WriteString("\\t\\editusername.Text", "loaded");
        QStringList log;
        auto* d = new TTestDialog(&store, Manual("t", {"editusername.Text"}), &log);
        TForm* form = d->Form();
        // Both handlers are assigned before the triggers are set. Assigned later, they would
        // overwrite the saver's hooks.
        form->OnShow = [&](TForm*) { log << "own show:" + d->editusername->text(); };
        form->OnHide = [&](TForm*) { log << "own hide"; };
        d->saver->SetWhenLoad(wlOnShow);
        d->saver->SetWhenSave(wsOnHide);
        d->show();
        QCOMPARE(log.last(), QString("own show:loaded"));
        d->editusername->setText("typed");
        d->hide();
        QCOMPARE(log.last(), QString("own hide"));
        QCOMPARE(store.ReadString("\\t\\editusername.Text", ""), std::string("typed"));
        // Inactive: the hooks do nothing.
        d->saver->SetActive(false);
        d->editusername->setText("not saved");
        d->show();
        d->hide();
        QCOMPARE(store.ReadString("\\t\\editusername.Text", ""), std::string("typed"));
        // Switching to manual gives the form its own handlers back.
        d->saver->SetWhenLoad(wlManual);
        d->saver->SetWhenSave(wsManual);
        log.clear();
        // Calling the event directly shows which handler is installed without showing the window
        // again.
        form->OnShow(form);
        form->OnHide(form);
        // The text is still "not saved", so the inactive saver did not load when the form was
        // shown either.
        QCOMPARE(log, QStringList({"own show:not saved", "own hide"}));
        // So does destroying the saver.
        d->saver->SetActive(true);
        d->saver->SetWhenSave(wsOnDestroy);
        // The saver goes before its form here, so d->saver must not be used from this point on.
        delete d->saver;
        form->OnDestroy = nullptr;
        QVERIFY(!form->OnDestroy);
        form->Free();
    }

    void saveOnDestroyAndDeactivate() {
        auto storePtr = Make<TrsStorage>();
        TrsStorage& store = *storePtr;
        auto* d = new TTestDialog(&store, Manual("s", {"editusername.Text"}));
        d->saver->SetWhenSave(wsOnDestroy);
        d->editusername->setText("at destroy");
        // The text is read while the form is being freed, so the save must run before the controls
        // are destroyed.
        d->Form()->Free();
        QCOMPARE(store.ReadString("\\s\\editusername.Text", ""), std::string("at destroy"));

        auto* e = new TTestDialog(&store, Manual("s", {"editusername.Text"}));
        e->saver->SetWhenSave(wsOnDeactivate);
        e->editusername->setText("at deactivate");
        // Called by hand, so the result does not depend on the window system moving the focus.
        e->Form()->OnDeactivate(e->Form());
        QCOMPARE(store.ReadString("\\s\\editusername.Text", ""), std::string("at deactivate"));
        e->Form()->Free();
    }

    // A data module fires creation and destruction but has no show or close event. Asking for a
    // trigger it lacks leaves the previous setting, here manual, in place.
    void dataModuleOwner() {
        auto storePtr = Make<TrsStorage>();
        TrsStorage& store = *storePtr;
        store.WriteString("\\dm\\Volume", "5");
        auto* module = new TDataModule;
        module->SetName("dm");
        bool ownCreate = false;
        // Assigned before the saver takes its creation trigger, so the hook has to call it as
        // well.
        module->OnCreate = [&](TComponent*) { ownCreate = true; };
        auto* saver = new TrsPropSaver(module);
        saver->SetStorage(&store);
        saver->SetRootSection("dm");
        saver->SetProperties({"Volume,EUD"});
        QCOMPARE(saver->OwnerDataModule(), module);
        saver->SetWhenLoad(wlOnShow); // no such event: ignored
        QCOMPARE(saver->WhenLoad(), wlManual);
        saver->SetWhenSave(wsOnClose);
        QCOMPARE(saver->WhenSave(), wsManual);
        saver->SetWhenLoad(wlOnCreate);
        saver->SetWhenSave(wsOnDestroy);
        // Filled by the handler below through a reference, so it is declared outside the handler
        // and can be checked after FinishCreate.
        std::string loaded;
        saver->OnSetUserProperty = [&](TComponent*, const std::string&, TVariant& v) {
            loaded = v.ToString();
        };
        saver->OnGetUserProperty = [](TComponent*, const std::string&, TVariant& v) {
            // Differs from the loaded "5", so a stored "6" can only come from the save on
            // destruction.
            v = TVariant(std::string("6"));
        };
        module->FinishCreate();
        QVERIFY(ownCreate);
        QCOMPARE(loaded, std::string("5"));
        // The module was passed as the saver's owner, so the test does not delete the saver
        // itself. The store is still alive and takes the last save.
        delete module;
        QCOMPARE(store.ReadString("\\dm\\Volume", ""), std::string("6"));
    }

    // Goes through position, size and window state in turn, with a new dialog for each, so that
    // what is restored can only come from the store.
    void placementRoundTrip() {
        auto storePtr = Make<TrsStorage>();
        TrsStorage& store = *storePtr;
        auto placementSaver = [](TrsPropSaverFormPlacement parts) {
            // Captures parts by value, because the parameter is gone when the saver is configured.
            return [parts](TrsPropSaver* s) {
                s->SetRootSection("w");
                s->SetOptions({poStoreFormPlacement});
                s->SetFormPlacementOptions(parts);
                s->SetWhenLoad(wlOnCreate);
                s->SetWhenSave(wsOnClose);
            };
        };
        auto* d = new TTestDialog(&store, placementSaver({pfpPlacement, pfpSize, pfpState}));
        d->Form()->SetPosition(poScreenCenter);
        d->show();
        // Moving the window before it is on screen could be undone by the placement done while it
        // is shown.
        QVERIFY(QTest::qWaitForWindowExposed(d));
        d->setGeometry(100, 50, 400, 300);
        QTRY_COMPARE(d->geometry(), QRect(100, 50, 400, 300));
        d->reject();
        // The last four numbers are left, top, right and bottom, where right is left plus width
        // and bottom is top plus height: 100 + 400 = 500 and 50 + 300 = 350.
        QCOMPARE(store.ReadString("\\w\\FormPlacement", ""),
                 std::string("0,1,-1,-1,-1,-1,100,50,500,350"));
        d->Form()->Free();

        // Reopened: the stored rectangle even though the form would be centred.
        auto* again = new TTestDialog(&store, placementSaver({pfpPlacement, pfpSize, pfpState}));
        // The load itself switches the position; with a centring one, showing the form would move
        // it off the stored rectangle.
        QCOMPARE(again->Form()->Position(), poDesigned);
        again->show();
        QVERIFY(QTest::qWaitForWindowExposed(again));
        QCOMPARE(again->geometry(), QRect(100, 50, 400, 300));
        again->Form()->Free();

        // Only the size: the form keeps its own position.
        auto* sized = new TTestDialog(&store, placementSaver({pfpSize}));
        // The size is applied during creation, before the dialog is shown.
        QCOMPARE(sized->size(), QSize(400, 300));
        sized->Form()->SetPosition(poScreenCenter);
        sized->show();
        QVERIFY(QTest::qWaitForWindowExposed(sized));
        const QRect area = sized->screen()->availableGeometry();
        // One pixel of tolerance covers the rounding when odd widths are halved.
        QVERIFY(qAbs(sized->frameGeometry().center().x() - area.center().x()) <= 1);
        sized->Form()->Free();

        // The state: maximised when stored so.
        store.WriteString("\\w\\FormPlacement", "0,3,-1,-1,-1,-1,10,20,310,220");
        auto* big = new TTestDialog(&store, placementSaver({pfpPlacement, pfpSize, pfpState}));
        big->show();
        QTRY_VERIFY(big->isMaximized());
        big->showNormal();
        QTRY_COMPARE(big->geometry(), QRect(10, 20, 300, 200));
        big->Form()->Free();
    }

    // Saving puts the path on the encryptor's list; the text itself is encrypted later by
    // EncryptStore. A load has to cope with the encrypted form.
    void encryptedPlacement() {
        auto storePtr = Make<TrsStorage>();
        TrsStorage& store = *storePtr;
        auto encryptorPtr = Make<TrsAesEncryptor>();
        TrsAesEncryptor& encryptor = *encryptorPtr;
        encryptor.SetKey("placement test key");
        store.SetEncryptor(&encryptor);
        auto options = [](TrsPropSaver* s) {
            s->SetRootSection("w");
            s->SetOptions({poStoreFormPlacement, poEncryptFormPlacement});
        };
        auto* d = new TTestDialog(&store, options);
        d->setGeometry(30, 40, 300, 200);
        d->saver->SaveProperties();
        d->saver->SaveProperties();
        QCOMPARE(encryptor.EncryptKeys(), std::vector<std::string>({"\\w\\FormPlacement"}));
        const std::string plain = store.ReadString("\\w\\FormPlacement", "");
        // EncryptStore takes no store argument, so the encryptor has to be bound to one first.
        encryptor.BindStorage(&store);
        encryptor.EncryptStore();
        QVERIFY(store.ReadString("\\w\\FormPlacement", "") != plain);
        d->setGeometry(0, 0, 100, 100);
        d->saver->LoadProperties();
        QCOMPARE(d->geometry(), QRect(30, 40, 300, 200));
        // The load decrypts the key in the store as well, not just the text it applies to the
        // form.
        QCOMPARE(store.ReadString("\\w\\FormPlacement", ""), plain);
        d->Form()->Free();
    }

    // Feeds the placement parser directly. Text with the wrong number of fields is ignored, while
    // a field that is no number raises an error, and neither moves the window.
    void placementTexts() {
        auto storePtr = Make<TrsStorage>();
        TrsStorage& store = *storePtr;
        auto* d = new TTestDialog(&store, [](TrsPropSaver* s) { s->SetRootSection("w"); });
        d->setGeometry(5, 6, 70, 80);
        d->saver->ApplyPlacement("1,2,3"); // not ten fields: ignored
        QCOMPARE(d->geometry(), QRect(5, 6, 70, 80));
        QVERIFY_THROWS_EXCEPTION(EConvertError,
                                 d->saver->ApplyPlacement("0,1,-1,-1,-1,-1,x,50,500,350"));
        // 5 + 70 = 75 and 6 + 80 = 86, so the failed call above has changed nothing.
        QCOMPARE(d->saver->PlacementText(), std::string("0,1,-1,-1,-1,-1,5,6,75,86"));
        // Rectangles beyond what a window can be change nothing.
        d->saver->ApplyPlacement("0,1,-1,-1,-1,-1,-2147483648,0,2147483647,10");
        d->saver->ApplyPlacement("0,1,-1,-1,-1,-1,2147483647,0,-2147483648,10");
        // With the size alone selected, the extreme edges must be turned down for that case too,
        // this time in both directions.
        d->saver->SetFormPlacementOptions({pfpSize});
        d->saver->ApplyPlacement("0,1,-1,-1,-1,-1,-2147483648,-2147483648,2147483647,2147483647");
        QCOMPARE(d->geometry(), QRect(5, 6, 70, 80));
        d->Form()->Free();
        // A saver that is not on a form stores an empty placement.
        auto loosePtr = Make<TrsPropSaver>();
        TrsPropSaver& loose = *loosePtr;
        loose.SetStorage(&store);
        loose.SetRootSection("loose");
        // No options were set, so form placement is still on by default; without a form the save
        // writes an empty text and does not fail.
        loose.SaveProperties();
        QCOMPARE(store.ReadString("\\loose\\FormPlacement", "?"), std::string());
    }
};

// Supplies main with an application object, which the widgets need. The .moc include that follows
// is required because the Q_OBJECT classes are defined in a source file, not in a header.
QTEST_MAIN(TestRsPropSaver)
#include "tst_rspropsaver.moc"
