#pragma once

#include <QByteArray>
#include <QDir>
#include <QJsonArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// One private desktop for an end-to-end test: Xvfb (display chosen by the server), a tray host,
// a private D-Bus session, the dev service on a port of its own choosing, and a scratch folder
// that holds a copy of the program, its settings and the user's XDG folders. On request a window
// manager (openbox) runs on the screen, or weston inside it (its X11 backend) as a Wayland
// compositor, with or without XWayland.
class QRect;

class TE2eDesktop {
public:
    // The tray host the desktop starts: trayer (XEmbed), the StatusNotifierItem watcher with a
    // standalone host (at the screen's bottom edge), or none.
    enum class TTray { XEmbed, StatusNotifier, None };
    // The window manager: none (windows stay where the program puts them, undecorated), or
    // openbox, started before the tray; under openbox trayer is a dock along the bottom edge that
    // reserves its strip (a strut), and openbox publishes the rest as the work area.
    enum class TWindowManager { None, Openbox };

    explicit TE2eDesktop(TTray tray = TTray::XEmbed, TWindowManager wm = TWindowManager::None);
    ~TE2eDesktop();
    TE2eDesktop(const TE2eDesktop&) = delete;
    TE2eDesktop& operator=(const TE2eDesktop&) = delete;

    // Starts everything; false (with Error()) when a piece could not start.
    bool Start();
    QString Error() const { return FError; }
    // Starts a tray host now (one that comes after the program, as at a session's login).
    bool StartTray(TTray tray);
    void StopTray();
    QString BusAddress() const { return FBusAddress; }

    // Starts weston on its X11 backend, filling the Xvfb screen (no panel, a flat background of
    // WestonBackground), with XWayland when asked. Then UseWayland / UseXWayland point the
    // program's later starts and the X tools at it.
    bool StartWeston(bool xwayland);
    // The program runs as a native Wayland client (no X display at all).
    void UseWayland();
    // The program and xdotool use XWayland's display; screenshots still show the whole screen.
    void UseXWayland();
    static constexpr unsigned WestonBackground = 0xff1f3a5f;

    // The program's folder (with config.ini, the .dat store, ad.jpg) and its executable.
    QString AppDir() const;
    QString AppPath() const;
    QString AutostartDir() const;
    quint16 ServicePort() const { return FServicePort; }
    QString ServiceUrl(const QString& path) const;

    // Starts a copy of the program; a second call starts a second process.
    QProcess* StartApp();
    // Starts another program (an installed copy of the program, a wrapper around it) with the
    // program's environment, in the scratch home.
    QProcess* StartProgram(const QString& program, const QStringList& args = {});
    // Waits for a process to end; its exit code, or -1 on time-out.
    static int WaitExit(QProcess* process, int ms);

    // xdotool, with the desktop's display; its standard output.
    QString Xdo(const QStringList& args, int* exitCode = nullptr);
    // The first visible window whose name matches the regular expression, within ms; 0 if none.
    qulonglong WaitWindow(const QString& namePattern, int ms = 20000);
    // Waits until no visible window matches.
    bool WaitNoWindow(const QString& namePattern, int ms = 20000);
    bool WindowVisible(const QString& namePattern);
    // Focuses the window and types text / presses keys in it.
    void TypeInto(qulonglong window, const QString& text);
    void Key(qulonglong window, const QString& keys);
    void ClickAt(qulonglong window, int x, int y, int button = 1);
    // Window geometry: x, y, width, height of the window's client area.
    QRect Geometry(qulonglong window);
    // The part of the window the desktop shows: its geometry cut to its shape.
    QRect ShownGeometry(qulonglong window);
    // The tray host's window and the place of our (only) icon in it.
    QPoint TrayIconPoint();
    void ClickTrayIcon(int button);
    // Two left clicks on the icon as quick as a learner's double click.
    void DoubleClickTrayIcon();
    // Sends the window manager's close request.
    void WmClose(qulonglong window);
    // Asks the window manager to minimise the window (WM_CHANGE_STATE to iconic, as a title
    // bar's minimise button does).
    void WmMinimize(qulonglong window);
    // The window is mapped (the X server shows it, viewable).
    bool Mapped(qulonglong window);
    // The window's frame: its client area grown by the window manager's _NET_FRAME_EXTENTS.
    QRect FrameGeometry(qulonglong window);
    // The work area the window manager publishes (_NET_WORKAREA of the first desktop); empty if
    // none is set.
    QRect WorkArea();
    // Publishes the work area on the root window as a window manager does (_NET_WORKAREA).
    void SetWorkArea(const QRect& area);
    // What the program handed to the desktop's URL handler, one address a line, in order. The
    // handler is a stand-in "xdg-open" first on the program's PATH that only records.
    QStringList OpenedUrls() const;

    // Screenshot of the whole screen (or of one window), kept in the build folder; returns its
    // path.
    QString Screenshot(const QString& name, qulonglong window = 0);

    // Starts the accessibility bus (at-spi) for the private session bus and has the programs
    // started next expose their windows on it; false (with Error()) when it did not come up.
    bool StartAccessibility();
    // The accessibility tree of a process's windows as at-spi gives it, one JSON object a node
    // (depth, role, name, states, labelledBy, actions); `press` names a node whose press action
    // runs first, as a screen reader's "activate" does. Empty when it could not be read.
    QJsonArray AccessibleTree(qint64 pid, const QString& press = {});
    // Records the nodes that take the focus, as at-spi tells a screen reader (pop-up menus are
    // seen only so). Programs learn of the recorder when they start: start it before them.
    bool StartFocusRecorder();
    // What took the focus in a process so far (role, name), in order.
    QJsonArray FocusedNodes(qint64 pid);

    // The dev service's control endpoint (GET or POST with a body).
    QByteArray Control(const QString& pathAndQuery, const QByteArray& body = {});

    // Standard error of later starts goes to this file (appended) instead of the test's own.
    void SetAppErrorFile(const QString& path) { FAppErrorFile = path; }

    QProcessEnvironment AppEnvironment() const { return FAppEnv; }
    // A variable for the program's later starts.
    void SetAppVariable(const QString& name, const QString& value) { FAppEnv.insert(name, value); }
    void RemoveAppVariable(const QString& name) { FAppEnv.remove(name); }
    // The service's address as the program sees it ("host:port"), by default 127.0.0.1.
    void SetServiceHost(const QString& host);
    // A path in the scratch folder (for a test's own files); the program's folder is "app".
    QString ScratchPath(const QString& name) const { return FScratch.filePath(name); }

private:
    bool StartX();
    bool StartWindowManager();
    bool StartBus();
    bool StartService();
    bool PrepareAppDir();
    QProcessEnvironment BaseEnv() const;

    QTemporaryDir FScratch;
    TTray FTrayKind;
    TWindowManager FWindowManager;
    QString FDisplay;       // what the X tools talk to
    QString FScreenDisplay; // the Xvfb screen, which screenshots show
    QString FBusAddress;
    quint16 FServicePort = 0;
    QString FError;
    std::unique_ptr<QProcess> FX, FTray, FTrayWatcher, FBus, FService, FAccessibility,
        FFocusRecorder, FWeston, FWm;
    QJsonArray FFocused;
    QString FWaylandSocket, FXWaylandDisplay;
    std::vector<std::unique_ptr<QProcess>> FApps;
    QProcessEnvironment FAppEnv;
    QString FAppErrorFile;
};
