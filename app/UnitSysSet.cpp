#include "app/UnitSysSet.h"

#include "account/LoginSettings.h"
#include "app/SysSetSettings.h"
#include "platform/desktop/AutostartEntry.h"
#include "platform/desktop/ShellUtils.h"
#include "settings/qt/rsPropSaver.h"
#include "settings/rsStorage.h"

#include <QCheckBox>
#include <QPushButton>

#include <string>

namespace {

// The dialog's boxes in tab order after OK: the control, its caption, its place and the stored
// row its property saver keeps it under. A box only stored needs nothing more than its row here.
struct TSysSetBox {
    QCheckBox* TFrmSysSet::*Box;
    const TBoolSetting* Setting;
    const char* Caption; // UTF-8
    int Left, Top, Width, Height;
};

const TSysSetBox kBoxes[] = {
    {&TFrmSysSet::chkautostart, &kSysSetAutoStart, "开机自动启动", 40, 20, 241, 22},
    {&TFrmSysSet::chkautologin, &kSysSetAutoLogin, "自动登录", 40, 56, 145, 22},
};

} // namespace

TFrmSysSet::TFrmSysSet(TrsStorage* storage, QWidget* parent)
    : TFixedDialog(parent), FStorage(storage) {
    Design("FrmSysSet", QStringLiteral("系统设置"), 424, 146, QStringLiteral("宋体"), 12);
    // Escape and the window's close are a Cancel: nothing applied, the boxes saved as they
    // opened.
    SetEscapeCancels(true);

    // Created in tab order: OK, then the boxes.
    btok = PlaceControl(new QPushButton(QStringLiteral("确定"), this), "btok", 182, 111, 75, 25);
    btok->setDefault(true);
    QWidget* previous = btok;
    std::vector<std::string> entries;
    for (const TSysSetBox& row : kBoxes) {
        const std::string name(row.Setting->Key.Control);
        QCheckBox* box = PlaceControl(new QCheckBox(QString::fromUtf8(row.Caption), this),
                                      name.c_str(), row.Left, row.Top, row.Width, row.Height);
        box->setChecked(row.Setting->Default);
        this->*row.Box = box;
        setTabOrder(previous, box);
        previous = box;
        entries.push_back(row.Setting->Entry());
    }
    connect(btok, &QPushButton::clicked, this, &TFrmSysSet::btokClick);

    Form()->OnCreate = [this](TForm*) { FormCreate(); };
    // Loads the boxes before FormCreate; saves them when the dialog closes.
    rsPropSaver1 = new TrsPropSaver(Form()->Component());
    rsPropSaver1->SetName("rsPropSaver1");
    rsPropSaver1->SetStorage(storage);
    rsPropSaver1->SetRootSection(std::string(kSysSetSection));
    rsPropSaver1->SetProperties(entries);
    rsPropSaver1->SetOptions({poStoreDefValues});
    rsPropSaver1->SetWhenLoad(wlOnCreate);
    rsPropSaver1->SetWhenSave(wsOnClose);
    rsPropSaver1->OnAfterLoad = [this](TComponent*) { rsPropSaver1AfterLoad(); };
    Form()->FinishCreate();
    for (const TSysSetBox& row : kBoxes)
        FOpened.push_back((this->*row.Box)->isChecked());
}

void TFrmSysSet::reject() {
    // Before the saver writes on closing: a box ticked and then cancelled would otherwise be
    // stored, and the next start would make the autostart entry from that copy.
    for (std::size_t i = 0; i < std::size(kBoxes); ++i)
        (this->*kBoxes[i].Box)->setChecked(FOpened[i]);
    TFixedDialog::reject();
}

void TFrmSysSet::rsPropSaver1AfterLoad() {
    // The box shows the entry as it really is, whatever was stored: ticked only when it starts
    // this program.
    chkautostart->setChecked(StartupShortcutTarget(GetAppExeName(), GetAppExePath()) ==
                             TStartupEntryTarget::etThisProgram);
}

void TFrmSysSet::FormCreate() {
    // The login dialog's automatic login is the setting this box switches.
    chkautologin->setChecked(
        FStorage && FStorage->ReadBoolean(kLoginAutoLogin.Path(), kLoginAutoLogin.Default));
}

void TFrmSysSet::btokClick() {
    // An entry of another program stays as it is either way; one whose program is gone or that
    // starts another copy of this one is this program's to renew.
    const TStartupEntryTarget entry = StartupShortcutTarget(GetAppExeName(), GetAppExePath());
    if (chkautostart->isChecked()) {
        if (entry == TStartupEntryTarget::etNoEntry)
            CreateStartupShortcut(GetAppExePath(), GetAppDir(), GetAppExeName());
        else
            RepointStartupShortcut(GetAppExePath(), GetAppDir(), GetAppExeName(),
                                   TRepointWhen::rwMissingProgramOrOtherCopy);
    } else if (entry == TStartupEntryTarget::etThisProgram ||
               entry == TStartupEntryTarget::etMissingProgram) {
        DeleteStartupShortcut(GetAppExeName());
    }
    const bool autoLogin = chkautologin->isChecked();
    if (FStorage) {
        FStorage->WriteBoolean(kLoginAutoLogin.Path(), autoLogin);
        FStorage->WriteBoolean(kLoginSavePassword.Path(), autoLogin);
    }
    accept();
}

void ShowSysSetDialog(TrsStorage* storage) {
    auto* dialog = new TFrmSysSet(storage);
    dialog->exec();
    dialog->Form()->Free();
}
