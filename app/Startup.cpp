#include "app/Startup.h"

#include "app/CommandLine.h"
#include "app/DisplayCheck.h"
#include "app/EngineMessages.h"
#include "app/ForgetCommand.h"
#include "app/Look.h"
#include "app/MainNotices.h"
#include "app/MainSession.h"
#include "app/MainSettings.h"
#include "app/MainTray.h"
#include "app/Rendering.h"
#include "app/StartupTrace.h"
#include "app/SysSetSettings.h"
#include "app/TerminationWatch.h"
#include "app/VstClientMain.h"
#include "app/WebEngineSwitches.h"
#include "platform/http/HttpExchange.h"
#include "platform/http/ModalWait.h"
#include "platform/qt/ModalDialogs.h"
#include "platform/qt/QtTranslations.h"
#include "platform/qt/WaitInputHold.h"

#include "account/LoginSettings.h"
#include "account/Unitlogin.h"
#include "notices/database.h"
#include "platform/desktop/AutostartEntry.h"
#include "platform/desktop/ShellUtils.h"
#include "platform/qt/MessageBoxes.h"
#include "platform/qt/SingleInstance.h"
#include "platform/update/AutoUpgrader.h"

#include <QApplication>
#include <QFileInfo>
#include <QSessionManager>

#include <cstdio>
#include <memory>
#include <optional>

void ChooseWindowingPlatform() {
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return;
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
}

namespace {

// The data module and the main window: made once the application is prepared, freed before
// the restart. The routines that end the program reach the window through this set only.
class TProgramWindows {
public:
    TProgramWindows() = default;
    ~TProgramWindows() { Close(); }
    TProgramWindows(const TProgramWindows&) = delete;
    TProgramWindows& operator=(const TProgramWindows&) = delete;

    void Create(TSingleInstance& instance) {
        FDataModule = std::make_unique<Tdm>();
        StartupMark("data module");
        FWindow = std::make_unique<Tfrmvstclientmain>();
        StartupMark("main window");
        FWindow->FormCreate();
        QObject::connect(&instance, &TSingleInstance::ActivationRequested, FWindow.get(),
                         &Tfrmvstclientmain::ActivateFromSecondStart);
    }

    Tfrmvstclientmain& Window() const { return *FWindow; }
    // The main window while it lives, else null.
    Tfrmvstclientmain* Live() const { return FWindow.get(); }

    // The local store opens before anything reads the settings; without it the program cannot
    // run. Its notice check asks this set's data module.
    bool OpenLocalStore() {
        QString storeError;
        if (!FWindow->Notices().OpenLocalStore(FDataModule.get(), storeError)) {
            ShowErrorBox(storeError, QStringLiteral("错误"));
            return false;
        }
        StartupMark("local store");
        return true;
    }

    // Destroying the main window closes the settings store, which writes config.ini. The data
    // module goes after it.
    void Close() {
        FWindow.reset();
        FDataModule.reset();
    }

private:
    std::unique_ptr<Tdm> FDataModule;
    std::unique_ptr<Tfrmvstclientmain> FWindow;
};

// Session end and termination signals end the program as the exit button does, so the settings
// are written. A request in progress ends now (as aborted) and none starts after it; the rest
// follows once its wait has unwound.
// The main window is there only while the program's windows live.
void EndOrderly(const TProgramWindows& windows) {
    TModalWait::EndAll();
    RunAfterModalWait(qApp, [&windows] {
        RejectModalDialogs();
        if (Tfrmvstclientmain* window = windows.Live())
            window->ExitProgram();
        QCoreApplication::quit();
    });
}

// A screen reader is mostly started after the program (the learner turns it on when needed);
// Qt 6.4 reads the accessibility bus's ScreenReaderEnabled and IsEnabled only when the bus
// appears, never their later changes. So the program joins the bus whenever one is there. Put
// into the environment before the application exists, as other threads read it then.
void JoinAccessibilityBus() {
    if (!qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"))
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
}

// Prepare: the windowing platform and the render path are chosen before the application
// exists; the names and the proxy right after.
void PrepareApplication(const TRenderingChoice& rendering) {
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
}

// One instance per desktop session: a second start raises the first and ends, before any setting
// is read or any window made.
bool ClaimSingleInstance(TSingleInstance& instance) {
    if (!instance.Claim())
        return false;
    StartupMark("single instance");
    return true;
}

// The desktop session and termination signals: how the program ends when it is not the learner
// who ends it.
void WatchForTheEnd(QApplication& app, TTerminationWatch& termination,
                    const TProgramWindows& windows) {
    // The main window's close ends the loop, not the last window that happens to close.
    QApplication::setQuitOnLastWindowClosed(false);
    // Autostart starts the program; a restored session must not start it a second time.
    const auto neverRestart = [](QSessionManager& manager) {
        manager.setRestartHint(QSessionManager::RestartNever);
    };
    QObject::connect(&app, &QGuiApplication::saveStateRequest, &app, neverRestart);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app, neverRestart);
    QObject::connect(&termination, &TTerminationWatch::TerminationRequested, &app,
                     [&windows] { EndOrderly(windows); });
}

// First run: the autostart entry (an existing one is left alone). An entry whose program is gone
// (a removed package, a moved folder) starts this one; at the first run also one that starts
// another copy of it (a second install).
void RenewAutostartEntry(const QString& exePath) {
    const bool firstRun = !QFileInfo::exists(GetProgramFiles().SettingsFile);
    if (firstRun)
        CreateStartupShortcut(exePath, GetAppDir(), GetAppExeName());
    RepointStartupShortcut(exePath, GetAppDir(), GetAppExeName(),
                           firstRun ? TRepointWhen::rwMissingProgramOrOtherCopy
                                    : TRepointWhen::rwMissingProgram);
}

enum class TLoginResult { lrNone, lrShown, lrHidden };

// Log in: with the stored credentials where the learner asked for it, else through the dialog.
TLoginResult LogIn(Tfrmvstclientmain& window, bool startWithDesktop) {
    if (window.Settings().Read(kLoginAutoLogin)) {
        const QString userName = window.Settings().Read(kLoginUserName);
        QString password = window.Settings().Read(kLoginPassword);
        const bool loggedIn = !userName.isEmpty() && !password.isEmpty() &&
                              window.Session().DoLogin(userName, password) == loLoggedIn;
        password.fill(QChar(0));
        if (loggedIn) {
            window.Session().AfterLogin(userName);
            // The hidden start: only the tray icon, and only where a tray really shows it.
            return startWithDesktop && window.Tray().Shown() ? TLoginResult::lrHidden
                                                             : TLoginResult::lrShown;
        }
    }
    // An end asked for during the automatic login.
    if (TModalWait::Ended())
        return TLoginResult::lrNone;
    if (window.Session().ShowLoginDialog() && !TFrmLogin::TerminateRequested())
        return TLoginResult::lrShown;
    return TLoginResult::lrNone;
}

// Log in and run: the autostart entries, the login, then the event loop until the window ends it.
int LogInAndRun(QApplication& app, Tfrmvstclientmain& window, const QString& exePath) {
    const bool startWithDesktop = window.Settings().Read(kSysSetAutoStart);
    if (startWithDesktop)
        CreateStartupShortcut(exePath, GetAppDir(), GetAppExeName());
    const TLoginResult login = LogIn(window, startWithDesktop);
    // An end asked for before the event loop runs is not lost: the loop would forget it.
    if (login == TLoginResult::lrNone || TModalWait::Ended())
        return 0;
    if (login == TLoginResult::lrShown) {
        StartupMarkFirstPaint(&window, "main window painted");
        window.show();
    }
    return app.exec();
}

// What the upgrader asked for at the end: whether to start the new program, and with what.
struct TRestart {
    bool Pending = false;
    QStringList Arguments;
};

TRestart RestartAsked(const Tfrmvstclientmain& window) {
    return {window.Upgrader().RestartPending(), window.Upgrader().RestartArguments()};
}

// After an upgrade the new program starts once this one has let go of the instance lock, so it
// becomes the single instance instead of raising this one.
void RestartIfAsked(const TRestart& restart, TSingleInstance& instance, const QString& exePath) {
    if (!restart.Pending)
        return;
    instance.Release();
    TacAutoUpgrader::StartProgram(exePath, restart.Arguments);
}

} // namespace

int VostrelMain(int argc, char** argv) {
    StartupMark("main");
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const TCommandLine command = ParseCommandLine(arguments);
    if (command.Kind == TCommandKind::ckForget)
        return RunForgetCommand(argc, argv);
    if (command.Kind != TCommandKind::ckRun)
        return RunInfoCommand(command, GetAppVersionText());
    ChooseWindowingPlatform();
    if (const QString missing = MissingDisplayMessage(); !missing.isEmpty()) {
        std::fputs(missing.toUtf8().constData(), stderr);
        return 1;
    }
    AddOwnWebEngineSwitches();
    JoinAccessibilityBus();
    TRenderingChoice rendering;
    rendering.BeforeApplication();
    std::optional<TPlatformFailureGuard> platformFailure(std::in_place);
    QApplication app(argc, argv);
    platformFailure.reset();
    rendering.AfterApplication();
    QuietExpectedEngineMessages(rendering.Path() == TRenderPath::rpSoftware);
    PrepareApplication(rendering);

    TSingleInstance instance;
    if (!ClaimSingleInstance(instance))
        return 0;

    const QString exePath = GetAppExePath();
    RenewAutostartEntry(exePath);

    // Made before the watch and freed after it: an end asked for at any time finds it.
    TProgramWindows windows;
    TTerminationWatch termination;
    WatchForTheEnd(app, termination, windows);
    // The learner's input waits while a request does, but the exit buttons work.
    TWaitInputHold waitInput;
    ApplyVostrelLook(app);
    // Qt's own texts (standard buttons, edit menus) in the program's language.
    InstallQtTranslations(app);
    StartupMark("look");

    windows.Create(instance);
    if (!windows.OpenLocalStore())
        return 1;
    const int result = LogInAndRun(app, windows.Window(), exePath);

    // End and restart.
    const TRestart restart = RestartAsked(windows.Window());
    windows.Close();
    RestartIfAsked(restart, instance, exePath);
    return result;
}
