#pragma once

#include "tests/e2e/E2eDesktop.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

// Steps the end-to-end scenarios share.
namespace e2e {

inline const QString LoginDialogName = QStringLiteral("^Vostrel V.* 登录$");
inline const QString MainWindowName = QStringLiteral("^Vostrel V[0-9.]*$");
inline const QString ErrorBoxName = QStringLiteral("^错误$");

// The dev service's request log, as JSON objects, of one kind ("login", "probe", "index", ...).
inline QList<QJsonObject> Requests(TE2eDesktop& desktop, const QString& kind) {
    QList<QJsonObject> result;
    const QJsonArray all =
        QJsonDocument::fromJson(desktop.Control(QStringLiteral("/_dev/site/requests"))).array();
    for (const QJsonValue& value : all)
        if (value.toObject().value(QStringLiteral("kind")).toString() == kind)
            result << value.toObject();
    return result;
}

inline void Configure(TE2eDesktop& desktop, const QJsonObject& settings) {
    desktop.Control(QStringLiteral("/_dev/site/config"),
                    QJsonDocument(settings).toJson(QJsonDocument::Compact));
}

// Types the fields of the login dialog and presses Enter in the password box.
inline void LogIn(TE2eDesktop& desktop, qulonglong dialog, const QString& user,
                  const QString& password) {
    // A dialog just mapped may still be moving to its place.
    QTest::qWait(700);
    // Into the user-name box (where the dialog opens with the focus; after a failure the focus
    // is in the password box), then Tab to the password box, then Enter there.
    desktop.ClickAt(dialog, 111 + 88, 67 + 9);
    QTest::qWait(300);
    desktop.Key(dialog, QStringLiteral("End shift+Home BackSpace"));
    QTest::qWait(200);
    desktop.TypeInto(dialog, user);
    desktop.Key(dialog, QStringLiteral("Tab"));
    desktop.Key(dialog, QStringLiteral("End shift+Home BackSpace"));
    desktop.TypeInto(dialog, password);
    desktop.Key(dialog, QStringLiteral("Return"));
}

// Visible top-level windows of a process.
inline QStringList WindowsOf(TE2eDesktop& desktop, qint64 pid) {
    return desktop
        .Xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
              QString::number(pid)})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace e2e
