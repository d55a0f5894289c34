/*
 * Develops the tiles of one plane set that meet a requested region and hands the finished planes
 * to the caller. Start turns exceptions into an error code around StartImpl, which selects tiles,
 * waits for its turn on the context, primes the manager with the settings, then draws with an
 * engine taken from a pool or built for the run. Stop may come from another thread; it and the run
 * share the _stop flag and, under _waitLock, the context being waited on. The tone parameters used
 * in priming come from the camera's record and the user's settings.
 */
#include "DevRenderer.h"

#include "EngineCall.h"
#include "KxfContext.h"

#include "Adjuster.h"
#include "Manager.h"
#include "Parameter.h"
#include "Renderer.h"

#include "XpThread.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

using namespace tavu_morvane;

namespace tavu_ostrel_utility
{

namespace
{

constexpr int kEngineTileSize = 256;

std::unique_ptr<tavu_morvane::Renderer> MakeEngine(error& code)
{
    std::unique_ptr<tavu_morvane::Renderer> engine;
    // Construction sits inside the guarded call together with Init, so running out of memory and a
    // failing Init both end up in code. A half-initialised engine is dropped, hence a non-null
    // result is ready for use.
    code = error(EngineCall(
        [&]
        {
            engine.reset(new tavu_morvane::Renderer);
            return engine->Init(kEngineTileSize);
        }));
    if (code != ErrorNone)
        engine.reset();
    return engine;
}

} // namespace

EnginePool::EnginePool() = default;

EnginePool::~EnginePool() = default;

// Reuses the engine given back last. The lock covers only the list; a new engine is built outside
// it, so one thread's initialisation does not hold up others taking or giving.
std::unique_ptr<tavu_morvane::Renderer> EnginePool::Take(error& code)
{
    {
        std::lock_guard<std::mutex> lock(_lock);
        if (!_idle.empty())
        {
            std::unique_ptr<tavu_morvane::Renderer> engine = std::move(_idle.back());
            _idle.pop_back();
            code = ErrorNone;
            return engine;
        }
    }
    return MakeEngine(code);
}

void EnginePool::Give(std::unique_ptr<tavu_morvane::Renderer> engine)
{
    // A null engine is never listed, which lets Take hand out an entry without testing it.
    if (!engine)
        return;
    std::lock_guard<std::mutex> lock(_lock);
    _idle.push_back(std::move(engine));
}

Renderer::Renderer() : _stop(0), _treParameter(), _runError(0)
{
}

Renderer::~Renderer() = default;

void Renderer::Stop()
{
    // The flag is set before the wake-up, so a woken run already sees it. StartImpl clears
    // _waitingOn under the same lock, so the pointer is used only around its wait.
    _stop.store(1);
    // A run waiting for its turn on the context leaves at once instead of priming first.
    std::lock_guard<std::mutex> lock(_waitLock);
    if (_waitingOn != nullptr)
        _waitingOn->WakeTileRuns();
}

int32_t Renderer::StopError()
{
    // A stop outranks a run error: after Stop the answer is 1 even when a tile failed earlier.
    const int32_t stop = _stop.load();
    return stop != 0 ? stop : _runError.load();
}

void Renderer::Start(Parameter* request)
{
    if (request == nullptr || request->adjuster == nullptr || request->context == nullptr)
        return;
    XpTempFpuRcReset rounding;
    // Out of memory before the tiles (the tile list, the settings copy) is an engine failure too.
    try
    {
        StartImpl(request);
    }
    catch (std::bad_alloc const&)
    {
        _runError.store(ErrorMemory);
    }
    catch (...)
    {
        _runError.store(ErrorInit);
    }
}

void Renderer::StartImpl(Parameter* request)
{
    KXF* context = request->context;
    XpSharedPtr<Manager> manager = context->GetOstrelManager();
    if (!manager)
    {
        _runError.store(ErrorInit);
        return;
    }
    // Clears the error of an earlier run. The stop flag is not cleared here, so a stop given
    // before Start keeps tiles from being drawn.
    _runError.store(0);
    const int set = request->planeSet;

    // Bounds are inclusive, so a tile meets the region when the ranges share a single column or row.
    std::vector<int> tiles;
    const int numTiles = manager->NumTiles(set);
    for (int i = 0; i < numTiles; ++i)
    {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        manager->Bounds(i, &x0, &y0, &x1, &y1, set);
        if (std::max(x0, request->left) <= std::min(x1, request->right) &&
            std::max(y0, request->top) <= std::min(y1, request->bottom))
            tiles.push_back(i);
    }

    RendererConf conf;
    conf._planeSet = set;
    conf._sharpness = set == 0 ? 1 : 0;
    conf._aggressive = request->vectorSwitch ? 1 : 0;

    // Works on a copy, so replacing an invalid colour mode with the as-shot one does not change
    // the caller's settings. The replaced mode also selects the camera record for the tone
    // parameters.
    Adjuster copy(*request->adjuster);
    if (!context->IsValidColorMode(copy.userSelectColorMode))
        copy.userSelectColorMode = context->GetColorModeAsShot();

    {
        std::lock_guard<std::mutex> lock(_waitLock);
        _waitingOn = context;
    }
    // In the priming step the order matters: the manager takes the settings and applies them
    // before the tone parameters are worked out and applied, and the context is marked primed
    // last, once all of it is done.
    error result = context->BeginTileRun(
        copy,
        [&]() -> error
        {
            manager->Refer(copy);
            manager->Apply();
            CalcTreParameters(&_treParameter, context, copy);
            manager->ApplyTRE(_treParameter);
            context->SetPrimed(true);
            return ErrorNone;
        },
        [this] { return _stop.load() != 0; });
    {
        std::lock_guard<std::mutex> lock(_waitLock);
        _waitingOn = nullptr;
    }
    if (result != ErrorNone)
    {
        // A run that ended because of Stop records no error of its own.
        if (_stop.load() == 0)
            _runError.store(result);
        return;
    }
    // Pairs EndTileRun with the successful BeginTileRun on every way out, exceptions included. It
    // is declared before the engine, so an engine still held here is destroyed before the run
    // ends.
    struct RunHold
    {
        KXF* context;
        ~RunHold() { context->EndTileRun(); }
    } hold{context};

    std::unique_ptr<tavu_morvane::Renderer> engine =
        request->engines != nullptr ? request->engines->Take(result) : MakeEngine(result);
    if (result == ErrorNone)
        result = error(EngineCall(
            [&]
            {
                engine->SetManager(manager.get());
                return ErrorNone;
            }));
    if (result != ErrorNone)
        _runError.store(result);

    for (size_t i = 0; result == ErrorNone && i < tiles.size(); ++i)
    {
        // The flag is looked at between tiles only, so a tile already started is finished first.
        if (_stop.load() != 0)
            break;
        result = error(EngineCall([&] { return context->RenderTile(*engine, conf, tiles[i]); }));
        if (result != ErrorNone)
            _runError.store(result);
        if (_stop.load() != 0)
            break;
    }

    // An engine whose tile failed part-way is not used again.
    if (request->engines != nullptr && result == ErrorNone)
        request->engines->Give(std::move(engine));

    // Planes are delivered only after a complete run with at least one tile, and while the run is
    // still held on the context.
    if (!tiles.empty() && _stop.load() == 0 && result == ErrorNone)
    {
        request->outputR = manager->GetPlane(PlaneFinalR, set);
        request->outputG = manager->GetPlane(PlaneFinalG, set);
        request->outputB = manager->GetPlane(PlaneFinalB, set);
        if (request->deliver)
            request->deliver(*request);
    }
}

void Renderer::CalcTreParameters(TREParameter* out, KXF* context, Adjuster& adjuster)
{
    if (context == nullptr)
        return;
    XpSharedPtr<Manager> manager = context->GetOstrelManager();
    CalcTreParametersImpl(out, manager.get(), context->ModelID(), adjuster);
}

void Renderer::CalcTreParametersImpl(TREParameter* out, Manager* manager, model_id, Adjuster& adjuster)
{
    // Mode 1 takes everything from the camera record, mode 2 mixes the user's settings with it,
    // and other modes leave out unchanged.
    if (out == nullptr || manager == nullptr)
        return;
    tavu_morvane::Parameter const* p = manager->ParameterForColorMode(adjuster.userSelectColorMode);
    // Without the mode's camera record there is nothing to take: the defaults stay.
    if (p == nullptr)
        return;
    const int mode = adjuster.userTREMode;
    const int shadow = adjuster.userTREShadow;
    const int hilite = adjuster.userTREHilite;
    const int detail = adjuster.userTREShadowDetail;

    if (mode == 1)
    {
        if (p->wdrModeAuto == 1)
        {
            out->GContrast = 1.0;
            out->DetailGain = 0.0;
            out->KeyControl = 0.0;
            out->KneeInput = p->wdrStcSTDKInput;
            out->KneeOutput = p->wdrStcSTDKOutput;
            out->SatInput = p->wdrStcSTDSatInput;
            out->BlAdjLevel = 0;
            out->BlAdjCorr = 1.0;
            out->YinClamp = 0;
        }
        else
        {
            // Gains in 1/1024, the black correction in 1/128.
            out->GContrast = p->wdrTcGc / 1024.0;
            out->DetailGain = p->wdrDg / 1024.0;
            out->KeyControl = p->wdrTcInitBr / 1024.0;
            out->KneeInput = p->wdrStcKInput;
            out->KneeOutput = p->wdrStcKOutput;
            out->SatInput = p->wdrStcSatInput;
            out->BlAdjLevel = p->wdrCpBc1;
            out->BlAdjCorr = p->wdrCpBc1Lv / 128.0;
            // Divides by eight and drops the fraction: 100 gives 12.5, stored as 12.
            out->YinClamp = int16_t(int(p->wdrCpBc2 * 0.125));
        }
        out->GainLimit = p->wdrCpMaxGainAuto / 64.0;
        out->HContrast = 1.0;
        return;
    }
    if (mode != 2)
        return;

    // Two slopes meeting at zero: detail 0 gives -2.0, 50 gives 0.0 and 100 gives 1.4.
    const double base = detail > 50 ? (detail - 50) * 0.028 : detail * 0.04 - 2.0;
    if (p->wdrTcGc == 0x7FFF)
    {
        out->GContrast = (100 - shadow) * 0.01;
        out->DetailGain = base;
        out->KeyControl = 0.0;
        out->KneeInput = 2048;
        out->KneeOutput = 2048;
        out->SatInput = 4096;
        out->BlAdjLevel = 3;
        // Keeps the single-precision value, which differs slightly from the double 0.9.
        out->BlAdjCorr = double(0.9f);
        out->YinClamp = 0;
        out->GainLimit = 0.0;
    }
    else
    {
        // Control points of the seven-entry tables: shadow 0, 10, 30, 50, 70, 90, 100.
        int k = 0, s0 = 0, len = 10;
        // Shadow 40 gives k 2, s0 30 and u 0.5, halfway between entries 2 and 3. A value on a
        // boundary, such as 30, takes the lower segment with u 1 and so lands exactly on entry 2.
        if (shadow <= 10)
            k = 0, s0 = 0, len = 10;
        else if (shadow <= 30)
            k = 1, s0 = 10, len = 20;
        else if (shadow <= 50)
            k = 2, s0 = 30, len = 20;
        else if (shadow <= 70)
            k = 3, s0 = 50, len = 20;
        else if (shadow <= 90)
            k = 4, s0 = 70, len = 20;
        else
            k = 5, s0 = 90, len = 10;
        const double u = double(shadow - s0) / len;
        auto lerp = [&](auto const* table) { return table[k] + (double(table[k + 1]) - table[k]) * u; };
        out->GContrast = lerp(p->wdrGcMap) / 1024.0;
        out->KeyControl = lerp(p->wdrBrMap) / 1024.0;
        out->KneeInput = int(lerp(p->wdrGammaMap));
        // wdrGammaMap holds three seven-entry tables in a row: knee input, knee output from 7 and
        // saturation input from 14.
        out->KneeOutput = int(lerp(p->wdrGammaMap + 7));
        out->SatInput = int(lerp(p->wdrGammaMap + 14));
        out->BlAdjLevel = int(lerp(p->wdrBc1Map));
        out->BlAdjCorr = lerp(p->wdrBc1LvMap) / 128.0;
        out->YinClamp = int16_t(int(lerp(p->wdrBc2Map) * 0.125));
        out->DetailGain = base + lerp(p->wdrDgMap) / 1024.0;
        out->GainLimit = p->wdrCpMaxGain / 64.0;
    }
    // Falls from 2.5 at hilite 0 through 1.0 at 50 to 0.01 at 100; both branches agree at 50.
    out->HContrast = hilite <= 50 ? 2.5 - 0.03 * hilite : 1.0 - 0.0198 * (hilite - 50);
}

} // namespace tavu_ostrel_utility
