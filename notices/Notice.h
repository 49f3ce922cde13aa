#pragma once

#include <QString>

#include <string>

// One notice of the service, as the check takes it from the answer and the pop-up and the
// desktop notice show it. The texts have passed through the program's ANSI code page, as the
// check has always read them.
struct TNotice {
    // Upper-cased as the check compares it, in the program's ANSI code page.
    std::string Id;
    QString Title;
    // Empty when the notice has none.
    QString Content;
    // Empty when the notice has none.
    QString Url;
};
