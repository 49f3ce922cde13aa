#pragma once

// Every password the program filed in the desktop's credential store, found and removed: what
// `vostrel --forget` does for the learner's removal of the program.

#include <QString>
#include <QStringList>

struct TForgetResult {
    bool StoreAnswered = false; // a credential store answered the search
    QStringList Removed;        // the keys (user names) whose passwords were removed
    QStringList Failed;         // the keys whose removal the store refused or left unanswered
};

// The keys filed under `service`, asked of the desktop's Secret Service by the attributes that
// QtKeychain files its passwords with; each is then removed through QtKeychain.
TForgetResult ForgetStoredPasswords(const QString& service, int timeoutMs = 20000);
