#include "app/Look.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyleFactory>

#include <cmath>

namespace {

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

QPixmap Canvas() {
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

void Arrow(QPainter& p, QPointF tip, double angle, double size) {
    const double a1 = angle + 2.6, a2 = angle - 2.6;
    QPolygonF head;
    head << tip << tip + QPointF(std::cos(a1) * size, std::sin(a1) * size)
         << tip + QPointF(std::cos(a2) * size, std::sin(a2) * size);
    p.drawPolygon(head);
}

QPixmap Draw(int index) {
    QPixmap pixmap = Canvas();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor blue(0x2f, 0x6f, 0xbf), dark(0x1d, 0x2f, 0x45), green(0x2e, 0x9a, 0x4f),
        orange(0xe8, 0x8a, 0x1a), red(0xc8, 0x32, 0x32);
    switch (index) {
    case 0: { // my account: a person
        p.setPen(Qt::NoPen);
        p.setBrush(blue);
        p.drawEllipse(QRectF(8, 2, 8, 8));
        QPainterPath body;
        body.moveTo(3, 22);
        body.cubicTo(3, 12, 21, 12, 21, 22);
        body.closeSubpath();
        p.drawPath(body);
        break;
    }
    case 1: { // my courses: an open book
        p.setPen(QPen(dark, 1.2));
        p.setBrush(QColor(0xe8, 0xf1, 0xfc));
        QPolygonF left, right;
        left << QPointF(12, 6) << QPointF(2, 4) << QPointF(2, 19) << QPointF(12, 21);
        right << QPointF(12, 6) << QPointF(22, 4) << QPointF(22, 19) << QPointF(12, 21);
        p.drawPolygon(left);
        p.drawPolygon(right);
        p.setPen(QPen(blue, 1));
        for (int y = 9; y <= 15; y += 3) {
            p.drawLine(QPointF(4, y), QPointF(10, y + 1));
            p.drawLine(QPointF(14, y + 1), QPointF(20, y));
        }
        break;
    }
    case 2: { // buy textbooks: a stack of books
        p.setPen(QPen(dark, 1));
        p.setBrush(green);
        p.drawRect(QRectF(3, 15, 18, 5));
        p.setBrush(orange);
        p.drawRect(QRectF(5, 9.5, 15, 5));
        p.setBrush(blue);
        p.drawRect(QRectF(4, 4, 16, 5));
        break;
    }
    case 3: { // buy courses: a cart
        p.setPen(QPen(dark, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        QPolygonF cart;
        cart << QPointF(2, 4) << QPointF(5, 4) << QPointF(8, 16) << QPointF(19, 16)
             << QPointF(21, 8) << QPointF(6, 8);
        p.drawPolyline(cart);
        p.setBrush(blue);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(9, 20), 2, 2);
        p.drawEllipse(QPointF(18, 20), 2, 2);
        break;
    }
    case 4: { // recommend / top up: a gift
        p.setPen(QPen(dark, 1));
        p.setBrush(red);
        p.drawRect(QRectF(3, 10, 18, 11));
        p.setBrush(QColor(0xd9, 0x4a, 0x4a));
        p.drawRect(QRectF(2, 7, 20, 4));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xf5, 0xc8, 0x3a));
        p.drawRect(QRectF(10.5, 7, 3, 14));
        p.setPen(QPen(QColor(0xf5, 0xc8, 0x3a), 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(6, 2.5, 6, 5));
        p.drawEllipse(QRectF(12, 2.5, 6, 5));
        break;
    }
    case 5: { // settings: a gear
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x5a, 0x6b, 0x80));
        QPainterPath gear;
        for (int i = 0; i < 8; ++i) {
            p.save();
            p.translate(12, 12);
            p.rotate(i * 45);
            p.drawRect(QRectF(-2, -11, 4, 5));
            p.restore();
        }
        gear.addEllipse(QPointF(12, 12), 8, 8);
        gear.addEllipse(QPointF(12, 12), 3.2, 3.2);
        gear.setFillRule(Qt::OddEvenFill);
        p.drawPath(gear);
        break;
    }
    case 6: { // about: an i in a circle
        p.setPen(Qt::NoPen);
        p.setBrush(blue);
        p.drawEllipse(QRectF(2, 2, 20, 20));
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(12, 7), 1.8, 1.8);
        p.drawRoundedRect(QRectF(10.3, 10, 3.4, 9), 1, 1);
        break;
    }
    case 7: { // log in again: a circular arrow
        p.setPen(QPen(green, 2.4, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(4, 4, 16, 16), 60 * 16, 290 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(green);
        Arrow(p, QPointF(17.5, 3.5), 0.3, 6);
        break;
    }
    case 8: { // exit: a power sign
        p.setPen(QPen(red, 2.4, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(4, 5, 16, 16), 120 * 16, 300 * 16);
        p.drawLine(QPointF(12, 3), QPointF(12, 12));
        break;
    }
    case 9: { // back: a left arrow
        p.setPen(Qt::NoPen);
        p.setBrush(blue);
        QPolygonF arrow;
        arrow << QPointF(2, 12) << QPointF(11, 3) << QPointF(11, 8) << QPointF(21, 8)
              << QPointF(21, 16) << QPointF(11, 16) << QPointF(11, 21);
        p.drawPolygon(arrow);
        break;
    }
    default:
        break;
    }
    return pixmap;
}

} // namespace

void ApplyVostrelLook(QApplication& app) {
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion")))
        app.setStyle(style);
    // The windows name the Windows fonts; here they are drawn with Noto Sans CJK SC.
    const QStringList fallback{QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans CJK")};
    QFont::insertSubstitutions(QStringLiteral("微软雅黑"), fallback);
    QFont::insertSubstitutions(QStringLiteral("Microsoft YaHei"), fallback);
    QFont::insertSubstitutions(QStringLiteral("宋体"), fallback);
    QFont base(QStringLiteral("微软雅黑"));
    base.setPixelSize(12);
    app.setFont(base);
    app.setStyleSheet(QString::fromUtf8(kStyleSheet));
    app.setWindowIcon(VostrelAppIcon());
}

QFont VostrelDialogFont() {
    QFont font(QStringLiteral("微软雅黑"));
    font.setPixelSize(12);
    return font;
}

QIcon ToolbarImage(int index) {
    return QIcon(Draw(index));
}

QIcon VostrelAppIcon() {
    // The pictures live in the library's resources; a static library has to name them once.
    Q_INIT_RESOURCE(vostrel_icons);
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/vostrel-%1.png").arg(size), QSize(size, size));
    return icon;
}
