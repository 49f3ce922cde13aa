#pragma once

#include <string>

// What the notice check needs of the seen-notice store. Texts are in the program's ANSI code
// page, as the main window holds them.
class ISeenNotices {
public:
    virtual ~ISeenNotices() = default;
    // True when at least one recorded notice has this identifier; a failed look-up is false.
    virtual bool IsEventShown(const std::string& eventId) = 0;
    // Records one notice with the current time and the user name; false when nothing was
    // written.
    virtual bool AddShownEvent(const std::string& eventId, const std::string& userName) = 0;
};
