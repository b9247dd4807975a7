/*
 * Gathers facts from the environment and the machine, derives a backend with a reason from them,
 * and applies it. The decision itself takes its facts and its probe as parameters, so it can run
 * without a display or a GPU. applySceneGraphBackend joins the parts and hands over the OpenGL
 * probe as a function, so no context is made when an earlier fact already settles the matter.
 */
#include "scene_graph_backend.h"

#include <QDir>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>

using namespace Qt::StringLiterals;

namespace zilo::host {

namespace {

// Any text but an empty one, "0", "false" or "no" counts as set: " No " is false, "off" is true.
bool truthy(const QByteArray& value) {
    const QByteArray v = value.trimmed().toLower();
    return !v.isEmpty() && v != "0" && v != "false" && v != "no";
}

}  // namespace

GraphicsFacts currentGraphicsFacts() {
    GraphicsFacts facts;
    facts.quickBackend = qgetenv("QT_QUICK_BACKEND");
    if (facts.quickBackend.isEmpty()) facts.quickBackend = qgetenv("QMLSCENE_DEVICE");
    facts.rhiBackend = qgetenv("QSG_RHI_BACKEND");
    facts.libglAlwaysSoftware = qgetenv("LIBGL_ALWAYS_SOFTWARE");
#if defined(Q_OS_LINUX)
    // A render node is how a GPU (with or without a display) offers itself to Mesa and the
    // vendors' drivers; without one, OpenGL can only be drawn by the CPU.
    facts.graphicsDevice =
        !QDir(u"/dev/dri"_s).entryList({u"renderD*"_s}, QDir::System | QDir::Files).isEmpty();
#else
    // Elsewhere a device is assumed, which leaves the decision to the probe.
    facts.graphicsDevice = true;
#endif
    return facts;
}

bool isSoftwareRenderer(const QByteArray& renderer) {
    const QByteArray r = renderer.toLower();
    // The names must be lower case, as they are sought in the lowered string; a part is enough, so
    // "llvmpipe (LLVM 15, 256 bits)" matches.
    for (const char* cpu : {"llvmpipe", "softpipe", "swrast", "software rasterizer", "lavapipe"}) {
        if (r.contains(cpu)) return true;
    }
    return false;
}

// The first test that applies decides, so the order is the precedence: a named backend beats a GPU
// API, and both beat LIBGL_ALWAYS_SOFTWARE.
BackendChoice chooseSceneGraphBackend(const GraphicsFacts& facts,
                                      const std::function<QByteArray()>& probeRenderer) {
    if (!facts.quickBackend.isEmpty()) {
        return {SceneGraphBackend::UserChoice, u"QT_QUICK_BACKEND=%1"_s.arg(QString::fromLocal8Bit(facts.quickBackend))};
    }
    if (!facts.rhiBackend.isEmpty()) {
        return {SceneGraphBackend::Gpu, u"QSG_RHI_BACKEND=%1"_s.arg(QString::fromLocal8Bit(facts.rhiBackend))};
    }
    if (truthy(facts.libglAlwaysSoftware)) return {SceneGraphBackend::Software, u"LIBGL_ALWAYS_SOFTWARE"_s};
    if (!facts.graphicsDevice) return {SceneGraphBackend::Software, u"no graphics device"_s};
    const QByteArray renderer = probeRenderer ? probeRenderer() : QByteArray();
    // Must come before the name test: an empty string names no rasteriser and would otherwise end
    // up as hardware OpenGL.
    if (renderer.isEmpty()) return {SceneGraphBackend::Software, u"no OpenGL context"_s};
    if (isSoftwareRenderer(renderer)) {
        return {SceneGraphBackend::Software, u"OpenGL is a CPU rasteriser (%1)"_s.arg(QString::fromUtf8(renderer))};
    }
    return {SceneGraphBackend::Gpu, u"hardware OpenGL (%1)"_s.arg(QString::fromUtf8(renderer))};
}

QByteArray probeOpenGLRenderer() {
    QOpenGLContext context;
    if (!context.create()) return {};
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface)) return {};
    const auto* renderer = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    // Copies the text while the context is current, since the pointer belongs to OpenGL; a null
    // one becomes an empty name.
    QByteArray name(renderer ? renderer : "");
    context.doneCurrent();
    return name;
}

BackendChoice applySceneGraphBackend() {
    const BackendChoice choice = chooseSceneGraphBackend(currentGraphicsFacts(), &probeOpenGLRenderer);
    // The other two choices change nothing here, so Qt follows its own defaults and the
    // environment.
    if (choice.backend == SceneGraphBackend::Software) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
    return choice;
}

}  // namespace zilo::host
