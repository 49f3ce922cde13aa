#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QOpenGLContext;

// How the windows and the web view are drawn: Qt's software scene graph, or OpenGL.
enum class TRenderPath { rpSoftware, rpOpenGL };

// What the learner or a test asked for before the start, if anything, from the environment:
// VOSTREL_RENDERING ("software" or "opengl") first, then Qt's own QT_QUICK_BACKEND ("software";
// any other value means OpenGL) and QSG_RHI_BACKEND ("opengl"), then Mesa's LIBGL_ALWAYS_SOFTWARE.
std::optional<TRenderPath>
RequestedRenderPath(const std::function<QByteArray(const char*)>& environment);

// Whether an OpenGL renderer string names a software rasteriser.
bool IsSoftwareRenderer(const QByteArray& renderer);

// Whether an X server with these extensions can give hardware OpenGL at all: only through direct
// rendering (DRI3, DRI2) or a vendor's own GLX. Without them (virtual X servers, remote desktops,
// a display driver without acceleration) OpenGL is the software rasteriser or nothing.
bool XServerOffersHardwareGL(const QList<QByteArray>& extensions);

// The choice of the render path, made once at start-up before the first window: first what was
// asked for, then what the X server offers; where that still leaves OpenGL possible, the renderer
// of the shared OpenGL context decides once the application object exists. On the software path
// no OpenGL driver is loaded at all.
class TRenderingChoice {
public:
    TRenderingChoice();
    ~TRenderingChoice();
    TRenderingChoice(const TRenderingChoice&) = delete;
    TRenderingChoice& operator=(const TRenderingChoice&) = delete;

    // Before the application object is made.
    void BeforeApplication();
    // Right after it, before any window.
    void AfterApplication();

    TRenderPath Path() const { return FPath; }
    // Why, in a few words (for the start-up trace).
    QString Reason() const { return FReason; }

private:
    void UseSoftware(const QString& reason, bool beforeApplication);

    TRenderPath FPath = TRenderPath::rpOpenGL;
    bool FDecided = false;
    bool FUnsetGlIntegration = false;
    QString FReason;
    std::unique_ptr<QOpenGLContext> FPlaceholder;
};
