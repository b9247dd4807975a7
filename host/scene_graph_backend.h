#pragma once
// Which Qt Quick scene graph backend the main window uses, chosen before the window exists.
//
// Without a graphics processor, OpenGL is Mesa's CPU rasteriser (llvmpipe): every frame is drawn
// in full by the CPU, and loading the rasteriser and its compiler costs time and memory at
// start-up. Measured here (bench/startup, bench/scroll, README "Benchmarks"), Qt Quick's software
// adaptation starts faster, uses less than half the memory and scrolls at least as smoothly, so
// it is the default wherever there is no hardware OpenGL. Where a graphics device exists, a probe
// context tells whether its OpenGL is hardware; only a software rasteriser makes us choose the
// software adaptation there too.
//
// What the user sets always wins: QT_QUICK_BACKEND (or Qt's older QMLSCENE_DEVICE) names the
// backend ("software", or "rhi" for the GPU path), and QSG_RHI_BACKEND asks for a GPU API;
// LIBGL_ALWAYS_SOFTWARE=1 says OpenGL is the CPU's.

#include <QByteArray>
#include <QString>
#include <functional>

namespace zilo::host {

enum class SceneGraphBackend {
    UserChoice,  // left to Qt: the user's environment names the backend
    Software,    // Qt Quick's software adaptation
    Gpu,         // Qt's default: the RHI on the platform's graphics API (OpenGL here)
};

struct GraphicsFacts {
    QByteArray quickBackend;       // QT_QUICK_BACKEND, else QMLSCENE_DEVICE
    QByteArray rhiBackend;         // QSG_RHI_BACKEND
    QByteArray libglAlwaysSoftware;  // LIBGL_ALWAYS_SOFTWARE
    bool graphicsDevice = false;   // a GPU render node exists (/dev/dri/renderD*)
};

struct BackendChoice {
    SceneGraphBackend backend = SceneGraphBackend::UserChoice;
    // Why, in a few words (printed with ZILO_REPORT_STARTUP).
    QString reason;
};

// The facts of this process's environment and machine.
GraphicsFacts currentGraphicsFacts();

// Whether an OpenGL renderer string names a CPU rasteriser (llvmpipe, softpipe, swrast, ...).
bool isSoftwareRenderer(const QByteArray& renderer);

// The choice for these facts. probeRenderer is called only where a graphics device exists and
// nothing in the environment decided: it returns the OpenGL renderer string of a probe context
// (empty when no context can be made).
BackendChoice chooseSceneGraphBackend(const GraphicsFacts& facts,
                                      const std::function<QByteArray()>& probeRenderer);

// The renderer string of a throw-away OpenGL context (empty when none can be made). Needs the
// QGuiApplication.
QByteArray probeOpenGLRenderer();

// Chooses for this process and applies the choice to the windows made afterwards. Call after the
// QGuiApplication exists and before the first Qt Quick window.
BackendChoice applySceneGraphBackend();

}  // namespace zilo::host
