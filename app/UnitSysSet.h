#pragma once

#include "platform/qt/FixedDialog.h"

#include <vector>

class QCheckBox;
class QPushButton;
class TrsPropSaver;
class TrsStorage;

// The settings dialog: the autostart entry and the automatic login, on and off. Its property
// saver keeps the boxes under "SysSet" in `storage` (the main window's store; the rows are in
// app/SysSetSettings.h, the boxes' table in UnitSysSet.cpp); OK applies them,
// Escape and the window's close apply nothing and put the boxes back as they opened, so the
// saver keeps no choice that was cancelled (start-up renews the entry from the stored copy).
class TFrmSysSet : public TFixedDialog {
    Q_OBJECT
public:
    explicit TFrmSysSet(TrsStorage* storage, QWidget* parent = nullptr);

    void rsPropSaver1AfterLoad();
    void FormCreate();
    void btokClick();

    QPushButton* btok = nullptr;
    QCheckBox* chkautostart = nullptr;
    QCheckBox* chkautologin = nullptr;
    TrsPropSaver* rsPropSaver1 = nullptr;

protected:
    void reject() override;

private:
    TrsStorage* FStorage;
    // Each box as it opened, in the order of the boxes' table.
    std::vector<bool> FOpened;
};

// Shows the settings dialog modally over the store and frees it.
void ShowSysSetDialog(TrsStorage* storage);
