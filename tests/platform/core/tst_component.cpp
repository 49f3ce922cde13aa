/*
 * Checks how TComponent handles ownership, free notifications, loading and destruction errors. A
 * probe subclass overrides the protected hooks and writes a line to a log for each event, so a
 * test compares the log with the expected order or looks at the probe's link afterwards. Tests
 * build small trees by passing the owner to the constructor, then delete an owner, a sibling or a
 * linked component. The log is declared first in each test because the probes write to it until
 * their destructors have run.
 */
#include "platform/core/Component.h"

#include <QtTest>

#include <string>
#include <vector>

namespace {

using TLog = std::vector<std::string>;

class TProbe : public TComponent {
public:
    TProbe(TComponent* owner, const std::string& name, TLog& log) : TComponent(owner), FLog(log) {
        SetName(name);
    }
    // Name() still works here because the base part is destroyed after this body.
    ~TProbe() override { FLog.push_back("~" + Name()); }
    TComponent* Link = nullptr;
    bool WasDestroyingWhenTold = false;

protected:
    void Loaded() override {
        TComponent::Loaded();
        FLog.push_back("Loaded " + Name());
    }
    void Notification(TComponent* c, TOperation op) override {
        TComponent::Notification(c, op);
        // Other removals are passed to the base class but not logged, so a test that sets no links
        // sees only lifecycle lines.
        if (op == opRemove && c == Link) {
            // The departing component is still whole here.
            FLog.push_back(Name() + " told " + c->Name() + (c->IsDestroying() ? " dying" : ""));
            Link = nullptr;
        }
    }
    // Logs before calling the base, so the "marked" suffix shows the state on entry: an owned
    // component is already marked by its dying owner, a directly deleted one is not yet.
    void BeforeDestruction() override {
        FLog.push_back("before ~" + Name() + (IsDestroying() ? " marked" : ""));
        TComponent::BeforeDestruction();
    }

private:
    TLog& FLog;
};

} // namespace

class TestComponent : public QObject {
    Q_OBJECT

private slots:
    void ownedComponentsGoInReverseOrderAfterMarking() {
        TLog log;
        auto* form = new TProbe(nullptr, "form", log);
        auto* a = new TProbe(form, "a", log);
        new TProbe(form, "b", log);
        new TProbe(a, "a1", log);
        // Only direct children count: a1 belongs to a, so the form holds two. The lookup below
        // also ignores case, finding "b" for "B".
        QCOMPARE(form->ComponentCount(), 2);
        QCOMPARE(form->FindComponent("B")->Name(), std::string("b"));
        QCOMPARE(form->FindComponent("zz"), static_cast<TComponent*>(nullptr));
        delete form;
        // b goes before a because it was created later, and a1 goes inside a's own teardown. Each
        // "~" line of an owner follows those of its children.
        QCOMPARE(log, (TLog{"before ~form", "before ~b marked", "~b", "before ~a marked",
                            "before ~a1 marked", "~a1", "~a", "~form"}));
    }

    void freeNotificationsWorkBothWays() {
        TLog log;
        auto* x = new TProbe(nullptr, "x", log);
        auto* y = new TProbe(nullptr, "y", log);
        x->Link = y;
        y->Link = x;
        // One call on one side is enough: deleting y must reach x, although y never registered
        // itself.
        x->FreeNotification(y);
        delete y;
        QCOMPARE(x->Link, static_cast<TComponent*>(nullptr));
        QVERIFY(std::find(log.begin(), log.end(), "x told y dying") != log.end());
        // y's notification list held x; x going away now must not touch y.
        delete x;
    }

    void removedFreeNotificationIsSilent() {
        TLog log;
        auto* x = new TProbe(nullptr, "x", log);
        auto* y = new TProbe(nullptr, "y", log);
        x->Link = y;
        x->FreeNotification(y);
        x->RemoveFreeNotification(y);
        delete y;
        // x was not told, so Link keeps the old address. It is only compared here, not followed.
        QCOMPARE(x->Link, static_cast<TComponent*>(y));
        delete x;
    }

    void siblingsLearnThroughTheOwner() {
        TLog log;
        auto* form = new TProbe(nullptr, "form", log);
        auto* a = new TProbe(form, "a", log);
        auto* b = new TProbe(form, "b", log);
        // No FreeNotification is made: sharing an owner is enough for a to hear that b is going.
        a->Link = b;
        delete b; // removed from its owner while the owner stays
        QCOMPARE(a->Link, static_cast<TComponent*>(nullptr));
        QCOMPARE(form->ComponentCount(), 1);
        delete form;
    }

    void loadingDefersToLoaded() {
        TLog log;
        auto* form = new TProbe(nullptr, "form", log);
        auto* early = new TProbe(form, "early", log);
        form->BeginLoading();
        // Created after BeginLoading, yet it must join the loading state of its owner. "early"
        // shows the same for a child that existed before.
        auto* late = new TProbe(form, "late", log);
        QVERIFY(form->IsLoading());
        QVERIFY(early->IsLoading());
        QVERIFY(late->IsLoading());
        form->EndLoading();
        // The owner is told first, then its children in creation order.
        QCOMPARE(log, (TLog{"Loaded form", "Loaded early", "Loaded late"}));
        QVERIFY(!late->IsLoading());
        auto* after = new TProbe(form, "after", log);
        QVERIFY(!after->IsLoading());
        QVERIFY(!form->IsDesigning());
        form->SetDesigning(true);
        QVERIFY(form->IsDesigning());
        delete form;
    }

    void stackComponentReleasesLinks() {
        TLog log;
        auto* x = new TProbe(nullptr, "x", log);
        {
            // Leaving the block destroys y without a delete expression, and x must still be told.
            TProbe y(nullptr, "y", log);
            x->Link = &y;
            x->FreeNotification(&y);
        }
        QCOMPARE(x->Link, static_cast<TComponent*>(nullptr));
        delete x;
    }

    void destructionErrorsGoToTheHandler() {
        QString seen;
        TComponent::SetDestructionErrorHandler(
            [&](const std::exception& e) { seen = QString::fromUtf8(e.what()); });
        TComponent::ReportDestructionError(Exception("disk full"));
        QCOMPARE(seen, QString("disk full"));
        // The handler captures the local "seen" by reference, so it is removed before that
        // variable goes out of scope.
        TComponent::SetDestructionErrorHandler(nullptr);
    }
};

QTEST_GUILESS_MAIN(TestComponent)
#include "tst_component.moc"
