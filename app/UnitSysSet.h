#pragma once

#include "platform/qt/FixedDialog.h"

class QCheckBox;
class QPushButton;
class TrsPropSaver;
class TrsStorage;

// The settings dialog: the autostart entry and the automatic login, on and off. Its property
// saver keeps both boxes under "SysSet" in `storage` (the main window's store); OK applies them,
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
    bool FOpenedAutoStart = false;
    bool FOpenedAutoLogin = false;
};

// Shows the settings dialog modally over the store and frees it.
void ShowSysSetDialog(TrsStorage* storage);
