#include "app/Startup.h"

#include "app/Look.h"
#include "app/TerminationWatch.h"
#include "app/VstClientMain.h"
#include "platform/qt/ModalWait.h"

#include <QApplication>
#include <QDialog>
#include <QSessionManager>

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
    ChooseWindowingPlatform();
    // The embedded browser shares its GL contexts with the windows.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vostrel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Vostrel"));
    QApplication::setDesktopFileName(QStringLiteral("vostrel"));
    // The main window's close ends the loop, not the last window that happens to close.
    QApplication::setQuitOnLastWindowClosed(false);
    // Autostart starts the program; a restored session must not start it a second time.
    QObject::connect(&app, &QGuiApplication::saveStateRequest, &app,
                     [](QSessionManager& manager) {
                         manager.setRestartHint(QSessionManager::RestartNever);
                     });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app,
                     [](QSessionManager& manager) {
                         manager.setRestartHint(QSessionManager::RestartNever);
                     });
    TTerminationWatch termination;
    QObject::connect(&termination, &TTerminationWatch::TerminationRequested, &app, &EndOrderly);
    ApplyVostrelLook(app);

    auto* frmvstclientmain = new Tfrmvstclientmain;
    gMain = frmvstclientmain;
    frmvstclientmain->FormCreate();
    frmvstclientmain->show();
    const int result = app.exec();
    gMain = nullptr;
    delete frmvstclientmain;
    return result;
}
