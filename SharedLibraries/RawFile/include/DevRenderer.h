#ifndef RAWFILE_DEVRENDERER_H
#define RAWFILE_DEVRENDERER_H

#include "MorvaneTypes.h"
#include "TREParameter.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tavu_morvane
{
class Adjuster;
class Manager;
class Plane;
class Renderer;
} // namespace tavu_morvane

namespace tavu_ostrel_utility
{

class KXF;

// Engine renderers kept between the runs of one caller, such as the tiles of one conversion. An engine's
// tile buffers are megabytes allocated whole: a fresh engine per run had the system clear fresh pages for
// each tile. Safe to share between threads.
class EnginePool
{
public:
    EnginePool();
    ~EnginePool();
    EnginePool(EnginePool const&) = delete;
    EnginePool& operator=(EnginePool const&) = delete;

    // An idle engine, else a new one; null with the engine's code when none can be made.
    std::unique_ptr<tavu_morvane::Renderer> Take(tavu_morvane::error& code);
    void Give(std::unique_ptr<tavu_morvane::Renderer> engine);

private:
    std::mutex _lock;
    std::vector<std::unique_ptr<tavu_morvane::Renderer>> _idle;
};

// One render request: the region is inclusive, in pixels of the plane set.
struct Parameter
{
    tavu_morvane::Adjuster* adjuster = nullptr;
    KXF* context = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t planeSet = 0; // 0 full size, 1 the 1/8 set, 2 the 1/16 set
    bool vectorSwitch = false;
    bool oldEngine = false;
    tavu_morvane::Plane* outputR = nullptr;
    tavu_morvane::Plane* outputG = nullptr;
    tavu_morvane::Plane* outputB = nullptr;
    // Optional: called once the output planes are set, while no run with other settings can change
    // them (so it must not wait for a renderer of other settings on the same context). Without it the
    // planes are the shared manager's and another renderer may re-render them.
    std::function<void(Parameter const&)> deliver;
    // Optional: where the run takes its engine from and gives it back; without it a new one is made.
    EnginePool* engines = nullptr;
};

// Develops one region of a context for one set of settings. Start primes the context's shared manager
// when it holds other settings, then renders the tiles meeting the region; the output planes are set
// only when every such tile rendered and no stop came.
class Renderer
{
public:
    Renderer();
    virtual ~Renderer();
    Renderer(Renderer const&) = delete;
    Renderer& operator=(Renderer const&) = delete;

    virtual void Start(Parameter* request);
    virtual void Stop();
    // Nonzero after a stop, or after a run that failed (then the engine's code).
    virtual int32_t StopError();

    // The engine's code of the last failed run, 0 otherwise.
    int32_t RunError() const { return _runError.load(); }

    static void CalcTreParameters(tavu_morvane::TREParameter* out, KXF* context,
                                  tavu_morvane::Adjuster& adjuster);
    static void CalcTreParametersImpl(tavu_morvane::TREParameter* out, tavu_morvane::Manager* manager,
                                      tavu_morvane::model_id model, tavu_morvane::Adjuster& adjuster);

private:
    void StartImpl(Parameter* request);

    std::atomic<int32_t> _stop;
    tavu_morvane::TREParameter _treParameter;
    std::atomic<int32_t> _runError;
    // The context whose turn a run is waiting for, so that Stop can wake it.
    std::mutex _waitLock;
    KXF* _waitingOn = nullptr;
};

} // namespace tavu_ostrel_utility

#endif
