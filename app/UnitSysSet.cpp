#include "app/UnitSysSet.h"

#include "platform/desktop/AutostartEntry.h"
#include "platform/desktop/ShellUtils.h"
#include "settings/SettingPaths.h"
#include "settings/qt/rsPropSaver.h"
#include "settings/rsStorage.h"

#include <QCheckBox>
#include <QPushButton>

TFrmSysSet::TFrmSysSet(TrsStorage* storage, QWidget* parent)
    : TFixedDialog(parent), FStorage(storage) {
    Design("FrmSysSet", QStringLiteral("系统设置"), 424, 146, QStringLiteral("宋体"), 12);
    // Escape and the window's close are a Cancel: nothing applied, the boxes saved as they
    // opened.
    SetEscapeCancels(true);

    // Created in tab order: OK, then the two boxes.
    btok = PlaceControl(new QPushButton(QStringLiteral("确定"), this), "btok", 182, 111, 75, 25);
    btok->setDefault(true);
    chkautostart = PlaceControl(new QCheckBox(QStringLiteral("开机自动启动"), this), "chkautostart",
                                40, 20, 241, 22);
    chkautostart->setChecked(true);
    chkautologin = PlaceControl(new QCheckBox(QStringLiteral("自动登录"), this), "chkautologin", 40,
                                56, 145, 22);
    chkautologin->setChecked(true);
    setTabOrder(btok, chkautostart);
    setTabOrder(chkautostart, chkautologin);
    connect(btok, &QPushButton::clicked, this, &TFrmSysSet::btokClick);

    Form()->OnCreate = [this](TForm*) { FormCreate(); };
    // Loads both boxes before FormCreate; saves them when the dialog closes.
    rsPropSaver1 = new TrsPropSaver(Form()->Component());
    rsPropSaver1->SetName("rsPropSaver1");
    rsPropSaver1->SetStorage(storage);
    rsPropSaver1->SetRootSection("SysSet");
    rsPropSaver1->SetProperties({"chkautostart.Checked", "chkautologin.Checked"});
    rsPropSaver1->SetOptions({poStoreDefValues});
    rsPropSaver1->SetWhenLoad(wlOnCreate);
    rsPropSaver1->SetWhenSave(wsOnClose);
    rsPropSaver1->OnAfterLoad = [this](TComponent*) { rsPropSaver1AfterLoad(); };
    Form()->FinishCreate();
    FOpenedAutoStart = chkautostart->isChecked();
    FOpenedAutoLogin = chkautologin->isChecked();
}

void TFrmSysSet::reject() {
    // Before the saver writes on closing: a box ticked and then cancelled would otherwise be
    // stored, and the next start would make the autostart entry from that copy.
    chkautostart->setChecked(FOpenedAutoStart);
    chkautologin->setChecked(FOpenedAutoLogin);
    TFixedDialog::reject();
}

void TFrmSysSet::rsPropSaver1AfterLoad() {
    // The box shows the entry as it really is, whatever was stored: ticked only when it starts
    // this program.
    chkautostart->setChecked(StartupShortcutTarget(GetAppExeName(), GetAppExePath()) ==
                             TStartupEntryTarget::ThisProgram);
}

void TFrmSysSet::FormCreate() {
    // The login dialog's automatic login is the setting this box switches.
    chkautologin->setChecked(FStorage && FStorage->ReadBoolean(kAutoLoginPath, false));
}

void TFrmSysSet::btokClick() {
    // An entry of another program stays as it is either way; one whose program is gone or that
    // starts another copy of this one is this program's to renew.
    const TStartupEntryTarget entry = StartupShortcutTarget(GetAppExeName(), GetAppExePath());
    if (chkautostart->isChecked()) {
        if (entry == TStartupEntryTarget::NoEntry)
            CreateStartupShortcut(GetAppExePath(), GetAppDir(), GetAppExeName());
        else
            RepointStartupShortcut(GetAppExePath(), GetAppDir(), GetAppExeName(),
                                   TRepointWhen::MissingProgramOrOtherCopy);
    } else if (entry == TStartupEntryTarget::ThisProgram ||
               entry == TStartupEntryTarget::MissingProgram) {
        DeleteStartupShortcut(GetAppExeName());
    }
    const bool autoLogin = chkautologin->isChecked();
    if (FStorage) {
        FStorage->WriteBoolean(kAutoLoginPath, autoLogin);
        FStorage->WriteBoolean(kSavePasswordPath, autoLogin);
    }
    accept();
}

void ShowSysSetDialog(TrsStorage* storage) {
    auto* dialog = new TFrmSysSet(storage);
    dialog->exec();
    dialog->Form()->Free();
}
