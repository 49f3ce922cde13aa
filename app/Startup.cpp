#include "app/Startup.h"

#include "app/Look.h"
#include "app/Rendering.h"
#include "app/StartupTrace.h"
#include "app/TerminationWatch.h"
#include "app/VstClientMain.h"
#include "platform/qt/HttpExchange.h"
#include "platform/qt/ModalWait.h"

#include "account/Unitlogin.h"
#include "notices/database.h"
#include "platform/desktop/ShellUtils.h"
#include "platform/qt/SingleInstance.h"
#include "platform/update/AutoUpgrader.h"

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QSessionManager>

#include <memory>

void ChooseWindowingPlatform() {
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return;
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
}

namespace {

Tfrmvstclientmain* gMain = nullptr;

// Session end and termination signals end the program as the exit button does, so the settings
// are written. A request in progress finishes first, as it would on a blocked thread.
void EndOrderly() {
    if (TModalWait::IsActive()) {
        QObject::connect(&TModalWait::Instance(), &TModalWait::Finished, qApp, &EndOrderly,
                         Qt::SingleShotConnection);
        return;
    }
    while (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
        dialog->reject();
    if (gMain)
        gMain->ExitProgram();
    QCoreApplication::quit();
}

} // namespace

int VostrelMain(int argc, char** argv) {
    StartupMark("main");
    ChooseWindowingPlatform();
    TRenderingChoice rendering;
    rendering.BeforeApplication();
    QApplication app(argc, argv);
    rendering.AfterApplication();
    StartupMark("application");
    StartupMark(QStringLiteral("render path: %1 (%2)")
                    .arg(rendering.Path() == TRenderPath::rpSoftware ? QStringLiteral("software")
                                                                     : QStringLiteral("OpenGL"),
                         rendering.Reason())
                    .toUtf8()
                    .constData());
    // The window class and the desktop entry the desktop matches the windows with.
    QApplication::setApplicationName(QLatin1String(AppTitle));
    QApplication::setDesktopFileName(QLatin1String(AppDesktopId));
    // Behind a school's or an office's proxy, as the desktop is set.
    UseDesktopProxy();

    // One instance per desktop session: a second start raises the first and ends here, before
    // any setting is read or any window made.
    TSingleInstance instance;
    if (!instance.Claim())
        return 0;
    StartupMark("single instance");

    // First run: the autostart entry (an existing one is left alone).
    const QString exePath = GetAppExePath();
    if (!QFileInfo::exists(GetProgramFiles().SettingsFile))
        CreateStartupShortcut(exePath, GetAppDir(), GetAppExeName());

    // The main window's close ends the loop, not the last window that happens to close.
    QApplication::setQuitOnLastWindowClosed(false);
    // Autostart starts the program; a restored session must not start it a second time.
    QObject::connect(&app, &QGuiApplication::saveStateRequest, &app, [](QSessionManager& manager) {
        manager.setRestartHint(QSessionManager::RestartNever);
    });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app, [](QSessionManager& manager) {
        manager.setRestartHint(QSessionManager::RestartNever);
    });
    TTerminationWatch termination;
    QObject::connect(&termination, &TTerminationWatch::TerminationRequested, &app, &EndOrderly);
    ApplyVostrelLook(app);
    StartupMark("look");

    std::unique_ptr<Tdm> dataModule(new Tdm);
    dm = dataModule.get();
    StartupMark("data module");
    std::unique_ptr<Tfrmvstclientmain> window(new Tfrmvstclientmain);
    frmvstclientmain = window.get();
    gMain = window.get();
    StartupMark("main window");
    window->FormCreate();
    QObject::connect(&instance, &TSingleInstance::ActivationRequested, window.get(),
                     &Tfrmvstclientmain::ActivateFromSecondStart);

    QString storeError;
    if (!window->OpenLocalStore(storeError)) {
        ShowErrorBox(storeError, QStringLiteral("错误"));
        return 1;
    }

    StartupMark("local store");
    const bool startWithDesktop =
        window->ReadBoolean(QStringLiteral("\\SysSet\\chkautostart.Checked"), false);
    if (startWithDesktop)
        CreateStartupShortcut(exePath, GetAppDir(), GetAppExeName());

    bool loggedIn = false;
    bool hidden = false;
    if (window->ReadBoolean(QStringLiteral("\\login\\chkautologin.Checked"), false)) {
        QString userName = window->ReadString(QStringLiteral("\\login\\editusername.Text"), {});
        QString password = window->ReadString(QStringLiteral("\\login\\editpassword.Text"), {});
        if (!userName.isEmpty() && !password.isEmpty() &&
            window->DoLogin(userName, password) == 1) {
            window->AfterLogin(userName);
            loggedIn = true;
            // The hidden start: only the tray icon, and only where a tray really shows it.
            hidden = startWithDesktop && window->TrayShown();
        }
        password.fill(QChar(0));
    }
    if (!loggedIn)
        loggedIn = ShowLoginDialog() && !TFrmLogin::TerminateRequested();

    int result = 0;
    if (loggedIn) {
        if (!hidden)
            window->show();
        result = app.exec();
    }
    gMain = nullptr;
    frmvstclientmain = nullptr;
    const bool restart = window->acAutoUpgrader1->RestartPending();
    const QStringList restartArguments = window->acAutoUpgrader1->RestartArguments();
    // Destroying the main window closes the settings store, which writes config.ini.
    window.reset();
    dm = nullptr;
    // After an upgrade the new program starts once this one has let go of the instance lock, so
    // it becomes the single instance instead of raising this one.
    if (restart) {
        instance.Release();
        TacAutoUpgrader::StartProgram(exePath, restartArguments);
    }
    return result;
}
