#include "settings/rsEncryptor.h"

#include "settings/rsStorage.h"

TrsEncryptor::TrsEncryptor(TComponent* AOwner) : TComponent(AOwner) {}

void TrsEncryptor::BindStorage(TrsStorage* Value) {
    if (FStorage == Value)
        return;
    // The link from the store to this encryptor keeps its own free notification.
    if (FStorage && FStorage->Encryptor() != this)
        RemoveFreeNotification(FStorage);
    FStorage = Value;
    if (FStorage)
        FreeNotification(FStorage);
}

// The selection of what to transform and the cipher routines belong to the encryption code;
// this class only carries the hooks the store calls.
void TrsEncryptor::EncryptStore() {}
void TrsEncryptor::DecryptStore() {}

void TrsEncryptor::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == FStorage)
        FStorage = nullptr;
}
