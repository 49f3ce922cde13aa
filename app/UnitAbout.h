#pragma once

#include "platform/qt/FixedDialog.h"

class QLabel;
class QPushButton;
class TLinkLabel;

// The About dialog: the program's name and version, the copyright and a link to the site.
class TFrmAbout : public TFixedDialog {
    Q_OBJECT
public:
    explicit TFrmAbout(QWidget* parent = nullptr);

    void FormCreate();
    void bsSkinLinkLabel1Click();
    void btokClick();

    QLabel* lbappname = nullptr;
    QLabel* lbcopyright1 = nullptr;
    QLabel* lbcopyright2 = nullptr;
    TLinkLabel* bsSkinLinkLabel1 = nullptr;
    QPushButton* btok = nullptr;
};

// Shows the About dialog modally and frees it.
void ShowAboutDialog();
