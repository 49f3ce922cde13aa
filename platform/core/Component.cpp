#include "platform/core/Component.h"

#include <algorithm>
#include <cstdio>

namespace {

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = char(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = char(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

void Erase(std::vector<TComponent*>& list, TComponent* c) {
    list.erase(std::remove(list.begin(), list.end(), c), list.end());
}

// A local static is built on first use, so the handler is ready even for components that live
// during static initialisation.
TComponent::TErrorHandler& ErrorHandler() {
    static TComponent::TErrorHandler handler;
    return handler;
}

} // namespace

void TComponent::SetDestructionErrorHandler(TErrorHandler Handler) {
    ErrorHandler() = std::move(Handler);
}

void TComponent::ReportDestructionError(const std::exception& Error) {
    if (ErrorHandler())
        ErrorHandler()(Error);
    else
        std::fprintf(stderr, "%s\n", Error.what());
}

TComponent::TComponent(TComponent* AOwner) {
    if (AOwner) {
        // The flag is set before the insertion so that the owner's Notification already sees a
        // loading component. At that moment only the TComponent part of the new object has been
        // constructed.
        if (AOwner->IsLoading())
            FState |= csLoading;
        AOwner->InsertComponent(this);
    }
}

TComponent::~TComponent() {
    // Components on the stack or destroyed by a plain destructor call get here without
    // BeforeDestruction; release the links anyway so that nobody keeps a dangling pointer.
    if (!FReleased)
        ReleaseEverything();
}

void TComponent::operator delete(TComponent* Instance, std::destroying_delete_t) {
    // The start of the complete object has to be found while it still exists; after the destructor
    // call the dynamic_cast would no longer be valid. It can differ from Instance under multiple
    // inheritance.
    void* whole = dynamic_cast<void*>(Instance);
    Instance->BeforeDestruction();
    Instance->~TComponent();
    ::operator delete(whole);
}

void TComponent::BeforeDestruction() {
    if (!FReleased)
        ReleaseEverything();
}

void TComponent::ReleaseEverything() {
    FReleased = true;
    Destroying();
    // The link is cut on both sides before the other component is told, and the list is read
    // afresh each round, because a Notification may itself add or remove links.
    while (!FFreeNotifies.empty()) {
        TComponent* other = FFreeNotifies.back();
        FFreeNotifies.pop_back();
        Erase(other->FFreeNotifies, this);
        other->Notification(this, opRemove);
    }
    while (!FComponents.empty()) {
        TComponent* child = FComponents.back();
        FComponents.pop_back();
        // With no owner set, the child's own ReleaseEverything skips RemoveComponent, so this
        // component gets no opRemove for children it destroys itself.
        child->FOwner = nullptr;
        delete child;
    }
    if (FOwner)
        FOwner->RemoveComponent(this);
}

TComponent* TComponent::FindComponent(const std::string& AName) const {
    if (AName.empty())
        return nullptr;
    for (TComponent* c : FComponents)
        if (SameName(c->FName, AName))
            return c;
    return nullptr;
}

void TComponent::InsertComponent(TComponent* AComponent) {
    if (!AComponent || AComponent->FOwner == this)
        return;
    if (AComponent->FOwner)
        AComponent->FOwner->RemoveComponent(AComponent);
    AComponent->FOwner = this;
    FComponents.push_back(AComponent);
    // The new component is already in the list, so it receives the opInsert about itself as well.
    // On removal it is erased first and is not told.
    Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
    if (!AComponent || AComponent->FOwner != this)
        return;
    Erase(FComponents, AComponent);
    AComponent->FOwner = nullptr;
    Notification(AComponent, opRemove);
}

void TComponent::FreeNotification(TComponent* AComponent) {
    if (!AComponent || AComponent == this)
        return;
    if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) == FFreeNotifies.end())
        FFreeNotifies.push_back(AComponent);
    // Both sides hold the link, so whichever goes first can clear the other's pointer. The
    // searches keep repeated calls from adding second entries.
    auto& other = AComponent->FFreeNotifies;
    if (std::find(other.begin(), other.end(), this) == other.end())
        other.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
    if (!AComponent)
        return;
    Erase(FFreeNotifies, AComponent);
    Erase(AComponent->FFreeNotifies, this);
}

void TComponent::SetDesigning(bool Value) {
    if (Value)
        FState |= csDesigning;
    else
        FState &= ~uint32_t(csDesigning);
}

void TComponent::BeginLoading() {
    FState |= csLoading;
    for (TComponent* c : FComponents)
        c->BeginLoading();
}

void TComponent::CollectLoading(std::vector<TComponent*>& List) {
    if (IsLoading())
        List.push_back(this);
    for (TComponent* c : FComponents)
        c->CollectLoading(List);
}

void TComponent::EndLoading() {
    // The components are gathered before any Loaded runs, owners ahead of what they own, so
    // components that a Loaded override inserts do not disturb the walk.
    std::vector<TComponent*> list;
    CollectLoading(list);
    for (TComponent* c : list)
        c->Loaded();
}

void TComponent::Destroying() {
    if (IsDestroying())
        return;
    FState |= csDestroying;
    for (TComponent* c : FComponents)
        c->Destroying();
}

void TComponent::Loaded() {
    FState &= ~uint32_t(csLoading);
}

void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
    if (Operation == opRemove && AComponent)
        RemoveFreeNotification(AComponent);
    // What the owner learns, the components it owns learn too.
    for (size_t i = FComponents.size(); i-- > 0;) {
        // A handler may remove components during the walk. With three components, if the call for
        // index 2 leaves only one, index 1 is skipped and index 0 is still told.
        if (i < FComponents.size())
            FComponents[i]->Notification(AComponent, Operation);
    }
}
