#pragma once

#include "platform/qt/FixedDialog.h"

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TLoginBanner;
class TLinkLabel;
class TLoginHost;
class TWebImage;
class TrsPropSaver;
class TrsStorage;

// The login dialog: user name and password, the two check boxes, links to the site and a
// banner. It logs in through its host and closes with OK once a login succeeded.
class TFrmLogin : public TFixedDialog {
    Q_OBJECT
public:
    // The property saver keeps the four fields in `storage` (the main window's store); none
    // without a store.
    explicit TFrmLogin(TLoginHost* host, TrsStorage* storage = nullptr, QWidget* parent = nullptr);
    ~TFrmLogin() override;

    // Set by the exit button: the program is to end.
    static bool TerminateRequested();

    void FormCreate();
    void FormShow();
    void btnloginClick();
    void btnexitClick();
    void chkautologinClick();
    void bsSkinLinkLabel1Click();
    void bsSkinLinkLabel2Click();
    void WebImage1Click();
    // The banner download (its rule is TLoginBanner's): the total size of each size report, then
    // the end.
    void WebImage1DownloadProgress(qint64 total);
    void WebImage1Done();

    int LoginCount() const { return FLoginCount; }
    bool BannerLoaded() const;

    QLineEdit* editusername = nullptr;
    QLineEdit* editpassword = nullptr;
    QPushButton* btnlogin = nullptr;
    QPushButton* btnexit = nullptr;
    QLabel* bsSkinLabel1 = nullptr;
    QLabel* bsSkinLabel2 = nullptr;
    QCheckBox* chksavepassword = nullptr;
    QCheckBox* chkautologin = nullptr;
    TLinkLabel* bsSkinLinkLabel2 = nullptr;
    TLinkLabel* bsSkinLinkLabel1 = nullptr;
    TWebImage* WebImage1 = nullptr;
    TrsPropSaver* rsPropSaver1 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void LoadBannerFile();

    TLoginHost* FHost;
    int FLoginCount = 0;
    std::unique_ptr<TLoginBanner> FBanner;
};
