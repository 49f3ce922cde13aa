#pragma once

// Every setting path the program reads or writes by name in config.ini. The dialogs' property
// savers store the same values as their root section ("login", "SysSet") followed by the control
// property; the paths here are what the code reads and writes directly.
inline constexpr char kAutoStartPath[] = "\\SysSet\\chkautostart.Checked";
inline constexpr char kAutoLoginPath[] = "\\login\\chkautologin.Checked";
inline constexpr char kSavePasswordPath[] = "\\login\\chksavepassword.Checked";
inline constexpr char kUserNamePath[] = "\\login\\editusername.Text";
inline constexpr char kPasswordPath[] = "\\login\\editpassword.Text";
