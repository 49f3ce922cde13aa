#include "account/Unitlogin.h"

#include "VostrelConfig.h"
#include "account/LoginBanner.h"
#include "account/LoginHost.h"
#include "account/LoginSettings.h"
#include "account/Session.h"
#include "platform/desktop/ShellUtils.h"
#include "platform/http/ModalWait.h"
#include "platform/qt/LinkLabel.h"
#include "platform/qt/MessageBoxes.h"
#include "platform/qt/WaitInputHold.h"
#include "platform/qt/WebImage.h"
#include "settings/qt/rsPropSaver.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScopeGuard>

namespace {

bool gTerminateRequested = false;

// The label is the field's buddy, and its text without the colon is the field's name.
void NameByLabel(QWidget* field, QLabel* label) {
    label->setBuddy(field);
    QString name = label->text().trimmed();
    while (name.endsWith(u'：') || name.endsWith(u':'))
        name.chop(1);
    field->setAccessibleName(name.trimmed());
}

} // namespace

bool TFrmLogin::TerminateRequested() {
    return gTerminateRequested;
}

TFrmLogin::TFrmLogin(TLoginHost* host, TrsStorage* storage, QWidget* parent)
    : TFixedDialog(parent), FHost(host) {
    Design("FrmLogin", QStringLiteral("Vostrel登录"), 404, 208, QStringLiteral("微软雅黑"), 12);

    // Created in tab order: the user name, the password, the two buttons.
    editusername = PlaceControl(new QLineEdit(this), "editusername", 111, 67, 177, 18);
    editpassword = PlaceControl(new QLineEdit(this), "editpassword", 111, 104, 177, 21);
    editpassword->setEchoMode(QLineEdit::Password);
    btnlogin =
        PlaceControl(new QPushButton(QStringLiteral("登录"), this), "btnlogin", 111, 175, 75, 25);
    btnexit =
        PlaceControl(new QPushButton(QStringLiteral("退出"), this), "btnexit", 213, 175, 75, 25);
    // The learner can end the program also while the login request waits.
    TWaitInputHold::LetThrough(btnexit);
    // Enter belongs to the password box alone; no button is the dialog's default.
    for (QPushButton* button : {btnlogin, btnexit}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    bsSkinLabel1 =
        PlaceControl(new QLabel(QStringLiteral("账号："), this), "bsSkinLabel1", 40, 67, 41, 21);
    bsSkinLabel2 =
        PlaceControl(new QLabel(QStringLiteral("密码："), this), "bsSkinLabel2", 40, 104, 41, 21);
    chksavepassword = PlaceControl(new QCheckBox(QStringLiteral("记住密码"), this),
                                   "chksavepassword", 88, 135, 89, 22);
    chksavepassword->setChecked(true);
    chkautologin = PlaceControl(new QCheckBox(QStringLiteral("自动登录"), this), "chkautologin",
                                199, 135, 89, 22);
    chkautologin->setChecked(true);
    bsSkinLinkLabel2 = PlaceControl(new TLinkLabel(QStringLiteral("注册新账号"), this),
                                    "bsSkinLinkLabel2", 303, 70, 98, 17);
    bsSkinLinkLabel1 = PlaceControl(new TLinkLabel(QStringLiteral("找回密码"), this),
                                    "bsSkinLinkLabel1", 303, 108, 74, 17);
    WebImage1 = PlaceControl(new TWebImage(this), "WebImage1", 0, 0, 404, 60);
    WebImage1->SetStretch(true);
    // The banner follows the image's size reports and end itself.
    FBanner = std::make_unique<TLoginBanner>(*WebImage1, GetAppDir() + QStringLiteral("ad.jpg"));
    FBanner->OnLocalPictureFailed = [this](const QString& path) {
        ShowErrorBox(QStringLiteral("无法打开图片文件 \"%1\"。").arg(path), QStringLiteral("错误"),
                     this);
    };
    setTabOrder(editusername, editpassword);
    setTabOrder(editpassword, btnlogin);
    setTabOrder(btnlogin, btnexit);
    setTabOrder(btnexit, chksavepassword);
    setTabOrder(chksavepassword, chkautologin);
    // The links come last, in their order on the dialog.
    setTabOrder(chkautologin, bsSkinLinkLabel2);
    setTabOrder(bsSkinLinkLabel2, bsSkinLinkLabel1);
    // Assistive technology names each box by the label beside it.
    NameByLabel(editusername, bsSkinLabel1);
    NameByLabel(editpassword, bsSkinLabel2);

    connect(btnlogin, &QPushButton::clicked, this, &TFrmLogin::btnloginClick);
    connect(btnexit, &QPushButton::clicked, this, &TFrmLogin::btnexitClick);
    // Clicked, not toggled: only the learner's own change couples the boxes, not a load.
    connect(chkautologin, &QCheckBox::clicked, this, &TFrmLogin::chkautologinClick);
    connect(bsSkinLinkLabel1, &TLinkLabel::Clicked, this, &TFrmLogin::bsSkinLinkLabel1Click);
    connect(bsSkinLinkLabel2, &TLinkLabel::Clicked, this, &TFrmLogin::bsSkinLinkLabel2Click);
    connect(WebImage1, &TWebImage::Clicked, this, &TFrmLogin::WebImage1Click);
    editpassword->installEventFilter(this);

    Form()->OnCreate = [this](TForm*) { FormCreate(); };
    Form()->OnShow = [this](TForm*) { FormShow(); };
    if (storage) {
        // Loads the fields before FormCreate; saves them when the dialog closes with a result.
        rsPropSaver1 = new TrsPropSaver(Form()->Component());
        rsPropSaver1->SetName("rsPropSaver1");
        rsPropSaver1->SetStorage(storage);
        rsPropSaver1->SetRootSection(std::string(kLoginSection));
        std::vector<std::string> entries;
        for (const TStoredSetting& key : kLoginSaverKeys)
            entries.push_back(key.Entry());
        rsPropSaver1->SetProperties(entries);
        rsPropSaver1->SetOptions({poStoreDefValues});
        rsPropSaver1->SetWhenLoad(wlOnCreate);
        rsPropSaver1->SetWhenSave(wsOnClose);
    }
    Form()->FinishCreate();
    // The banner fetches its picture in the background while the dialog is used.
    FBanner->Start(BannerUrl());
}

// Out of line, where TLoginBanner is complete; the banner lets go of WebImage1 before the
// dialog's children go.
TFrmLogin::~TFrmLogin() = default;

bool TFrmLogin::BannerLoaded() const {
    return FBanner->BannerLoaded();
}

void TFrmLogin::FormCreate() {
    setWindowTitle(QStringLiteral("Vostrel V") + GetAppVersionText() + QStringLiteral(" 登录"));
    FLoginCount = 0;
    LoadBannerFile();
}

void TFrmLogin::LoadBannerFile() {
    // A failure shows the error box through OnLocalPictureFailed.
    FBanner->LoadLocalPicture();
}

void TFrmLogin::FormShow() {
    if (!chksavepassword->isChecked())
        editpassword->clear();
    editusername->setFocus();
}

void TFrmLogin::btnloginClick() {
    const QString userName = editusername->text();
    const QString password = editpassword->text();
    if (userName.isEmpty() || password.isEmpty()) {
        ShowMessageBox(QStringLiteral("自动登录需要账户和密码！"), QStringLiteral("提示"),
                       QMessageBox::Information);
        return;
    }
    ++FLoginCount;
    TLoginOutcome outcome;
    {
        // The request blocks the dialog: show it is working until the answer is in.
        QWidget* focused = QApplication::focusWidget();
        QApplication::setOverrideCursor(Qt::WaitCursor);
        btnlogin->setEnabled(false);
        const auto idle = qScopeGuard([&] {
            btnlogin->setEnabled(true);
            if (focused && QApplication::focusWidget() != focused)
                focused->setFocus();
            QApplication::restoreOverrideCursor();
        });
        outcome = FHost->DoLogin(userName, password);
    }
    // The program is ending (退出, a termination signal): nothing more to tell.
    if (TModalWait::Ended())
        return;
    if (outcome == loLoggedIn) {
        FHost->AfterLogin(userName);
        accept();
        return;
    }
    const QString title = QStringLiteral("错误");
    if (outcome == loNoAnswer) {
        ShowErrorBox(QStringLiteral("不能连接服务器，请检查网络！"), title);
        return;
    }
    if (outcome == loNoSession) {
        ShowErrorBox(QStringLiteral("不能获取通行证，请稍后再试！"), title);
        return;
    }
    if (FLoginCount >= 5) {
        ShowErrorBox(QStringLiteral("你已经尝试登录5次，请联系系统管理员。"), title, this);
        reject();
        return;
    }
    if (outcome == loNoUser)
        ShowErrorBox(QStringLiteral("用户名不存在，请检查用户名"), title);
    else if (outcome == loWrongPassword)
        ShowErrorBox(QStringLiteral("密码不正确，请检查密码！"), title);
    editpassword->setFocus();
}

void TFrmLogin::btnexitClick() {
    gTerminateRequested = true;
    // Also while the login request waits: it ends now.
    TModalWait::EndAll();
    // End the modal loop without the form's closing, so the fields are not saved: past
    // TDialog::done on purpose.
    QDialog::done(QDialog::Rejected); // NOLINT(bugprone-parent-virtual-call)
    QCoreApplication::quit();
}

void TFrmLogin::chkautologinClick() {
    if (chkautologin->isChecked())
        chksavepassword->setChecked(true);
}

void TFrmLogin::bsSkinLinkLabel1Click() {
    ShellOpen(SitePageUrl(QStringLiteral("/help/forget.aspx")));
}
void TFrmLogin::bsSkinLinkLabel2Click() {
    ShellOpen(SitePageUrl(QStringLiteral("/member/register.aspx")));
}
void TFrmLogin::WebImage1Click() {
    ShellOpen(SitePageUrl(QStringLiteral("/")));
}

void TFrmLogin::WebImage1DownloadProgress(qint64 total) {
    FBanner->DownloadProgress(total);
}

void TFrmLogin::WebImage1Done() {
    FBanner->Done();
}

bool TFrmLogin::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editpassword && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // editpasswordKeyDown: Enter logs in when there is a password.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            !editpassword->text().isEmpty()) {
            btnloginClick();
            return true;
        }
    }
    return TFixedDialog::eventFilter(watched, event);
}
