// A pointer move to its control's handler through the window's responder manager, in a ten-level tree
// of panels on an offscreen application: from Qt's event at the deepest peer (translation, the climb to
// the root's manager, the hit test, the conversion, the delivery), with and without a capture, and the
// manager's own dispatch alone. Run pinned (taskset -c 0) with --benchmark_repetitions and report the
// median and the minimum with the load average.

// The framework's headers go first: Qt's keyword macros would break them.
#include "GfApplication.h"
#include "GfNSResponderManager.h"
#include "GfPanel.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "plat/Application.h"
#include "plat/MainThreadQueue.h"
#include "plat/Window.h"

namespace
{

constexpr int kLevels = 10;
constexpr int kSiblings = 3; // beside the one on the path, searched first at every level

// A panel that counts the moves reaching it.
class Node : public GfPanel
{
public:
    long moves = 0;

    QWidget* widget() const { return static_cast<QWidget*>(nativeView()->NativeHandle()); }
    XpSharedPtr<Node> add(const XpRectTemplate<long>& rect)
    {
        XpSharedPtr<Node> child = GfNew<Node>();
        child->setFullRect(rect);
        addChild(child);
        validateLayout();
        return child;
    }

protected:
    void OnMouseMove(GfMouseMessage* message) override
    {
        ++moves;
        message->m_handled = true;
    }
};

struct Tree
{
    std::unique_ptr<plat::Window> window;
    GfBaseUIBase nativeParent;
    XpSharedPtr<Node> root;
    std::unique_ptr<GfNSResponderManager> manager;
    Node* leaf = nullptr;

    Tree()
    {
        const long size = 800;
        window = plat::Window::Create({100, 100, size, size}, "mouse");
        nativeParent.m_pObject = window.get();
        nativeParent.m_pView = &window->ContentView();
        root = GfNew<Node>();
        root->setFullRect(XpRectTemplate<long>(0, 0, size, size));
        root->setMargins(XpRectTemplate<long>(2, 2, 2, 2));
        root->setInitNativeParent(&nativeParent);
        manager = std::make_unique<GfNSResponderManager>(root);
        root->forceNativeCreate();
        root->getHandle()->attachNativeChainManager(manager.get());
        window->Show();
        root->validateLayout();
        // Each level: small siblings along the top edge, then the next level below them.
        Node* parent = root.get();
        long extent = size;
        for (int level = 1; level < kLevels; ++level)
        {
            for (int i = 0; i < kSiblings; ++i)
            {
                parent->add(XpRectTemplate<long>(4 + 12 * i, 4, 14 + 12 * i, 14));
            }
            extent -= 30;
            parent = parent->add(XpRectTemplate<long>(4, 20, extent, extent)).get();
        }
        leaf = parent;
        plat::Application::ProcessEvents();
    }
    ~Tree()
    {
        manager.reset();
        root->forceNativeDestroy();
        root.reset();
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

Tree* g_tree = nullptr;

double minimum(const std::vector<double>& values)
{
    return *std::min_element(values.begin(), values.end());
}

void sendMove(QWidget* widget, QPoint at, Qt::MouseButtons buttons)
{
    QMouseEvent event(QEvent::MouseMove, QPointF(at), QPointF(widget->mapToGlobal(at)), Qt::NoButton, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// A hover move: the manager finds the leaf by position, ten levels down.
void BM_MoveToHandlerThroughTheManager(benchmark::State& state)
{
    Node* leaf = g_tree->leaf;
    QWidget* widget = leaf->widget();
    const long before = leaf->moves;
    for (auto _ : state)
    {
        sendMove(widget, QPoint(50, 50), Qt::NoButton);
    }
    if (leaf->moves - before != static_cast<long>(state.iterations()))
    {
        state.SkipWithError("a move missed the leaf");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MoveToHandlerThroughTheManager)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", minimum);

// A drag: the leaf holds the capture, so no hit test.
void BM_DragToTheCapturingHandler(benchmark::State& state)
{
    Node* leaf = g_tree->leaf;
    QWidget* widget = leaf->widget();
    g_tree->manager->setCapture(XpWeakPtr<GfView>(GfObject::getSharedPtr(leaf)));
    const long before = leaf->moves;
    for (auto _ : state)
    {
        sendMove(widget, QPoint(-20, 50), Qt::LeftButton);
    }
    g_tree->manager->killCapture(XpWeakPtr<GfView>(GfObject::getSharedPtr(leaf)));
    if (leaf->moves - before != static_cast<long>(state.iterations()))
    {
        state.SkipWithError("a drag missed the capturing leaf");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DragToTheCapturingHandler)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", minimum);

// The manager's part alone: the lock, the hit test, the conversion and the delivery.
void BM_DispatchMouseMoveOnly(benchmark::State& state)
{
    Node* leaf = g_tree->leaf;
    plat::MouseEvent event;
    event.kind = plat::MouseKind::move;
    const QPoint global = leaf->widget()->mapToGlobal(QPoint(50, 50));
    event.screenPoint = {global.x(), global.y()};
    const long before = leaf->moves;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(g_tree->manager->dispatchMouseMove(event, false));
    }
    if (leaf->moves - before != static_cast<long>(state.iterations()))
    {
        state.SkipWithError("a move missed the leaf");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DispatchMouseMoveOnly)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", minimum);

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
    {
        return 1;
    }
    plat::Application::Ensure();
    plat::MainThreadQueue::Instance().SetMainThread();
    GfInitialize();
    {
        Tree tree;
        g_tree = &tree;
        benchmark::RunSpecifiedBenchmarks();
        g_tree = nullptr;
    }
    GfUninitialize();
    benchmark::Shutdown();
    return 0;
}
