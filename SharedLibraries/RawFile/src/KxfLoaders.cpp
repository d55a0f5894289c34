#include "KxfContext.h"

#include "EngineCall.h"

#include "ColorSpace.h"
#include "DevRenderer.h"
#include "Manager.h"
#include "Parser.h"
#include "Plane.h"
#include "Renderer.h"
#include "TREParameter.h"
#include "XpShadingCorrection.h"
#include "XpToneCurve.h"

#include "XpErrors.h"
#include "XpImageErrors.h"
#include "XpImageIo.h"
#include "XpPixmapTools.h"
#include "XpThread.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>

using namespace tavu_morvane;

namespace tavu_ostrel_utility
{

namespace
{

constexpr int kWorkers = 4;
constexpr int kEngineTileSize = 256;
constexpr long kFastThumbnailBoxWidth = 640;
constexpr long kFastThumbnailBoxHeight = 480;
// A screennail wider than this (as a float ratio) is filled by width and cropped in height.
constexpr double kWideScreennailRatio = 1.7000000476837158;

struct PlaneTriple
{
    Plane* r = nullptr;
    Plane* g = nullptr;
    Plane* b = nullptr;
};

// A started tile run of the context, ended once.
class TileRunHold
{
public:
    explicit TileRunHold(KXF& context) : _context(&context) {}
    ~TileRunHold() { End(); }
    TileRunHold(TileRunHold const&) = delete;
    TileRunHold& operator=(TileRunHold const&) = delete;

    void End()
    {
        if (_context != nullptr)
            _context->EndTileRun();
        _context = nullptr;
    }

private:
    KXF* _context;
};

// Renders every tile of the plane set on four workers, within a tile run of the context. 0, or the first
// failure: an engine code, or 0x8607 when the progress callback cancelled.
long RenderAllTiles(KXF& context, RendererConf const& conf, XpImageIoProgressCallback* progress)
{
    Manager* manager = context.GetOstrelManager().get();
    const int tiles = manager->NumTiles(conf._planeSet);
    std::unique_ptr<tavu_morvane::Renderer> renderers[kWorkers];
    for (auto& renderer : renderers)
    {
        const long result = EngineCall(
            [&]
            {
                renderer.reset(new tavu_morvane::Renderer);
                const error code = renderer->Init(kEngineTileSize);
                if (code == ErrorNone)
                    renderer->SetManager(manager);
                return code;
            });
        if (result != 0)
            return result;
    }

    std::atomic<int32_t> finished{0};
    std::atomic<int32_t> firstError{0};
    KxfRenderingJob jobs[kWorkers];
    for (int i = 0; i < kWorkers; ++i)
    {
        jobs[i].firstTile = i;
        jobs[i].tileCount = tiles;
        jobs[i].finishedCounter = progress ? &finished : nullptr;
        jobs[i].progress = progress;
        jobs[i].renderer = renderers[i].get();
        jobs[i].conf = &conf;
        jobs[i].firstError = &firstError;
        jobs[i].context = &context;
        jobs[i].thread = XpThreadAllocAndBegin(&KXF::tnRenderingThreadProc, &jobs[i]);
        // Without a thread of its own the worker's tiles are rendered here, never skipped.
        if (jobs[i].thread == nullptr)
            KXF::tnRenderingThreadProc(&jobs[i]);
    }
    for (KxfRenderingJob& job : jobs)
        if (job.thread != nullptr)
            XpThreadJoinAndFree(job.thread);
    return firstError.load();
}

// Develops a copy of the settings, applies curves and shading into temporaries and converts them into a
// new pixmap of the plane set's size. The manager is primed and its final planes are read within one tile
// run of the context, so renderers and loaders with other settings wait instead of re-priming it midway.
// Null with the error on any failure.
template <class Pixmap, class Sample>
Pixmap* Develop(KXF& context, Adjuster const* adjuster, RendererConf const& conf,
                the_curve::ToneCurve const* curves, XpShadingCorrection& shading, long& error,
                XpImageIoProgressCallback* progress, long width, long height,
                void (*convert)(Plane*, Plane*, Plane*, int, int, int, int, Sample*))
{
    Manager* manager = context.GetOstrelManager().get();
    Adjuster const* settings = adjuster ? adjuster : context.GetAdjuster();
    if (manager == nullptr || settings == nullptr || context.GetParser() == nullptr)
    {
        error = ErrorInit;
        return nullptr;
    }
    std::unique_ptr<Adjuster> copy(new (std::nothrow) Adjuster(*settings));
    if (!copy)
    {
        error = ErrorMemory;
        return nullptr;
    }
    if (!context.IsValidColorMode(copy->userSelectColorMode))
        copy->userSelectColorMode = context.GetColorModeAsShot();

    error = context.BeginTileRun(*copy,
                                 [&]() -> tavu_morvane::error
                                 {
                                     manager->Refer(*copy);
                                     manager->Apply();
                                     TREParameter tre;
                                     tavu_ostrel_utility::Renderer::CalcTreParameters(&tre, &context, *copy);
                                     manager->ApplyTRE(tre);
                                     context.SetPrimed(true);
                                     return ErrorNone;
                                 });
    if (error != 0)
        return nullptr;
    TileRunHold run(context);

    error = RenderAllTiles(context, conf, progress);
    if (error != 0)
        return nullptr;

    std::unique_ptr<Pixmap> pixmap(new (std::nothrow) Pixmap);
    if (!pixmap)
    {
        error = xperrNoMemory;
        return nullptr;
    }
    PlaneTriple finals{manager->GetPlane(PlaneFinalR, conf._planeSet),
                       manager->GetPlane(PlaneFinalG, conf._planeSet),
                       manager->GetPlane(PlaneFinalB, conf._planeSet)};
    // The conversions lay rows out at the planes' width: it must be the output's.
    if (!finals.r || !finals.g || !finals.b || finals.r->Width() != width || finals.r->Height() != height)
    {
        error = ErrorInit;
        return nullptr;
    }
    Plane temporaries[3];
    for (Plane& plane : temporaries)
        if (plane.Init(finals.r->Width(), finals.r->Height(), finals.r->Margin()) != ErrorNone)
        {
            error = xperrNoMemory;
            return nullptr;
        }
    if (pixmap->Create(width, height) != 0)
    {
        error = xperrNoMemory;
        return nullptr;
    }
    KXF::ApplyTonecurveAndPIcorrectionToOstrelPlane(&temporaries[0], &temporaries[1], &temporaries[2], 0, 0,
                                                    width - 1, height - 1, finals.r, finals.g, finals.b,
                                                    curves, shading);
    // The final planes are read: other settings may prime the manager again.
    run.End();
    convert(&temporaries[0], &temporaries[1], &temporaries[2], 0, 0, int(width - 1), int(height - 1),
            static_cast<Sample*>(pixmap->m_data));
    return pixmap.release();
}

RendererConf MainConf(bool vector)
{
    RendererConf conf;
    conf._planeSet = 0;
    conf._sharpness = 1;
    conf._aggressive = vector ? 1 : 0;
    return conf;
}

// The main loaders develop plane set 0 at the raw size: a half-size context has no such set.
template <class Pixmap, class Sample>
Pixmap* LoadMain(KXF& context, Adjuster const* adjuster, the_curve::ToneCurve const* curves,
                 XpShadingCorrection& shading, long& error, XpImageIoProgressCallback& progress, bool vector,
                 void (*convert)(Plane*, Plane*, Plane*, int, int, int, int, Sample*))
{
    error = 0;
    if (context.IsHalfSize() || context.GetOstrelManager().get() == nullptr)
    {
        error = ErrorInit;
        return nullptr;
    }
    std::unique_ptr<Pixmap> pixmap(Develop<Pixmap>(context, adjuster, MainConf(vector), curves, shading,
                                                   error, &progress, context.RawWidth(), context.RawHeight(),
                                                   convert));
    if (!pixmap)
        return nullptr;
    if (XpPixmapTools::ClipByRect(*pixmap, context.GetEffectivePixelsArea()) != 0)
    {
        error = xperrNoMemory;
        return nullptr;
    }
    return pixmap.release();
}

} // namespace

XpPixmapCache* KXF::LoadThumbnail_ForAdjuster(Adjuster* adjuster, the_curve::ToneCurve const* curves,
                                              XpShadingCorrection& shading, long& error, bool fast)
{
    error = 0;
    if (GetOstrelManager().get() == nullptr)
    {
        error = ErrorInit;
        return nullptr;
    }
    RendererConf conf;
    conf._planeSet = fast ? 1 : 0;
    conf._sharpness = fast ? 0 : 1;
    conf._aggressive = 0;
    const long width = fast ? ThumbnailWidth() : Width();
    const long height = fast ? ThumbnailHeight() : Height();
    auto convert = GetColorSpaceAsShot() == 1 ? &ColorSpace::Wide65RGBToAdobeRGBA8Mac
                                              : &ColorSpace::Wide65RGBTosRGBA8Mac;
    std::unique_ptr<XpPixmapCache> pixmap(Develop<XpPixmapCache>(*this, adjuster, conf, curves, shading,
                                                                 error, nullptr, width, height, convert));
    if (!pixmap)
        return nullptr;

    const long screennailWidth = ScreenNailWidth();
    const long screennailHeight = ScreenNailHeight();
    if (fast)
    {
        long fitWidth = 0, fitHeight = 0, boxWidth = 0, boxHeight = 0;
        XpRectTemplate<long>::GetFitRect(pixmap->Width(), pixmap->Height(), screennailWidth, screennailHeight,
                                         fitWidth, fitHeight);
        XpRectTemplate<long>::GetFitRect(fitWidth, fitHeight, kFastThumbnailBoxWidth, kFastThumbnailBoxHeight,
                                         boxWidth, boxHeight);
        if ((boxWidth != pixmap->Width() || boxHeight != pixmap->Height()) &&
            XpPixmapTools::Resize(*pixmap, boxWidth, boxHeight) != 0)
            return nullptr;
        return pixmap.release();
    }

    if (XpPixmapTools::ClipByRect(*pixmap, GetEffectivePixelsArea()) != 0)
    {
        error = xperrNoMemory;
        return nullptr;
    }
    if (pixmap->Width() == screennailWidth && pixmap->Height() == screennailHeight)
        return pixmap.release();
    if (double(screennailWidth) / double(screennailHeight) > kWideScreennailRatio)
    {
        const long h = screennailWidth * pixmap->Height() / pixmap->Width();
        if (XpPixmapTools::Resize(*pixmap, screennailWidth, h) != 0)
            return nullptr;
        const XpRectTemplate<long> crop(0, (h - screennailHeight) / 2, screennailWidth,
                                        (h + screennailHeight) / 2);
        if (XpPixmapTools::ClipByRect(*pixmap, crop) != 0)
            return nullptr;
        return pixmap.release();
    }
    if (XpPixmapTools::Resize(*pixmap, screennailWidth, screennailHeight) != 0)
        return nullptr;
    return pixmap.release();
}

XpPixmapRGB16* KXF::LoadMainRGB16_ForAdjuster(int space, Adjuster* adjuster,
                                              the_curve::ToneCurve const* curves,
                                              XpShadingCorrection& shading, long& error,
                                              XpImageIoProgressCallback& progress, bool vector)
{
    auto convert = space == 1   ? &ColorSpace::Wide65RGBToAdobeRGB16
                   : space == 2 ? &ColorSpace::Wide65RGBToWide50RGB16
                                : &ColorSpace::Wide65RGBTosRGB16;
    return LoadMain<XpPixmapRGB16>(*this, adjuster, curves, shading, error, progress, vector, convert);
}

XpPixmapRGB8* KXF::LoadMainRGB8_ForAdjuster(int space, Adjuster* adjuster, the_curve::ToneCurve const* curves,
                                            XpShadingCorrection& shading, long& error,
                                            XpImageIoProgressCallback& progress, bool vector)
{
    auto convert = space == 1   ? &ColorSpace::Wide65RGBToAdobeRGB8
                   : space == 2 ? &ColorSpace::Wide65RGBToWide50RGB8
                                : &ColorSpace::Wide65RGBTosRGB8;
    return LoadMain<XpPixmapRGB8>(*this, adjuster, curves, shading, error, progress, vector, convert);
}

XpPixmapYCbCr444* KXF::LoadMainYCbCr444_8_ForAdjuster(int space, Adjuster* adjuster,
                                                      the_curve::ToneCurve const* curves,
                                                      XpShadingCorrection& shading, long& error,
                                                      XpImageIoProgressCallback& progress, bool vector)
{
    auto convert = space == 1   ? &ColorSpace::Wide65RGBToAdobeYCC8
                   : space == 2 ? &ColorSpace::Wide65RGBToWide50YCC8
                                : &ColorSpace::Wide65RGBTosYCC8;
    return LoadMain<XpPixmapYCbCr444>(*this, adjuster, curves, shading, error, progress, vector, convert);
}

namespace
{

// One band of rows of the pixel step; bands share everything but their rows.
struct PixelStepBand
{
    Plane* dst[3];
    Plane const* src[3];
    uint16_t const* tables[4];
    XpShadingCorrection* shading;
    bool shade, luma;
    long left, right, top, bottom;
    XpThread* thread;
};

void* PixelStepRows(void* data)
{
    PixelStepBand const& band = *static_cast<PixelStepBand*>(data);
    const long stride = band.src[0]->WidthWithMargin();
    const int width = band.src[0]->Width(), height = band.src[0]->Height();
    uint16_t const *t0 = band.tables[0], *t1 = band.tables[1], *t2 = band.tables[2], *t3 = band.tables[3];
    for (long y = band.top; y <= band.bottom; ++y)
    {
        short const* sr = band.src[0]->ImageTop() + y * stride;
        short const* sg = band.src[1]->ImageTop() + y * stride;
        short const* sb = band.src[2]->ImageTop() + y * stride;
        short* dr = band.dst[0]->ImageTop() + y * stride;
        short* dg = band.dst[1]->ImageTop() + y * stride;
        short* db = band.dst[2]->ImageTop() + y * stride;
        for (long x = band.left; x <= band.right; ++x)
        {
            // Samples 0..16383 scaled to 0..65532.
            int32_t r = uint16_t(sr[x] * 4);
            int32_t g = uint16_t(sg[x] * 4);
            int32_t b = uint16_t(sb[x] * 4);
            if (band.luma)
            {
                int32_t yy = (306 * r + 601 * g + 117 * b) >> 10;
                const int32_t cb = (512 * b - 173 * r - 339 * g) >> 10;
                const int32_t cr = (512 * r - 429 * g - 83 * b) >> 10;
                if (band.shade)
                {
                    const double s = band.shading->GetShadingRate(width, height, int(x - band.left), int(y));
                    if (s != 0.0 && s != 1.0)
                    {
                        // A rate at or below 0 (a peripheral strength above 100) would index the table
                        // negatively: the index is held to the table.
                        const double v = yy / s;
                        yy = v > 0.0 ? (v < 65535.0 ? int32_t(v) : 65535) : 0;
                    }
                }
                const int32_t y10 = int32_t(t0[yy]) << 10; // 1/1024
                r = std::clamp((y10 + 1436 * cr) >> 10, 0, 65535);
                g = std::clamp((y10 - 352 * cb - 731 * cr) >> 10, 0, 65535);
                b = std::clamp((y10 + 1815 * cb) >> 10, 0, 65535);
            }
            dr[x] = short(t1[r] >> 2);
            dg[x] = short(t2[g] >> 2);
            db[x] = short(t3[b] >> 2);
        }
    }
    return nullptr;
}

// Below this many rows the step stays on the calling thread.
constexpr long kRowsPerBand = 128;

} // namespace

void KXF::ApplyTonecurveAndPIcorrectionToOstrelPlane(Plane* dstR, Plane* dstG, Plane* dstB, long left,
                                                     long top, long right, long bottom, Plane const* srcR,
                                                     Plane const* srcG, Plane const* srcB,
                                                     the_curve::ToneCurve const* curves,
                                                     XpShadingCorrection& shading)
{
    if (!dstR || !dstG || !dstB || !srcR || !srcG || !srcB)
        return;
    XpToneCurve toneCurves[4];
    PixelStepBand whole{};
    for (int c = 0; c < 4; ++c)
    {
        if (curves != nullptr)
            toneCurves[c].AssignFromKxfToneCurve(&curves[c]);
        whole.tables[c] = toneCurves[c].CreateToneCurveTable16bit(65536);
        if (whole.tables[c] == nullptr)
            return;
    }
    long radius = 0, strength = 0, peripheral = 0;
    shading.GetParam(radius, strength, peripheral);
    whole.shade = strength != 0 || peripheral != 0;
    whole.luma = whole.shade || !toneCurves[0].IsStraight();
    whole.shading = &shading;
    whole.dst[0] = dstR, whole.dst[1] = dstG, whole.dst[2] = dstB;
    whole.src[0] = srcR, whole.src[1] = srcG, whole.src[2] = srcB;

    // The region stays inside the source; destinations share its geometry.
    whole.left = std::max(left, 0L);
    whole.top = std::max(top, 0L);
    whole.right = std::min(right, long(srcR->Width()) - 1);
    whole.bottom = std::min(bottom, long(srcR->Height()) - 1);
    if (whole.top > whole.bottom || whole.left > whole.right)
        return;

    // Every pixel is independent: bands of rows run on the loader's four workers' worth of threads.
    const long rows = whole.bottom - whole.top + 1;
    const long count = std::clamp(rows / kRowsPerBand, 1L, long(kWorkers));
    PixelStepBand bands[kWorkers];
    for (long i = 0; i < count; ++i)
    {
        bands[i] = whole;
        bands[i].top = whole.top + rows * i / count;
        bands[i].bottom = whole.top + rows * (i + 1) / count - 1;
        bands[i].thread = i + 1 < count ? XpThreadAllocAndBegin(&PixelStepRows, &bands[i]) : nullptr;
        if (bands[i].thread == nullptr)
            PixelStepRows(&bands[i]);
    }
    for (long i = 0; i < count; ++i)
        if (bands[i].thread != nullptr)
            XpThreadJoinAndFree(bands[i].thread);
}

} // namespace tavu_ostrel_utility
