/*
 * Detects in two stages that no window can be shown. MissingDisplayMessage looks ahead, using the
 * environment and a trial X connection. TPlatformFailureGuard covers what only fails later,
 * through a message handler that turns Qt's fatal message into the same kind of text and ends the
 * process.
 */
#include "app/DisplayCheck.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageLogContext>

#include <xcb/xcb.h>

#include <cstdio>
#include <unistd.h>

namespace {

const char kNoDisplay[] = "Vostrel：没有可用的图形显示，无法打开窗口。请在桌面会话中启动 Vostrel。";

QString Message(const QString& reason) {
    return QString::fromUtf8(kNoDisplay) + QStringLiteral("\n(") + reason + QStringLiteral(")\n");
}

bool XServerAnswers() {
    // The null name makes xcb read DISPLAY. A failed connect still returns an object, so the error
    // flag decides, and that object must be disconnected as well to be freed.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool ok = connection && !xcb_connection_has_error(connection);
    if (connection)
        xcb_disconnect(connection);
    return ok;
}

// Tests only that the socket's path exists, not that a compositor answers. "wayland-0" with the
// runtime directory "/run/user/1000" becomes "/run/user/1000/wayland-0"; an absolute name is taken
// as the path itself.
bool WaylandSocketThere() {
    const QString name = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (name.isEmpty())
        return false;
    if (QDir::isAbsolutePath(name))
        return QFileInfo::exists(name);
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + u'/' + name);
}

QtMessageHandler gPrevious = nullptr;

void OnMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        if (gPrevious)
            gPrevious(type, context, text);
        return;
    }
    // Only the first line of the toolkit's reason is kept, so that it fits between the brackets.
    const QByteArray out = Message(text.trimmed().section(u'\n', 0, 0)).toUtf8();
    std::fwrite(out.constData(), 1, size_t(out.size()), stderr);
    // The flush must come before _exit, which skips exit handlers and stdio clean-up. Ending here
    // also keeps Qt from aborting when a fatal message's handler returns.
    std::fflush(stderr);
    ::_exit(1);
}

} // namespace

QString MissingDisplayMessage() {
    // Takes the first choice without its options: "wayland;xcb" gives "wayland", and
    // "xcb:name=value" gives "xcb".
    const QString platform =
        qEnvironmentVariable("QT_QPA_PLATFORM").section(u';', 0, 0).section(u':', 0, 0);
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (platform.isEmpty()) {
        if (!x11 && !wayland)
            return Message(QStringLiteral("neither DISPLAY nor WAYLAND_DISPLAY is set"));
        if (wayland)
            return {}; // the toolkit picks Wayland or falls back to X11 itself
    } else if (platform.startsWith(QLatin1String("wayland"))) {
        return WaylandSocketThere() ? QString()
                                    : Message(QStringLiteral("no Wayland display \"%1\"")
                                                  .arg(qEnvironmentVariable("WAYLAND_DISPLAY")));
    } else if (platform != QLatin1String("xcb")) {
        return {}; // offscreen, vnc, ...: no display of the desktop's
    }
    // Reached when xcb was asked for, or when no platform is named and DISPLAY alone is set.
    if (!x11)
        return Message(QStringLiteral("DISPLAY is not set"));
    if (!XServerAnswers())
        return Message(QStringLiteral("cannot connect to the X display \"%1\"")
                           .arg(qEnvironmentVariable("DISPLAY")));
    return {};
}

TPlatformFailureGuard::TPlatformFailureGuard() {
    // One guard at a time: a second one would save OnMessage itself as the previous handler, which
    // would then call itself.
    gPrevious = qInstallMessageHandler(OnMessage);
}

TPlatformFailureGuard::~TPlatformFailureGuard() {
    qInstallMessageHandler(gPrevious);
    gPrevious = nullptr;
}
