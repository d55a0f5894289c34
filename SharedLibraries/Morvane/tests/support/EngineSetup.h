#ifndef MORVANE_TESTS_ENGINESETUP_H
#define MORVANE_TESTS_ENGINESETUP_H

// A manager set up from a synthetic camera the way the callers do it, and tile rendering over several
// renderers on their own threads.

#include "Manager.h"
#include "Renderer.h"
#include "SyntheticCamera.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace tavu_morvane::synthetic
{

struct PlaneSetSpec
{
    int width;
    int height;
    bool useCache;
};

class EngineSetup
{
public:
    // Init, the plane sets, ResetStatus: ready to render. Returns the first failing code.
    error_t Init(CameraSpec const& camera, MosaicSpec const& mosaicSpec,
                 std::vector<PlaneSetSpec> const& sets)
    {
        cam = camera;
        spec = mosaicSpec;
        spec.layout = camera.layout;
        spec.black = camera.black;
        error_t code = MakeMosaic(spec, mosaic);
        if (code != ErrorNone)
            return code;
        records = MakeCameraRecords(camera, spec.width, spec.height);
        user = UserSettings(camera);
        code = manager.Init(&mosaic, int(records.list.size()), records.list.data(), &user);
        for (size_t i = 0; i < sets.size() && code == ErrorNone; ++i)
            code = manager.AddNewPlaneSet(sets[i].width, sets[i].height, 256, sets[i].useCache, int(i));
        if (code == ErrorNone)
            manager.ResetStatus();
        return code;
    }

    CameraSpec cam;
    MosaicSpec spec;
    Plane mosaic;
    CameraRecords records;
    Adjuster user;
    Manager manager;
};

// Renders every tile of conf._planeSet with n renderers, each on its own thread, tiles handed out by an
// atomic counter. Returns the first error a Run reported.
inline error_t RenderAll(Manager& manager, int n, RendererConf const& conf)
{
    std::vector<std::unique_ptr<Renderer>> renderers;
    for (int i = 0; i < n; ++i)
    {
        renderers.push_back(std::make_unique<Renderer>());
        const error_t code = renderers.back()->Init(256);
        if (code != ErrorNone)
            return code;
        renderers.back()->SetManager(&manager);
    }
    const int tiles = manager.NumTiles(conf._planeSet);
    std::atomic<int> next{0};
    std::atomic<int> failure{ErrorNone};
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
        threads.emplace_back(
            [&, i]
            {
                const bool cancel = false;
                for (int tile = next++; tile < tiles; tile = next++)
                {
                    const error_t code = renderers[i]->Run(tile, conf, cancel);
                    if (code != ErrorNone)
                        failure = code;
                }
            });
    for (std::thread& t : threads)
        t.join();
    return error_t(failure.load());
}

// FNV-1a over the image area of the three final planes of a set.
inline uint64_t FinalChecksum(Manager const& manager, int planeSet)
{
    uint64_t h = 1469598103934665603ull;
    for (plane_tag tag : {PlaneFinalR, PlaneFinalG, PlaneFinalB})
    {
        Plane const* p = manager.GetPlane(tag, planeSet);
        if (p == nullptr)
            continue;
        for (int y = 0; y < p->Height(); ++y)
        {
            short const* row = p->GetAddress(0, y);
            for (int x = 0; x < p->Width(); ++x)
            {
                h ^= uint16_t(row[x]);
                h *= 1099511628211ull;
            }
        }
    }
    return h;
}

} // namespace tavu_morvane::synthetic

#endif
