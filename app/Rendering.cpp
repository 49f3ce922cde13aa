#include "app/Rendering.h"

#include <QCoreApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>

#include <xcb/xcb.h>

#include <cstdlib>

// Qt's process-wide shared OpenGL context (exported by Qt Gui; the web engine sets it the same
// way).
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
QT_END_NAMESPACE

namespace {

QByteArray Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? QByteArray(value) : QByteArray();
}

// The X server's extensions, over a connection of our own (Qt's does not exist yet); nullopt
// when there is no X server to ask.
std::optional<QList<QByteArray>> XServerExtensions() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        return std::nullopt;
    }
    QList<QByteArray> names;
    xcb_list_extensions_reply_t* reply =
        xcb_list_extensions_reply(connection, xcb_list_extensions(connection), nullptr);
    if (reply) {
        for (auto it = xcb_list_extensions_names_iterator(reply); it.rem; xcb_str_next(&it))
            names << QByteArray(xcb_str_name(it.data), xcb_str_name_length(it.data));
        std::free(reply);
    }
    xcb_disconnect(connection);
    if (!reply)
        return std::nullopt;
    return names;
}

bool OnX11() {
    const QByteArray platform = Environment("QT_QPA_PLATFORM");
    if (!platform.isEmpty())
        return platform.startsWith("xcb");
    return !Environment("DISPLAY").isEmpty();
}

} // namespace

std::optional<TRenderPath>
RequestedRenderPath(const std::function<QByteArray(const char*)>& environment) {
    const QByteArray own = environment("VOSTREL_RENDERING").trimmed().toLower();
    if (own == "software")
        return TRenderPath::rpSoftware;
    if (own == "opengl")
        return TRenderPath::rpOpenGL;
    const QByteArray quick = environment("QT_QUICK_BACKEND").trimmed().toLower();
    if (quick == "software")
        return TRenderPath::rpSoftware;
    if (!quick.isEmpty())
        return TRenderPath::rpOpenGL;
    if (environment("QSG_RHI_BACKEND").trimmed().toLower() == "opengl")
        return TRenderPath::rpOpenGL;
    const QByteArray mesa = environment("LIBGL_ALWAYS_SOFTWARE").trimmed().toLower();
    if (!mesa.isEmpty() && mesa != "0" && mesa != "false")
        return TRenderPath::rpSoftware;
    return std::nullopt;
}

bool IsSoftwareRenderer(const QByteArray& renderer) {
    const QByteArray name = renderer.toLower();
    for (const char* software : {"llvmpipe", "softpipe", "swrast", "software rasterizer",
                                 "swiftshader", "microsoft basic render", "gdi generic"}) {
        if (name.contains(software))
            return true;
    }
    return name.trimmed().isEmpty();
}

bool XServerOffersHardwareGL(const QList<QByteArray>& extensions) {
    for (const QByteArray& name : extensions) {
        if (name == "DRI3" || name == "DRI2" || name == "NV-GLX")
            return true;
    }
    return false;
}

TRenderingChoice::TRenderingChoice() = default;

TRenderingChoice::~TRenderingChoice() {
    if (FPlaceholder && QOpenGLContext::globalShareContext() == FPlaceholder.get())
        qt_gl_set_global_share_context(nullptr);
}

void TRenderingChoice::BeforeApplication() {
    if (const auto requested = RequestedRenderPath(&Environment)) {
        FDecided = true;
        FReason = QStringLiteral("asked for");
        if (*requested == TRenderPath::rpSoftware) {
            UseSoftware(FReason, true);
            return;
        }
        FPath = TRenderPath::rpOpenGL;
    } else if (OnX11()) {
        const auto extensions = XServerExtensions();
        if (extensions && !XServerOffersHardwareGL(*extensions)) {
            FDecided = true;
            UseSoftware(QStringLiteral("the X server offers no direct rendering"), true);
            return;
        }
    }
    // OpenGL, or not known yet: the web view shares its OpenGL contexts with the windows.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
}

void TRenderingChoice::AfterApplication() {
    if (FUnsetGlIntegration) {
        // The platform settles its OpenGL integration on the first question about OpenGL.
        QOpenGLContext::supportsThreadedOpenGL();
        qunsetenv("QT_XCB_GL_INTEGRATION");
    }
    if (FDecided)
        return;
    FDecided = true;
    QOpenGLContext* shared = QOpenGLContext::globalShareContext();
    if (!shared || !shared->isValid()) {
        UseSoftware(QStringLiteral("no OpenGL"), false);
        return;
    }
    QOffscreenSurface surface;
    surface.setFormat(shared->format());
    surface.create();
    QByteArray renderer;
    if (shared->makeCurrent(&surface)) {
        if (const auto* text = shared->functions()->glGetString(GL_RENDERER))
            renderer = reinterpret_cast<const char*>(text);
        shared->doneCurrent();
    }
    if (IsSoftwareRenderer(renderer)) {
        UseSoftware(QStringLiteral("software OpenGL: ") + QString::fromLatin1(renderer), false);
        return;
    }
    FPath = TRenderPath::rpOpenGL;
    FReason = QStringLiteral("OpenGL: ") + QString::fromLatin1(renderer);
}

void TRenderingChoice::UseSoftware(const QString& reason, bool beforeApplication) {
    FPath = TRenderPath::rpSoftware;
    FReason = reason;
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    if (beforeApplication) {
        // The web engine makes the shared OpenGL context while the application object is built,
        // unless one is there, and loading the driver costs more than the rest of the start-up.
        // A context that is never created stands in for it; nothing draws with OpenGL here.
        FPlaceholder = std::make_unique<QOpenGLContext>();
        qt_gl_set_global_share_context(FPlaceholder.get());
        // Nor does the X11 platform load its OpenGL integration, which the web engine would
        // otherwise still touch (and with it the rasteriser's code). Only for the platform's
        // start: programs started from here do not inherit the setting.
        if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) {
            qputenv("QT_XCB_GL_INTEGRATION", "none");
            FUnsetGlIntegration = true;
        }
    }
}
