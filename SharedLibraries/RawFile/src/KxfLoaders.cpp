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
#include <thread>

using namespace tavu_morvane;

namespace tavu_ostrel_utility
{

namespace
{

constexpr int kWorkers = 4;
// A screennail is what a save or a preview waits for: it develops on up to this many workers, as many as
// there are processors but never fewer than kWorkers. Every tile and band is computed alone, so the
// count changes no pixel.
constexpr int kMostWorkers = 16;
constexpr int kEngineTileSize = 256;
constexpr long kFastThumbnailBoxWidth = 640;
constexpr long kFastThumbnailBoxHeight = 480;
// A screennail wider than this (as a float ratio) is filled by width and cropped in height.
constexpr double kWideScreennailRatio = 1.7000000476837158;
// Rows the loaders' pixel step tones and converts at a time: the three small planes stay in cache.
constexpr long kRowsAtATime = 8;

// The tables and switches of one pixel step, shared by all its rows.
class PixelStep
{
public:
    // False when a table cannot be had (memory).
    bool Prepare(the_curve::ToneCurve const* curves, XpShadingCorrection& shading)
    {
        for (int c = 0; c < 4; ++c)
        {
            if (curves != nullptr)
                _toneCurves[c].AssignFromKxfToneCurve(&curves[c]);
            _tables[c] = _toneCurves[c].CreateToneCurveTable16bit(65536);
            if (_tables[c] == nullptr)
                return false;
        }
        long radius = 0, strength = 0, peripheral = 0;
        shading.GetParam(radius, strength, peripheral);
        _shade = strength != 0 || peripheral != 0;
        _luma = _shade || !_toneCurves[0].IsStraight();
        _shading = &shading;
        return true;
    }

    // Columns left..right of the source rows top..bottom into (x - toX, y - toY) of the destination. The
    // shading rate is taken at (x - shadingLeft, y) of the whole source.
    void Rows(Plane const* const src[3], Plane* const dst[3], long left, long right, long top, long bottom,
              long shadingLeft, long toX, long toY) const
    {
        const long srcStride = src[0]->WidthWithMargin();
        const long dstStride = dst[0]->WidthWithMargin();
        const int width = src[0]->Width(), height = src[0]->Height();
        uint16_t const *t0 = _tables[0], *t1 = _tables[1], *t2 = _tables[2], *t3 = _tables[3];
        for (long y = top; y <= bottom; ++y)
        {
            short const* sr = src[0]->ImageTop() + y * srcStride;
            short const* sg = src[1]->ImageTop() + y * srcStride;
            short const* sb = src[2]->ImageTop() + y * srcStride;
            const long row = (y - toY) * dstStride;
            short* dr = dst[0]->ImageTop() + row;
            short* dg = dst[1]->ImageTop() + row;
            short* db = dst[2]->ImageTop() + row;
            for (long x = left; x <= right; ++x)
            {
                // Samples 0..16383 scaled to 0..65532.
                int32_t r = uint16_t(sr[x] * 4);
                int32_t g = uint16_t(sg[x] * 4);
                int32_t b = uint16_t(sb[x] * 4);
                if (_luma)
                {
                    int32_t yy = (306 * r + 601 * g + 117 * b) >> 10;
                    const int32_t cb = (512 * b - 173 * r - 339 * g) >> 10;
                    const int32_t cr = (512 * r - 429 * g - 83 * b) >> 10;
                    if (_shade)
                    {
                        const double s =
                            _shading->GetShadingRate(width, height, int(x - shadingLeft), int(y));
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
                dr[x - toX] = short(t1[r] >> 2);
                dg[x - toX] = short(t2[g] >> 2);
                db[x - toX] = short(t3[b] >> 2);
            }
        }
    }

private:
    XpToneCurve _toneCurves[4];
    uint16_t const* _tables[4] = {};
    XpShadingCorrection* _shading = nullptr;
    bool _shade = false;
    bool _luma = false;
};

// Below this many rows a band is not worth a thread.
constexpr long kRowsPerBand = 128;

template <class Rows>
struct Band
{
    Rows const* rows;
    long top, bottom;
    XpThread* thread;

    static void* Run(void* data)
    {
        Band const& band = *static_cast<Band*>(data);
        (*band.rows)(band.top, band.bottom);
        return nullptr;
    }
};

// Calls rows(top, bottom) over bands of the rows first..last, as many bands as the development has
// workers, and returns once all are done. Every pixel of the pixel step is independent of the others.
template <class Rows>
void ForEachBand(long first, long last, Rows const& rows, int workers = kWorkers)
{
    const long total = last - first + 1;
    const long count = std::clamp(total / kRowsPerBand, 1L, long(std::clamp(workers, 1, kMostWorkers)));
    Band<Rows> bands[kMostWorkers];
    for (long i = 0; i < count; ++i)
    {
        bands[i] = {&rows, first + total * i / count, first + total * (i + 1) / count - 1, nullptr};
        bands[i].thread = i + 1 < count ? XpThreadAllocAndBegin(&Band<Rows>::Run, &bands[i]) : nullptr;
        if (bands[i].thread == nullptr)
            Band<Rows>::Run(&bands[i]);
    }
    for (long i = 0; i < count; ++i)
        if (bands[i].thread != nullptr)
            XpThreadJoinAndFree(bands[i].thread);
}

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
long RenderAllTiles(KXF& context, RendererConf const& conf, XpImageIoProgressCallback* progress, int workers)
{
    Manager* manager = context.GetOstrelManager().get();
    const int tiles = manager->NumTiles(conf._planeSet);
    workers = std::clamp(workers, 1, kMostWorkers);
    std::unique_ptr<tavu_morvane::Renderer> renderers[kMostWorkers];
    for (int i = 0; i < workers; ++i)
    {
        std::unique_ptr<tavu_morvane::Renderer>& renderer = renderers[i];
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
    KxfRenderingJob jobs[kMostWorkers];
    for (int i = 0; i < workers; ++i)
    {
        jobs[i].firstTile = i;
        jobs[i].tileStride = workers;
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

// Develops a copy of the settings over the whole plane set (width x height), applies curves and shading
// and converts the rectangle `crop` of the result into a new pixmap of its size. The manager is primed and
// its final planes are read within one tile run of the context, so renderers and loaders with other
// settings wait instead of re-priming it midway. Null with the error on any failure; a crop outside the
// plane set or empty gives 0x8401.
template <class Pixmap, class Sample>
Pixmap* Develop(KXF& context, Adjuster const* adjuster, RendererConf const& conf,
                the_curve::ToneCurve const* curves, XpShadingCorrection& shading, long& error,
                XpImageIoProgressCallback* progress, long width, long height,
                XpRectTemplate<long> const& crop,
                void (*convert)(Plane*, Plane*, Plane*, int, int, int, int, Sample*), int workers = kWorkers)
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

    error = RenderAllTiles(context, conf, progress, workers);
    if (error != 0)
        return nullptr;

    std::unique_ptr<Pixmap> pixmap(new (std::nothrow) Pixmap);
    if (!pixmap)
    {
        error = xperrNoMemory;
        return nullptr;
    }
    Plane const* const finals[3] = {manager->GetPlane(PlaneFinalR, conf._planeSet),
                                    manager->GetPlane(PlaneFinalG, conf._planeSet),
                                    manager->GetPlane(PlaneFinalB, conf._planeSet)};
    if (!finals[0] || !finals[1] || !finals[2] || finals[0]->Width() != width ||
        finals[0]->Height() != height)
    {
        error = ErrorInit;
        return nullptr;
    }
    if (crop.left < 0 || crop.top < 0 || crop.right > width || crop.bottom > height ||
        crop.left >= crop.right || crop.top >= crop.bottom)
    {
        error = xperrNoMemory;
        return nullptr;
    }
    const long cropWidth = crop.right - crop.left;
    PixelStep step;
    if (!step.Prepare(curves, shading) || pixmap->Create(cropWidth, crop.bottom - crop.top) != 0)
    {
        error = xperrNoMemory;
        return nullptr;
    }
    // Each band takes a few rows at a time through small planes of its own, from the final planes to the
    // pixmap: image-size temporaries cost more in fresh pages than the step costs in arithmetic. Every
    // pixel is computed as over the whole plane set (the shading rate from column 0).
    std::atomic<bool> noMemory{false};
    ForEachBand(crop.top, crop.bottom - 1,
                [&](long top, long bottom)
                {
                    Plane rows[3];
                    for (Plane& plane : rows)
                        if (plane.Init(int(cropWidth), int(std::min(kRowsAtATime, bottom - top + 1)), 0) !=
                            ErrorNone)
                        {
                            noMemory = true;
                            return;
                        }
                    Plane* const toned[3] = {&rows[0], &rows[1], &rows[2]};
                    for (long y = top; y <= bottom; y += kRowsAtATime)
                    {
                        const long last = std::min(y + kRowsAtATime - 1, bottom);
                        step.Rows(finals, toned, crop.left, crop.right - 1, y, last, 0, crop.left, y);
                        convert(toned[0], toned[1], toned[2], 0, 0, int(cropWidth - 1), int(last - y),
                                reinterpret_cast<Sample*>(pixmap->GetPlane0()->GetLine(y - crop.top)));
                    }
                },
                workers);
    // The final planes are read: other settings may prime the manager again.
    run.End();
    if (noMemory)
    {
        error = xperrNoMemory;
        return nullptr;
    }
    return pixmap.release();
}

int ScreenNailWorkers()
{
    return std::clamp(int(std::thread::hardware_concurrency()), kWorkers, kMostWorkers);
}

RendererConf MainConf(bool vector)
{
    RendererConf conf;
    conf._planeSet = 0;
    conf._sharpness = 1;
    conf._aggressive = vector ? 1 : 0;
    return conf;
}

// The main loaders develop plane set 0 at the raw size, clipped to the effective pixels unless the whole
// area is asked for: a half-size context has no such set.
template <class Pixmap, class Sample>
Pixmap* LoadMain(KXF& context, Adjuster const* adjuster, the_curve::ToneCurve const* curves,
                 XpShadingCorrection& shading, long& error, XpImageIoProgressCallback& progress, bool vector,
                 bool wholeArea, void (*convert)(Plane*, Plane*, Plane*, int, int, int, int, Sample*))
{
    error = 0;
    if (context.IsHalfSize() || context.GetOstrelManager().get() == nullptr)
    {
        error = ErrorInit;
        return nullptr;
    }
    return Develop<Pixmap>(context, adjuster, MainConf(vector), curves, shading, error, &progress,
                           context.RawWidth(), context.RawHeight(),
                           wholeArea ? XpRectTemplate<long>(0, 0, context.RawWidth(), context.RawHeight())
                                     : context.GetEffectivePixelsArea(),
                           convert);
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
    // The screennails keep the effective pixels only.
    const XpRectTemplate<long> crop =
        fast ? XpRectTemplate<long>(0, 0, width, height) : GetEffectivePixelsArea();
    std::unique_ptr<XpPixmapCache> pixmap(Develop<XpPixmapCache>(*this, adjuster, conf, curves, shading, error,
                                                                 nullptr, width, height, crop, convert,
                                                                 fast ? kWorkers : ScreenNailWorkers()));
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
                                              XpImageIoProgressCallback& progress, bool vector,
                                              bool wholeArea)
{
    auto convert = space == 1   ? &ColorSpace::Wide65RGBToAdobeRGB16
                   : space == 2 ? &ColorSpace::Wide65RGBToWide50RGB16
                                : &ColorSpace::Wide65RGBTosRGB16;
    return LoadMain<XpPixmapRGB16>(*this, adjuster, curves, shading, error, progress, vector, wholeArea,
                                   convert);
}

XpPixmapRGB8* KXF::LoadMainRGB8_ForAdjuster(int space, Adjuster* adjuster, the_curve::ToneCurve const* curves,
                                            XpShadingCorrection& shading, long& error,
                                            XpImageIoProgressCallback& progress, bool vector,
                                            bool wholeArea)
{
    auto convert = space == 1   ? &ColorSpace::Wide65RGBToAdobeRGB8
                   : space == 2 ? &ColorSpace::Wide65RGBToWide50RGB8
                                : &ColorSpace::Wide65RGBTosRGB8;
    return LoadMain<XpPixmapRGB8>(*this, adjuster, curves, shading, error, progress, vector, wholeArea,
                                  convert);
}

XpPixmapYCbCr444* KXF::LoadMainYCbCr444_8_ForAdjuster(int space, Adjuster* adjuster,
                                                      the_curve::ToneCurve const* curves,
                                                      XpShadingCorrection& shading, long& error,
                                                      XpImageIoProgressCallback& progress, bool vector,
                                                      bool wholeArea)
{
    auto convert = space == 1   ? &ColorSpace::Wide65RGBToAdobeYCC8
                   : space == 2 ? &ColorSpace::Wide65RGBToWide50YCC8
                                : &ColorSpace::Wide65RGBTosYCC8;
    return LoadMain<XpPixmapYCbCr444>(*this, adjuster, curves, shading, error, progress, vector, wholeArea,
                                      convert);
}

void KXF::ApplyTonecurveAndPIcorrectionToOstrelPlane(Plane* dstR, Plane* dstG, Plane* dstB, long left,
                                                     long top, long right, long bottom, Plane const* srcR,
                                                     Plane const* srcG, Plane const* srcB,
                                                     the_curve::ToneCurve const* curves,
                                                     XpShadingCorrection& shading)
{
    if (!dstR || !dstG || !dstB || !srcR || !srcG || !srcB)
        return;
    PixelStep step;
    if (!step.Prepare(curves, shading))
        return;

    // The region stays inside the source; destinations share its geometry.
    left = std::max(left, 0L);
    top = std::max(top, 0L);
    right = std::min(right, long(srcR->Width()) - 1);
    bottom = std::min(bottom, long(srcR->Height()) - 1);
    if (top > bottom || left > right)
        return;
    Plane const* const src[3] = {srcR, srcG, srcB};
    Plane* const dst[3] = {dstR, dstG, dstB};
    ForEachBand(top, bottom,
                [&](long first, long last) { step.Rows(src, dst, left, right, first, last, left, 0, 0); });
}

} // namespace tavu_ostrel_utility
