#pragma once

#include "platform/core/Variant.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

// One published property and its value.
struct TPublishedValue {
    std::string Name;
    TVariant Value;
};

// An object whose published properties can be listed and set by name. The full object model
// lives above this layer; the settings store needs only this much to stream properties.
class TPersistent {
public:
    virtual ~TPersistent() = default;
    // The published properties with their current values, in declaration order.
    virtual void GetPublishedProperties(std::vector<TPublishedValue>& List) const { (void)List; }
    // Sets one published property; false when there is no such property.
    virtual bool SetPublishedProperty(const std::string& Name, const TVariant& Value) {
        (void)Name;
        (void)Value;
        return false;
    }
};

enum TOperation { opInsert, opRemove };

class TComponent;
// An event that carries only its sender.
using TNotifyEvent = std::function<void(TComponent* Sender)>;

enum TComponentStateFlag : uint32_t {
    csLoading = 1u << 0,    // being read from a stored configuration
    csDestroying = 1u << 1, // being destroyed, or its owner is
    csDesigning = 1u << 2,  // inside a form designer (nothing here sets it)
};

// A component: owner and name, owned components, free notifications and the loading and
// destroying states.
//
// Components live on the heap and are destroyed with delete, or by their owner. Destruction runs
// BeforeDestruction first, while the object is still whole: it marks the component and everything
// it owns as being destroyed, tells every linked component (free notifications, in both
// directions), destroys the owned components in reverse order of creation, and leaves the owner.
// Only then do the destructors run, so a component that is told about another one going away may
// still call it.
class TComponent : public TPersistent {
public:
    explicit TComponent(TComponent* AOwner = nullptr);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    // Runs BeforeDestruction on the whole object before any destructor.
    void operator delete(TComponent* Instance, std::destroying_delete_t);
    static void* operator new(std::size_t Size) { return ::operator new(Size); }
    // Frees the memory of a component whose constructor failed.
    static void operator delete(void* Memory) { ::operator delete(Memory); }

    TComponent* Owner() const { return FOwner; }
    const std::string& Name() const { return FName; }
    void SetName(const std::string& Value) { FName = Value; }
    // The class name the component stream records.
    virtual std::string ClassName() const { return "TComponent"; }

    int ComponentCount() const { return static_cast<int>(FComponents.size()); }
    TComponent* Components(int Index) const { return FComponents.at(static_cast<size_t>(Index)); }
    // An owned component by name (ASCII letters in any case), or nullptr.
    TComponent* FindComponent(const std::string& AName) const;
    void InsertComponent(TComponent* AComponent);
    void RemoveComponent(TComponent* AComponent);

    // Asks to be told (Notification opRemove) when AComponent goes away, and tells it likewise.
    void FreeNotification(TComponent* AComponent);
    void RemoveFreeNotification(TComponent* AComponent);

    bool IsLoading() const { return (FState & csLoading) != 0; }
    bool IsDestroying() const { return (FState & csDestroying) != 0; }
    bool IsDesigning() const { return (FState & csDesigning) != 0; }
    void SetDesigning(bool Value);

    // The stored-configuration step: BeginLoading marks this component and all it owns as
    // loading (components created while the owner loads are marked too); EndLoading calls Loaded
    // on this component and then on every owned component still loading, in creation order.
    void BeginLoading();
    void EndLoading();

    // Marks this component and everything it owns as being destroyed.
    void Destroying();

    // Destruction cannot hand an error to anybody: an error raised while a component is being
    // destroyed (a store saving on its way out, say) goes here. The default writes it to stderr;
    // the application installs its general error report.
    using TErrorHandler = std::function<void(const std::exception& Error)>;
    static void SetDestructionErrorHandler(TErrorHandler Handler);
    static void ReportDestructionError(const std::exception& Error);

protected:
    // Called once the stored configuration has been read completely; clears csLoading.
    virtual void Loaded();
    // A component was inserted into or is being removed from the owner, or a component that
    // this one is linked to goes away.
    virtual void Notification(TComponent* AComponent, TOperation Operation);
    // The first step of destruction, on the whole object. Overrides call the base at their end.
    virtual void BeforeDestruction();
    // Whether BeforeDestruction has run. A component destroyed without it (one on the stack)
    // should run its own BeforeDestruction from its destructor, while it still has its own
    // type: "if (!DestructionPrepared()) TMyClass::BeforeDestruction();".
    bool DestructionPrepared() const { return FReleased; }

private:
    void CollectLoading(std::vector<TComponent*>& List);
    void ReleaseEverything();

    TComponent* FOwner = nullptr;
    std::string FName;
    std::vector<TComponent*> FComponents;
    std::vector<TComponent*> FFreeNotifies;
    uint32_t FState = 0;
    bool FReleased = false;
};
