#pragma once

#include <string>
#include <string_view>

// One setting as a dialog's property saver stores it: the saver's root section, the control and
// its published property. The saver's entry is "control.Property" and the setting path
// "\section\control.Property", so the dialog, its readers and the tests spell the key once.
struct TStoredSetting {
    std::string_view Section;
    std::string_view Control;
    std::string_view Property;

    // The property saver's entry, "chkautostart.Checked".
    std::string Entry() const { return std::string(Control) + '.' + std::string(Property); }
    // The setting path, "\SysSet\chkautostart.Checked".
    std::string Path() const { return '\\' + std::string(Section) + '\\' + Entry(); }
};

// A check box's setting with the value an absent key stands for.
struct TBoolSetting {
    TStoredSetting Key;
    bool Default;

    std::string Entry() const { return Key.Entry(); }
    std::string Path() const { return Key.Path(); }
};

// An edit's setting with the value an absent key stands for.
struct TTextSetting {
    TStoredSetting Key;
    std::string_view Default;

    std::string Entry() const { return Key.Entry(); }
    std::string Path() const { return Key.Path(); }
};
