#pragma once

#include <QString>

// What the login dialog needs of the window it logs in for: the login exchange and the steps
// after a successful login.
class TLoginHost {
public:
    virtual ~TLoginHost() = default;
    // A login outcome code: 1 logged in, -1 no such user, -2 no usable answer, -3 wrong
    // password, -4 no session issued.
    virtual int DoLogin(const QString& userName, const QString& password) = 0;
    virtual void AfterLogin(const QString& userName) = 0;
};
