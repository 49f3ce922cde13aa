#pragma once

#include "account/LoginExchange.h"

#include <QString>

// What the login dialog needs of the window it logs in for: the login exchange and the steps
// after a successful login.
class TLoginHost {
public:
    virtual ~TLoginHost() = default;
    virtual TLoginOutcome DoLogin(const QString& userName, const QString& password) = 0;
    virtual void AfterLogin(const QString& userName) = 0;
};
