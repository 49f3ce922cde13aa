#pragma once

#include "account/PasswordVault.h"
#include "platform/core/Stream.h"
#include "settings/rsStorage.h"

#include <QStringList>

#include <map>
#include <memory>
#include <utility>
#include <vector>

// Components live on the heap: deleting one tells its partners while it is still whole.
template <typename T, typename... A> std::unique_ptr<T> Make(A&&... args) {
    return std::unique_ptr<T>(new T(std::forward<A>(args)...));
}

// A backend whose medium is a section block in memory: what a test reads as "the file".
class TMemoryBackend : public TrsStorageData {
public:
    using TrsStorageData::TrsStorageData;
    std::string File;
    int Saves = 0;

protected:
    void DoSave() override {
        TMemoryStream stream;
        CurrentStore()->SaveSectionToStream("", stream);
        File = stream.ToString();
        ++Saves;
    }
    void DoLoad() override {
        TMemoryStream stream(File.data(), int64_t(File.size()));
        CurrentStore()->LoadSectionFromStream("", stream);
    }
};

// What the file holds under a path: loaded into a store of its own, without any vault.
inline std::string FileValue(const std::string& file, const std::string& path) {
    TrsStorage plain;
    TMemoryStream stream(file.data(), int64_t(file.size()));
    plain.LoadSectionFromStream("", stream);
    return plain.ReadString(path, "<missing>");
}

// A credential store in memory that can also refuse to answer.
class TFakeCredentialStore : public TCredentialStore {
public:
    std::map<QString, QByteArray>* Secrets;
    bool Available = true;
    QStringList* Calls;

    TFakeCredentialStore(std::map<QString, QByteArray>* secrets, QStringList* calls)
        : Secrets(secrets), Calls(calls) {}

    TResult Read(const QString& key, QByteArray& secret) override {
        *Calls << "read " + key;
        if (!Available)
            return crUnavailable;
        auto it = Secrets->find(key);
        if (it == Secrets->end())
            return crNotFound;
        secret = it->second;
        return crOk;
    }
    TResult Write(const QString& key, const QByteArray& secret) override {
        *Calls << "write " + key;
        if (!Available)
            return crUnavailable;
        (*Secrets)[key] = secret;
        return crOk;
    }
    TResult Remove(const QString& key) override {
        *Calls << "remove " + key;
        if (!Available)
            return crUnavailable;
        return Secrets->erase(key) ? crOk : crNotFound;
    }
};

// A credential store that answers the hand-over only when the test says so, as one that first
// asks the learner to unlock it.
class TLateCredentialStore : public TFakeCredentialStore {
public:
    using TFakeCredentialStore::TFakeCredentialStore;
    struct TCall {
        bool IsWrite;
        QString Key;
        QByteArray Secret;
        TDone Done;
    };
    std::vector<TCall> Waiting;

    void WriteLater(const QString& key, const QByteArray& secret, TDone done) override {
        Waiting.push_back({true, key, secret, std::move(done)});
    }
    void RemoveLater(const QString& key, TDone done) override {
        Waiting.push_back({false, key, {}, std::move(done)});
    }
    // The store answers the oldest waiting call.
    void AnswerNext() {
        TCall call = std::move(Waiting.front());
        Waiting.erase(Waiting.begin());
        call.Done(call.IsWrite ? Write(call.Key, call.Secret) : Remove(call.Key));
    }
};
