/*
 * Gives the application its style, fonts, style sheet and window icon, and builds icons from
 * pictures compiled into the resources. ApplyVostrelLook works on an existing QApplication and
 * sets defaults for all its widgets. The two icon functions register the resources themselves, so
 * neither depends on the other, or on ApplyVostrelLook, having run first.
 */
#include "app/Look.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QStyleFactory>
#include <QSvgRenderer>

namespace {

// A selector with # matches a widget's object name, so renaming the widget silently loses its
// rule, while a bare type such as QLineEdit reaches every widget of that type. Where rules weigh
// the same, the later one wins: a focused button under the pointer matches both :hover and :focus
// and gets the :focus border, #2f6fbf. Reordering the states therefore changes the look.
const char* const kStyleSheet = R"(
QMainWindow, QDialog { background: #f3f6fa; }
QToolBar#bsSkinToolBar1 {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:1 #dfe7f1);
    border-top: 1px solid #ffffff; border-bottom: 1px solid #9fb1c8; spacing: 2px; padding: 1px;
}
QToolBar#bsSkinToolBar1 QToolButton {
    border: 1px solid transparent; border-radius: 3px; padding: 1px 6px; color: #1d2f45;
}
QToolBar#bsSkinToolBar1 QToolButton:hover { border-color: #8fb2dc; background: #e8f1fc; }
QToolBar#bsSkinToolBar1 QToolButton:pressed { background: #cfe0f5; }
QToolBar#bsSkinToolBar1 QToolButton:disabled { color: #98a4b3; }
QToolBar#bsSkinToolBar1 QToolButton:focus { border-color: #4a86cf; }
QFrame#bsSkinPanel2 { border: 1px solid #8ea2bb; border-top-color: #6f839c; background: #ffffff; }
QStatusBar#bsSkinStatusBar1 { background: #e4ebf4; border-top: 1px solid #a9b9cc; color: #1d2f45; }
QStatusBar#bsSkinStatusBar1::item { border: none; }
QStatusBar#bsSkinStatusBar1 QLabel { border: 1px solid #b7c5d6; border-radius: 1px; padding: 0 3px; }
QLabel#lblinkvst { color: #1a5fb4; }
QProgressBar#ProgressBar1 {
    border: 1px solid #b7c5d6; background: #ffffff; text-align: center; color: #1d2f45;
}
QProgressBar#ProgressBar1::chunk { background: #7fb0e6; }
QPushButton {
    border: 1px solid #8ea2bb; border-radius: 3px; padding: 2px 8px; color: #1d2f45;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:1 #dce5f0);
}
QPushButton:hover { border-color: #5f8fc9; }
QPushButton:pressed { background: #cfdcee; }
QPushButton:focus { border-color: #2f6fbf; }
QPushButton:default { border-width: 1px; border-color: #2f6fbf; }
QPushButton:disabled { color: #98a4b3; border-color: #b7c5d6; background: #eef2f7; }
QLineEdit {
    border: 1px solid #9fb1c8; border-radius: 2px; background: #ffffff; padding: 0 2px;
    selection-background-color: #7fb0e6;
}
QLineEdit:focus { border-color: #2f6fbf; }
QCheckBox { color: #1d2f45; }
QLabel#bsSkinLinkLabel1, QLabel#bsSkinLinkLabel2 { color: #1a5fb4; }
QMenu { background: #ffffff; border: 1px solid #8ea2bb; }
QMenu::item { padding: 4px 24px; }
QMenu::item:selected { background: #dbe8f8; color: #10243a; }
)";

} // namespace

void ApplyVostrelLook(QApplication& app) {
    // create returns null for a style it does not know, and the default style then stays;
    // otherwise the application takes ownership of the new one.
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion")))
        app.setStyle(style);
    // The windows name the Windows fonts; here they are drawn with Noto Sans CJK SC.
    const QStringList fallback{QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans CJK")};
    // A substitution counts only where the named family is not installed, and its substitutes are
    // tried in list order.
    QFont::insertSubstitutions(QStringLiteral("微软雅黑"), fallback);
    QFont::insertSubstitutions(QStringLiteral("Microsoft YaHei"), fallback);
    QFont::insertSubstitutions(QStringLiteral("宋体"), fallback);
    QFont base(QStringLiteral("微软雅黑"));
    // The size is in pixels, not points, so the text does not grow with the screen's DPI.
    base.setPixelSize(12);
    app.setFont(base);
    app.setStyleSheet(QString::fromUtf8(kStyleSheet));
    app.setWindowIcon(VostrelAppIcon());
}

// Repeats the family and size of the application's base font, so a change to one needs the same
// change in the other.
QFont VostrelDialogFont() {
    QFont font(QStringLiteral("微软雅黑"));
    font.setPixelSize(12);
    return font;
}

QIcon ToolbarImage(int index) {
    Q_INIT_RESOURCE(vostrel_icons);
    // Drawn once at the size the toolbar shows them; an unknown index is an empty picture.
    QPixmap pixmap(24, 24);
    // A new pixmap's content is undefined until filled; this transparent fill is also what remains
    // when the picture cannot be loaded.
    pixmap.fill(Qt::transparent);
    QSvgRenderer picture(QStringLiteral(":/toolbar/toolbar-%1.svg").arg(index));
    if (picture.isValid()) {
        // Rendering scales the picture to the whole 24 by 24 pixmap, and the painter ends with
        // this block, before the pixmap is copied into the icon.
        QPainter painter(&pixmap);
        picture.render(&painter);
    }
    return QIcon(pixmap);
}

// Q_INIT_RESOURCE does not work inside a namespace, so this function and ToolbarImage have to stay
// outside the one above.
QIcon VostrelAppIcon() {
    // The pictures live in the library's resources; a static library has to name them once.
    Q_INIT_RESOURCE(vostrel_icons);
    QIcon icon;
    // Size 16 names :/icons/vostrel-16.png, and so on; with several sizes on hand the icon can
    // pick a close match instead of scaling one picture for every use.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/vostrel-%1.png").arg(size), QSize(size, size));
    return icon;
}
