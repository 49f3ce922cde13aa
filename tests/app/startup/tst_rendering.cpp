/*
 * Checks how the program decides between software rendering and OpenGL. Three table-driven tests
 * feed plain values to the functions behind the decision: environment variables, an OpenGL
 * renderer name, and a list of X server extensions. The last test needs the real order of choice
 * and application object, which one process can go through only once, so the executable starts
 * itself with --choose. That run goes through Choose, prints one line about the outcome, and the
 * parent compares the line's beginning.
 */
#include "app/Rendering.h"

#include <QGuiApplication>
#include <QMap>
#include <QOpenGLContext>
#include <QProcess>
#include <QQuickWindow>
#include <QTest>

#include <cstdio>
#include <cstring>

// The render path: what was asked for wins, then what the X server and OpenGL report.
class TestRendering : public QObject {
    Q_OBJECT
private slots:
    void requested_data();
    void requested();
    void softwareRenderer_data();
    void softwareRenderer();
    void xServer_data();
    void xServer();
    void choiceBeforeTheFirstWindow_data();
    void choiceBeforeTheFirstWindow();
};

using TEnvironment = QMap<QByteArray, QByteArray>;
// Lets QTest store the map in a data column. The alias is needed because the comma in the map's
// template arguments would split the macro's argument in two.
Q_DECLARE_METATYPE(TEnvironment)

void TestRendering::requested_data() {
    QTest::addColumn<TEnvironment>("environment");
    QTest::addColumn<QString>("path"); // "software", "opengl" or "-" for nothing asked

    QTest::newRow("nothing") << TEnvironment{} << "-";
    QTest::newRow("own software") << TEnvironment{{"VOSTREL_RENDERING", "software"}} << "software";
    // Spaces around the value and upper or lower case do not matter.
    QTest::newRow("own opengl, any case")
        << TEnvironment{{"VOSTREL_RENDERING", " OpenGL "}} << "opengl";
    QTest::newRow("own wins over Qt's")
        << TEnvironment{{"VOSTREL_RENDERING", "opengl"}, {"QT_QUICK_BACKEND", "software"}}
        << "opengl";
    // A value that is not understood counts as not given: the search goes on to Qt's variable,
    // which asks for software here.
    QTest::newRow("own unknown value falls through")
        << TEnvironment{{"VOSTREL_RENDERING", "vulkan"}, {"QT_QUICK_BACKEND", "software"}}
        << "software";
    QTest::newRow("quick backend software")
        << TEnvironment{{"QT_QUICK_BACKEND", "software"}} << "software";
    QTest::newRow("quick backend rhi") << TEnvironment{{"QT_QUICK_BACKEND", "rhi"}} << "opengl";
    QTest::newRow("rhi backend opengl") << TEnvironment{{"QSG_RHI_BACKEND", "opengl"}} << "opengl";
    // This variable decides only when it names OpenGL; another backend leaves the question open.
    QTest::newRow("rhi backend other") << TEnvironment{{"QSG_RHI_BACKEND", "vulkan"}} << "-";
    QTest::newRow("mesa software") << TEnvironment{{"LIBGL_ALWAYS_SOFTWARE", "1"}} << "software";
    // Being set is not enough: 0 and false mean that nothing was asked, rather than a request for
    // OpenGL.
    QTest::newRow("mesa software off") << TEnvironment{{"LIBGL_ALWAYS_SOFTWARE", "0"}} << "-";
    QTest::newRow("mesa software false") << TEnvironment{{"LIBGL_ALWAYS_SOFTWARE", "false"}} << "-";
    QTest::newRow("quick backend wins over mesa")
        << TEnvironment{{"QT_QUICK_BACKEND", "rhi"}, {"LIBGL_ALWAYS_SOFTWARE", "true"}} << "opengl";
}

void TestRendering::requested() {
    QFETCH(TEnvironment, environment);
    QFETCH(QString, path);
    // The lookup is passed in, so the map replaces the process environment and the machine's own
    // variables cannot disturb the rows. A name missing from the map gives an empty value.
    const auto result =
        RequestedRenderPath([&](const char* name) { return environment.value(name); });
    // An empty result means that nothing was asked, which differs from either path and is written
    // as a dash.
    const QString got = !result                              ? QStringLiteral("-")
                        : *result == TRenderPath::rpSoftware ? QStringLiteral("software")
                                                             : QStringLiteral("opengl");
    QCOMPARE(got, path);
}

void TestRendering::softwareRenderer_data() {
    QTest::addColumn<QByteArray>("renderer");
    QTest::addColumn<bool>("software");
    QTest::newRow("llvmpipe") << QByteArray("llvmpipe (LLVM 15.0.6, 256 bits)") << true;
    QTest::newRow("softpipe") << QByteArray("softpipe") << true;
    QTest::newRow("swrast") << QByteArray("Mesa X11 swrast") << true;
    QTest::newRow("old Mesa") << QByteArray("Software Rasterizer") << true;
    QTest::newRow("SwiftShader") << QByteArray("Google SwiftShader") << true;
    QTest::newRow("Windows fallback") << QByteArray("GDI Generic") << true;
    // No renderer name at all is treated as software.
    QTest::newRow("none") << QByteArray() << true;
    QTest::newRow("Intel") << QByteArray("Mesa Intel(R) UHD Graphics 620 (KBL GT2)") << false;
    // A hardware driver may mention LLVM too, so that word alone must not decide; compare the
    // llvmpipe row above.
    QTest::newRow("AMD") << QByteArray("AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49)")
                         << false;
    QTest::newRow("NVIDIA") << QByteArray("NVIDIA GeForce GTX 1060/PCIe/SSE2") << false;
    QTest::newRow("virgl") << QByteArray("virgl (Intel UHD Graphics)") << false;
}

void TestRendering::softwareRenderer() {
    QFETCH(QByteArray, renderer);
    QFETCH(bool, software);
    QCOMPARE(IsSoftwareRenderer(renderer), software);
}

void TestRendering::xServer_data() {
    QTest::addColumn<QList<QByteArray>>("extensions");
    QTest::addColumn<bool>("hardware");
    // GLX is in this list and the first row still expects false: the extension alone does not show
    // that hardware stands behind it.
    const QList<QByteArray> common{"BIG-REQUESTS", "GLX", "MIT-SHM", "RANDR", "XInputExtension"};
    QTest::newRow("virtual X server") << common << false;
    QTest::newRow("direct rendering 3") << (common + QList<QByteArray>{"DRI3", "Present"}) << true;
    QTest::newRow("direct rendering 2") << (common + QList<QByteArray>{"DRI2"}) << true;
    QTest::newRow("vendor GLX") << (common + QList<QByteArray>{"NV-GLX", "NV-CONTROL"}) << true;
    QTest::newRow("no GLX at all") << QList<QByteArray>{"BIG-REQUESTS"} << false;
    // Names are compared whole: DRI3X starts with DRI3 but must not match it.
    QTest::newRow("a look-alike name") << (common + QList<QByteArray>{"DRI3X"}) << false;
}

void TestRendering::xServer() {
    QFETCH(QList<QByteArray>, extensions);
    QFETCH(bool, hardware);
    QCOMPARE(XServerOffersHardwareGL(extensions), hardware);
}

void TestRendering::choiceBeforeTheFirstWindow_data() {
    QTest::addColumn<QByteArray>("asked");
    QTest::addColumn<QByteArray>("expected");
    // Software: the scene graph's software backend, and no OpenGL context made at all.
    QTest::newRow("software") << QByteArray("software")
                              << QByteArray("software backend=software context=not-made");
    // OpenGL: the default backend over OpenGL, with the shared context the web engine makes
    // (whether it could be made depends on the machine).
    QTest::newRow("opengl") << QByteArray("opengl")
                            << QByteArray("opengl backend=default api=opengl");
}

// A fresh process makes the choice and the application object as the program does; it reports
// the path, Qt Quick's graphics API and what stands in for the shared OpenGL context.
void TestRendering::choiceBeforeTheFirstWindow() {
    QFETCH(QByteArray, asked);
    QFETCH(QByteArray, expected);
    // This process already has its application object, so the step that belongs before it could no
    // longer be tried here.
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The program's own variable takes precedence, so an inherited QT_QUICK_BACKEND does not
    // change the path.
    environment.insert(QStringLiteral("VOSTREL_RENDERING"), QString::fromLatin1(asked));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    // Runs this same executable again; the argument sends its main to Choose instead of the tests.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--choose")});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 0);
    // Only the beginning is compared, as the printed line also ends in a line break. The expected
    // text is shown on failure.
    QVERIFY2(child.readAllStandardOutput().startsWith(expected), expected.constData());
}

// The order matters: the first step runs before the application object exists, the second right
// after, and the results are read only then.
static int Choose(int argc, char** argv) {
    TRenderingChoice choice;
    choice.BeforeApplication();
    QGuiApplication app(argc, argv);
    choice.AfterApplication();
    const bool software = choice.Path() == TRenderPath::rpSoftware;
    const QString backend = QQuickWindow::sceneGraphBackend();
    // Three outcomes are told apart: no shared context object, an object with a usable context,
    // and an object whose context was never created. The software path expects the last.
    QOpenGLContext* shared = QOpenGLContext::globalShareContext();
    if (software) {
        std::printf("software backend=%s context=%s\n", qPrintable(backend),
                    !shared             ? "none"
                    : shared->isValid() ? "made"
                                        : "not-made");
    } else {
        std::printf(
            "opengl backend=%s api=%s\n", backend.isEmpty() ? "default" : qPrintable(backend),
            QQuickWindow::graphicsApi() == QSGRendererInterface::OpenGL ? "opengl" : "other");
    }
    return 0;
}

int main(int argc, char** argv) {
    // Tested before any application object is made, since Choose creates its own. It gets an
    // argument count of 1, so Qt does not see the switch.
    if (argc > 1 && std::strcmp(argv[1], "--choose") == 0)
        return Choose(1, argv);
    QGuiApplication app(argc, argv);
    TestRendering test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_rendering.moc"
