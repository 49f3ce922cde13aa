/*
 * Drives TForm, TDialog and TDataModule through their life: loading, creation, showing, closing
 * and freeing. The handlers and TTracer components append words to the shared FLog, and the tests
 * compare that list, so the order of events is checked along with their presence. Exceptions
 * thrown by handlers end up in FErrors through the handler that init installs. Most cases follow
 * one path: make a window, wrap it in a form, set handlers, call FinishCreate, act, then Free.
 * Handlers meant to see the create step have to be set before FinishCreate.
 */
#include "platform/qt/Form.h"

#include <QMainWindow>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include <stdexcept>

// A component that tells what happens to it.
class TTracer : public TComponent {
public:
    // The log is borrowed through a raw pointer and must outlive the tracer, whose destructor
    // still writes to it. The window is optional and is held by a QPointer, so the tracer doesn't
    // keep it alive.
    TTracer(TComponent* owner, QStringList* log, QString name, QWidget* window = nullptr)
        : TComponent(owner), FLog(log), FTag(std::move(name)), FWindow(window) {}
    // The mark "(window there)" in the log proves that the component was freed while its window
    // still existed.
    ~TTracer() override {
        *FLog << "free " + FTag +
                     (FWindow ? (FWindow.isNull() ? " (window gone)" : " (window there)")
                              : QString());
    }

protected:
    void Loaded() override {
        TComponent::Loaded();
        *FLog << "loaded " + FTag;
    }

private:
    QStringList* FLog;
    QString FTag;
    QPointer<QWidget> FWindow;
};

// QTest runs the private slots as tests, with init before and cleanup after each one. A slot
// ending in _data fills the table for the test of the same name, which then runs once per row.
class TestForm : public QObject {
    Q_OBJECT

    QStringList FLog;
    QStringList FErrors;
    TExceptionHandler FPrevious;

    // The text is captured by copy because callers pass temporaries, and the handler runs long
    // after they are gone. Capturing this ties the handler to the life of the test object.
    TFormEvent Logger(const QString& what) {
        return [this, what](TForm*) { FLog << what; };
    }

private slots:
    void init() {
        FLog.clear();
        FErrors.clear();
        // The new handler captures this, so the former one is kept and put back by cleanup. QTest
        // calls cleanup after a failed check too, so one test's handler doesn't leak into the
        // next.
        FPrevious = SetExceptionHandler(
            [this](const std::exception& e) { FErrors << QString::fromLatin1(e.what()); });
    }
    void cleanup() { SetExceptionHandler(FPrevious); }

    void createStepAndChaining() {
        auto* window = new QWidget;
        auto* form = new TForm(window);
        QVERIFY(form->Loading());
        form->OnCreate = Logger("own");
        // A component chains in front of the form's own handler ...
        TFormEvent previous = form->OnCreate;
        // The old handler is captured by value. Calling form->OnCreate from in here instead would
        // call this same lambda again without end.
        form->OnCreate = [this, previous](TForm* sender) {
            FLog << "chained";
            if (previous)
                previous(sender);
        };
        form->FinishCreate();
        QVERIFY(!form->Loading());
        QVERIFY(form->Created());
        QCOMPARE(FLog, QStringList({"chained", "own"}));
        form->FinishCreate(); // once only
        QCOMPARE(FLog.size(), 2);
        // ... and gives it back when it unhooks.
        form->OnCreate = previous;
        FLog.clear();
        form->OnCreate(form);
        QCOMPARE(FLog, QStringList({"own"}));
        form->Free();
    }

    // Checks order on both ends: components are loaded in the order they were made and the form's
    // OnCreate comes after them; on Free, OnDestroy comes first and the components go in reverse
    // order, with the window still alive.
    void componentsOfTheForm() {
        auto* window = new QWidget;
        auto* form = new TForm(window);
        QVERIFY(form->Component()->IsLoading());
        // The tracers are owned by the form's component, so the test doesn't delete them;
        // form->Free() does it through the owner.
        auto* first = new TTracer(form->Component(), &FLog, "first", window);
        new TTracer(form->Component(), &FLog, "second", window);
        QVERIFY(first->IsLoading());
        form->OnCreate = Logger("create");
        form->OnDestroy = Logger("destroy");
        form->FinishCreate();
        QVERIFY(!form->Component()->IsLoading());
        QCOMPARE(FLog, QStringList({"loaded first", "loaded second", "create"}));
        QCOMPARE(dynamic_cast<TFormComponent*>(form->Component())->Form(), form);
        FLog.clear();
        form->Free();
        QCOMPARE(FLog, QStringList(
                           {"destroy", "free second (window there)", "free first (window there)"}));
    }

    void dataModules() {
        auto* module = new TDataModule;
        module->SetName("dm");
        new TTracer(module, &FLog, "part");
        module->OnCreate = [this](TComponent*) { FLog << "create"; };
        // OnDestroy has to run while the module's parts still exist, which is why "destroy" stands
        // before "free part" in the expected log.
        module->OnDestroy = [this](TComponent*) { FLog << "destroy"; };
        QVERIFY(module->IsLoading());
        module->FinishCreate();
        QCOMPARE(module->Root()->objectName(), QString("dm"));
        QCOMPARE(TDataModule::FindDataModule("dm"), module);
        // The lookup is case-sensitive: "dm" finds the module and "DM" gives null. After the
        // delete the name must be gone from the registry, or it would hand out a dangling pointer.
        QCOMPARE(TDataModule::FindDataModule("DM"), nullptr);
        delete module;
        QCOMPARE(TDataModule::FindDataModule("dm"), nullptr);
        QCOMPARE(FLog, QStringList({"loaded part", "create", "destroy", "free part"}));
    }

    void registryOfForms() {
        auto* window = new QWidget;
        window->setObjectName("frmOne");
        auto* form = new TForm(window);
        QCOMPARE(TForm::Of(window), form);
        QVERIFY(TForm::Forms().contains(form));
        QCOMPARE(TForm::FindForm("frmOne"), form);
        QCOMPARE(TForm::FindForm("FRMONE"), nullptr); // forms are found by exact name
        // Being the main form must not outlive the form: after Free, MainForm() is null again,
        // just as the lookup by name is.
        TForm::SetMainForm(form);
        QVERIFY(form->IsMainForm());
        QPointer<QWidget> guard(window);
        form->Free();
        QVERIFY(guard.isNull());
        QCOMPARE(TForm::FindForm("frmOne"), nullptr);
        QCOMPARE(TForm::MainForm(), nullptr);
    }

    void showHideActivateDestroy() {
        auto* window = new QWidget;
        auto* form = new TForm(window);
        form->OnShow = Logger("show");
        form->OnHide = Logger("hide");
        form->OnActivate = Logger("activate");
        form->OnDeactivate = Logger("deactivate");
        form->OnDestroy = Logger("destroy");
        form->FinishCreate();
        window->show();
        window->activateWindow();
        // Activation is granted by the window system some time later, so the test waits for it.
        // Without the wait, "activate" could be missing or out of place in the log.
        QVERIFY(QTest::qWaitForWindowActive(window));
        // A second window takes the activation away, so that "deactivate" is logged before the
        // first one is hidden.
        auto* other = new QWidget;
        other->show();
        other->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(other));
        window->hide();
        QTRY_VERIFY(FLog.contains("hide"));
        form->Free();
        QCOMPARE(FLog, QStringList({"show", "activate", "deactivate", "hide", "destroy"}));
        delete other;
    }

    void closeQueryAndCloseAction_data() {
        QTest::addColumn<bool>("canClose");
        QTest::addColumn<int>("action");
        QTest::addColumn<bool>("visibleAfter");
        QTest::addColumn<bool>("freed");
        QTest::addColumn<QStringList>("log");
        // With the query refused, OnClose isn't reached, so the action in this row has no effect
        // and the log ends after "query".
        QTest::newRow("refused") << false << int(caHide) << true << false << QStringList({"query"});
        QTest::newRow("hide") << true << int(caHide) << false << false
                              << QStringList({"query", "close"});
        QTest::newRow("none") << true << int(caNone) << true << false
                              << QStringList({"query", "close"});
        QTest::newRow("free") << true << int(caFree) << false << true
                              << QStringList({"query", "close", "destroy"});
        // A minimised window still counts as visible for Qt, hence true here; the test asks
        // isMinimized() separately.
        QTest::newRow("minimise") << true << int(caMinimize) << true << false
                                  << QStringList({"query", "close"});
    }
    void closeQueryAndCloseAction() {
        QFETCH(bool, canClose);
        QFETCH(int, action);
        QFETCH(bool, visibleAfter);
        QFETCH(bool, freed);
        QFETCH(QStringList, log);
        auto* window = new QMainWindow;
        QPointer<QWidget> guard(window);
        auto* form = new TForm(window);
        // The checks inside these lambdas leave only the lambda when they fail, though the failure
        // is still recorded. They also pin the defaults: allowed arrives as true and the action as
        // caHide. Locals are captured by reference, so no close may come after the test function
        // returns.
        form->OnCloseQuery = [&](TForm*, bool& allowed) {
            FLog << "query";
            QVERIFY(allowed);
            allowed = canClose;
        };
        form->OnClose = [&](TForm*, TCloseAction& a) {
            FLog << "close";
            QCOMPARE(a, caHide);
            a = TCloseAction(action);
        };
        form->OnDestroy = Logger("destroy");
        form->FinishCreate();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        form->Close();
        QCoreApplication::processEvents();
        // In the "free" row both window and form are gone by now, so the guard is read first and
        // neither pointer is touched unless it is still set.
        QCOMPARE(guard.isNull(), freed);
        if (!freed) {
            QCOMPARE(window->isVisible(), visibleAfter);
            if (action == caMinimize)
                QVERIFY(window->isMinimized());
            form->Free();
        }
        // Only the start of the log is compared, because the Free above adds a "destroy" in the
        // rows where the form survived. For "hide", the log is query, close, destroy, and the
        // first two are checked.
        QCOMPARE(FLog.mid(0, log.size()), log);
    }

    void dialogEndsThroughCloseQuery() {
        auto* dialog = new TDialog;
        TForm* form = dialog->Form();
        QCOMPARE(TForm::Of(dialog), form);
        bool allow = false;
        // allow is captured by reference, so changing it later changes the answer without a new
        // handler. Two refused attempts and one allowed give three times "query" and a single
        // "close".
        form->OnCloseQuery = [&](TForm*, bool& canClose) {
            FLog << "query";
            canClose = allow;
        };
        form->OnClose = Logger2("close");
        form->FinishCreate();
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        dialog->accept();
        QVERIFY(dialog->isVisible());
        QCOMPARE(FLog, QStringList({"query"}));
        // The close button goes through reject and the same question.
        dialog->close();
        QVERIFY(dialog->isVisible());
        allow = true;
        dialog->accept();
        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        QCOMPARE(FLog, QStringList({"query", "query", "query", "close"}));
        form->Free();
    }

    void modalDialogLeftByQuittingLoopAsksNothing() {
        auto* dialog = new TDialog;
        TForm* form = dialog->Form();
        form->OnCloseQuery = [&](TForm*, bool&) { FLog << "query"; };
        form->FinishCreate();
        // The timer can't fire before exec() runs its event loop, so the exit reaches that loop
        // from inside. exec() then returns Rejected without the dialog having been asked.
        QTimer::singleShot(0, dialog, [] { QCoreApplication::exit(0); });
        const int result = dialog->exec();
        QCOMPARE(result, int(QDialog::Rejected));
        QVERIFY(FLog.isEmpty());
        form->Free();
        QVERIFY(FLog.isEmpty());
    }

    void errorsOfHandlersAreReported() {
        auto* window = new QWidget;
        auto* form = new TForm(window);
        form->OnCreate = [](TForm*) { throw std::runtime_error("create failed"); };
        form->OnCloseQuery = [](TForm*, bool&) { throw std::runtime_error("query failed"); };
        form->FinishCreate();
        QCOMPARE(FErrors, QStringList({"create failed"}));
        window->show();
        // A query that throws counts as a refusal: Close() returns false, the window stays, and
        // the exception goes to the installed handler instead of reaching the caller.
        QVERIFY(!form->Close());
        QVERIFY(window->isVisible());
        QCOMPARE(FErrors, QStringList({"create failed", "query failed"}));
        form->Free();
    }

    void screenCentredOnFirstShow() {
        auto* window = new QWidget;
        auto* form = new TForm(window);
        form->SetPosition(poScreenCenter);
        window->setGeometry(0, 0, 200, 100);
        form->FinishCreate();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QRect area = window->screen()->availableGeometry();
        const QRect frame = window->frameGeometry();
        // One pixel of slack, since QRect::center() works in whole numbers and rounds for even
        // sizes. The frame is measured rather than the client area, so title bar and borders count
        // in the centring.
        QVERIFY(qAbs(frame.center().x() - area.center().x()) <= 1);
        QVERIFY(qAbs(frame.center().y() - area.center().y()) <= 1);
        QCOMPARE(form->Width(), 200);
        // Only the first showing centres.
        window->hide();
        window->move(5, 6);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->pos(), QPoint(5, 6));
        form->Free();
    }

    // With no SetPosition call, the geometry set beforehand must survive the first showing
    // unchanged.
    void designedPositionKeepsGeometry() {
        auto* window = new QWidget;
        auto* form = new TForm(window);
        window->setGeometry(40, 30, 200, 100);
        form->FinishCreate();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->geometry(), QRect(40, 30, 200, 100));
        form->SetWindowState(wsMaximized);
        // A window manager may apply the new state later, so the test polls for it before asking
        // for the next one.
        QTRY_COMPARE(form->WindowState(), wsMaximized);
        form->SetWindowState(wsNormal);
        QTRY_COMPARE(form->WindowState(), wsNormal);
        form->Free();
    }

private:
    // The same as Logger for the close event; it leaves the action at the value it came in with.
    TCloseEvent Logger2(const QString& what) {
        return [this, what](TForm*, TCloseAction&) { FLog << what; };
    }
};

QTEST_MAIN(TestForm)
#include "tst_form.moc"
