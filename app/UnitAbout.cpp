/*
 * Builds a fixed-layout dialog in code: the constructor places the controls and connects their
 * signals, the form's OnCreate handler fills in the version text, and a free function runs the
 * dialog to its end.
 */
#include "app/UnitAbout.h"

#include "VostrelConfig.h"
#include "account/Session.h"
#include "platform/desktop/ShellUtils.h"
#include "platform/qt/LinkLabel.h"

#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace {

// Sized in pixels, as the layout's coordinates are, so the text does not grow with the font DPI.
QFont YaHei(int pixels) {
    QFont font(QStringLiteral("微软雅黑"));
    font.setPixelSize(pixels);
    return font;
}

} // namespace

TFrmAbout::TFrmAbout(QWidget* parent) : TFixedDialog(parent) {
    Design("FrmAbout", QStringLiteral("关于Vostrel"), 411, 172, QStringLiteral("宋体"), 12);
    SetEscapeCancels(true);

    btok = PlaceControl(new QPushButton(QStringLiteral("确定"), this), "btok", 168, 139, 75, 25);
    btok->setDefault(true);
    // Moved but given no size here: its text comes in FormCreate, which then fits the label to it.
    lbappname = new QLabel(this);
    lbappname->setObjectName(QStringLiteral("lbappname"));
    lbappname->setFont(YaHei(12));
    lbappname->move(24, 23);
    lbcopyright1 = PlaceControl(new QLabel(QStringLiteral("版权所有 © Vostrel网"), this),
                                "lbcopyright1", 24, 52, 363, 18);
    lbcopyright2 =
        PlaceControl(new QLabel(QStringLiteral("保留所有权利。本程序供Vostrel网学员使用。"), this),
                     "lbcopyright2", 24, 76, 363, 18);
    bsSkinLinkLabel1 = new TLinkLabel(
        QStringLiteral("Vostrel网(") + QString::fromUtf8(VOSTREL_SITE_HOST) + QStringLiteral(")"),
        this);
    bsSkinLinkLabel1->setObjectName(QStringLiteral("bsSkinLinkLabel1"));
    QFont link = YaHei(14);
    link.setUnderline(true);
    bsSkinLinkLabel1->setFont(link);
    // The designed 172 by 17 pixels, larger where the host name or the font's line (the CJK
    // fallback's is taller) needs more, so the underline is not cut off.
    const QSize needed = bsSkinLinkLabel1->sizeHint();
    // A hint of 200 by 15 gives 200 by 17: each side grows on its own, rightwards or downwards
    // from the fixed corner.
    bsSkinLinkLabel1->setGeometry(140, 105, std::max(172, needed.width()),
                                  std::max(17, needed.height()));
    setTabOrder(btok, bsSkinLinkLabel1);
    connect(btok, &QPushButton::clicked, this, &TFrmAbout::btokClick);
    connect(bsSkinLinkLabel1, &TLinkLabel::Clicked, this, &TFrmAbout::bsSkinLinkLabel1Click);

    // Set before FinishCreate and after lbappname exists, because FormCreate writes to that label.
    Form()->OnCreate = [this](TForm*) { FormCreate(); };
    Form()->FinishCreate();
}

void TFrmAbout::FormCreate() {
    lbappname->setText(QStringLiteral("Vostrel V") + GetAppVersionText());
    lbappname->adjustSize();
}

void TFrmAbout::bsSkinLinkLabel1Click() {
    ShellOpen(SitePageUrl(QStringLiteral("/")));
}

void TFrmAbout::btokClick() {
    accept();
}

void ShowAboutDialog() {
    // Has no parent that would delete it, so it is freed here, once exec has returned.
    auto* dialog = new TFrmAbout;
    dialog->exec();
    dialog->Form()->Free();
}
