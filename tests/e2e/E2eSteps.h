#pragma once

#include "tests/e2e/E2eDesktop.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include <sqlite3.h>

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

// The program's settings file.
inline QString ConfigFile(TE2eDesktop& desktop) {
    return desktop.AppDir() + QStringLiteral("/config.ini");
}

// Starts a copy of the program and waits for its login dialog; the dialog, 0 if none came.
inline qulonglong StartToLoginDialog(TE2eDesktop& desktop, QProcess*& app) {
    app = desktop.StartApp();
    return desktop.WaitWindow(LoginDialogName);
}

// Clicks into the dialog's user-name box (where the dialog opens with the focus; after a
// failure the focus is in the password box).
inline void ClickUserNameBox(TE2eDesktop& desktop, qulonglong dialog) {
    desktop.ClickAt(dialog, 111 + 88, 67 + 9);
}

inline void ClickExitButton(TE2eDesktop& desktop, qulonglong dialog) {
    desktop.ClickAt(dialog, 213 + 37, 175 + 12); // 退出
}

// Replaces the text of the box that has the focus.
inline void ReplaceText(TE2eDesktop& desktop, qulonglong window, const QString& text) {
    desktop.Key(window, QStringLiteral("End shift+Home BackSpace"));
    QTest::qWait(200);
    desktop.TypeInto(window, text);
}

// Types the fields of the login dialog and presses Enter in the password box.
inline void LogIn(TE2eDesktop& desktop, qulonglong dialog, const QString& user,
                  const QString& password) {
    // A dialog just mapped may still be moving to its place.
    QTest::qWait(700);
    // The user name, then Tab to the password box, then Enter there.
    ClickUserNameBox(desktop, dialog);
    QTest::qWait(300);
    ReplaceText(desktop, dialog, user);
    desktop.Key(dialog, QStringLiteral("Tab"));
    ReplaceText(desktop, dialog, password);
    desktop.Key(dialog, QStringLiteral("Return"));
}

// Logs in through the dialog (as the demo learner unless told) and waits for the main window;
// the main window, 0 if none came.
inline qulonglong LogInToMainWindow(TE2eDesktop& desktop, qulonglong dialog,
                                    const QString& user = QStringLiteral("demo"),
                                    const QString& password = QStringLiteral("demo123")) {
    LogIn(desktop, dialog, user, password);
    return desktop.WaitWindow(MainWindowName);
}

// Starts the program and logs in through the dialog; the main window, 0 if none came. A
// missing dialog fails the test here, so the report names the window that did not come.
inline qulonglong StartAndLogIn(TE2eDesktop& desktop, QProcess*& app) {
    const qulonglong dialog = StartToLoginDialog(desktop, app);
    if (!QTest::qVerify(dialog != 0, "dialog", "the login dialog did not appear", __FILE__,
                        __LINE__))
        return 0;
    return LogInToMainWindow(desktop, dialog);
}

// Waits for the error box after a refused login; the box, 0 if none came.
inline qulonglong WaitErrorBox(TE2eDesktop& desktop) {
    return desktop.WaitWindow(ErrorBoxName);
}

// Answers an error box with Enter; whether it went.
inline bool DismissErrorBox(TE2eDesktop& desktop, qulonglong box) {
    desktop.Key(box, QStringLiteral("Return"));
    return desktop.WaitNoWindow(ErrorBoxName);
}

// The window manager's close on the main window; whether it went (to the tray).
inline bool CloseToTray(TE2eDesktop& desktop, qulonglong main) {
    desktop.WmClose(main);
    return desktop.WaitNoWindow(MainWindowName);
}

// The tray menu's first item (show the main window) and its last (exit).
inline void ChooseTrayShow(TE2eDesktop& desktop) {
    desktop.ClickTrayIcon(1);
    QTest::qWait(700);
    desktop.Xdo({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return")});
}
inline void ChooseTrayExit(TE2eDesktop& desktop) {
    desktop.ClickTrayIcon(3);
    QTest::qWait(700);
    desktop.Xdo({QStringLiteral("key"), QStringLiteral("Up"), QStringLiteral("Return")});
}

// The program's exit code after it was left to end (20 s), or after SIGTERM, its orderly end.
inline int ExitCode(QProcess* app) {
    return TE2eDesktop::WaitExit(app, 20000);
}
inline int Terminate(QProcess* app) {
    app->terminate();
    return ExitCode(app);
}

// A second start of the program, which is to hand over to the running one and end; its exit
// code.
inline int SecondStart(TE2eDesktop& desktop) {
    return ExitCode(desktop.StartApp());
}

// Visible top-level windows of a process.
inline QStringList WindowsOf(TE2eDesktop& desktop, qint64 pid) {
    return desktop
        .Xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
              QString::number(pid)})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The seen-notice store's rows: identifier and user name.
inline QStringList SeenRows(TE2eDesktop& desktop) {
    QStringList rows;
    sqlite3* db = nullptr;
    const QByteArray file = (desktop.AppDir() + QStringLiteral("/vostrel.dat")).toUtf8();
    if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT EventID, Name FROM SampleRecord ORDER BY ID", -1, &stmt,
                               nullptr) == SQLITE_OK)
            while (sqlite3_step(stmt) == SQLITE_ROW)
                rows << QString::fromUtf8(
                            reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))) +
                            QLatin1Char('/') +
                            QString::fromUtf8(
                                reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)));
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return rows;
}

} // namespace e2e
