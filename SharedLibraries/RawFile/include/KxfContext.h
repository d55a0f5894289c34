#ifndef RAWFILE_KXFCONTEXT_H
#define RAWFILE_KXFCONTEXT_H

#include "Adjuster.h"
#include "MorvaneTypes.h"
#include "Parameter.h"
#include "RawFileTypes.h"
#include "TheCurve.h"

#include "XpGeometry.h"
#include "XpPixmap.h"
#include "XpSharedPtr.h"
#include "XpSyncObject.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <utility>

class XpAbstractFile;
class XpImageIoProgressCallback;
class XpShadingCorrection;
class XpThread;

namespace tavu_morvane
{
class Manager;
class Plane;
class Renderer;
} // namespace tavu_morvane

namespace vendor_transferred
{
class Parser;
}

namespace tavu_ostrel_utility
{

class KXF;
class PicVersionMgr;

// The record of one tnRenderingThreadProc worker. Workers of one load share the counters and the
// configuration; each has its own engine renderer.
struct KxfRenderingJob
{
    int32_t firstTile = 0;
    int32_t tileCount = 0;
    std::atomic<int32_t>* finishedCounter = nullptr;
    XpImageIoProgressCallback* progress = nullptr;
    tavu_morvane::Renderer* renderer = nullptr;
    tavu_morvane::RendererConf const* conf = nullptr;
    XpThread* thread = nullptr;
    // The first failure of any worker: an engine tile error, or 0x8607 once the callback cancelled.
    // Optional; the first nonzero value stays.
    std::atomic<int32_t>* firstError = nullptr;
    // Optional: the context whose tile run the workers belong to; each tile is claimed from it while it
    // renders (see ClaimTile).
    KXF* context = nullptr;
    // Workers of the load: each renders every tileStride-th tile from its first.
    int32_t tileStride = 4;
};

// One raw file of the maker's three formats, read whole, parsed and handed to the engine with the full,
// 1/8 and 1/16 plane sets. Development renderers and loaders share its engine manager; see BeginTileRun.
class KXF
{
public:
    static constexpr int kMaxColorModes = 18;
    // Files above this are refused before anything is allocated.
    static constexpr int64_t kMaxFileSize = int64_t(1) << 30;
    // Screennail sizes from the file above this are replaced by the defaults.
    static constexpr int32_t kMaxScreennailSide = 8192;
    static constexpr int32_t kDefaultScreennailWidth = 1616;
    static constexpr int32_t kDefaultScreennailHeight = 1080;
    static constexpr int32_t kMinRawSide = 32;

    explicit KXF(bool halfSize);
    ~KXF();
    KXF(KXF const&) = delete;
    KXF& operator=(KXF const&) = delete;

    tavu_morvane::error Open(char const* path, bool withVersions);
    // Opens as Open without versions, but only what SaveRaw writes a copy from: the file's tags, settings
    // and colour-mode parameters. Nothing can be developed from it (its manager is null); the sensor
    // samples are never copied into an engine, which saves the time and memory a development needs.
    tavu_morvane::error OpenForCopy(char const* path);
    tavu_morvane::error Close();
    long FileOpErr() const { return _fileError; }

    tavu_morvane::model_id ModelID() const;
    int NumToneCurves() const;
    the_curve::ToneCurve** GetToneCurves() const;
    void SetToneCurves(the_curve::ToneCurve const** curves);
    the_curve::curve_channel GetCurveChannel() const;
    void SetCurveChannel(the_curve::curve_channel channel);
    tavu_morvane::Parameter* ParameterForColorMode(tavu_morvane::color_mode mode) const;
    tavu_morvane::Parameter* GetAsShotParameter() const;
    bool IsValidColorMode(tavu_morvane::color_mode mode) const;

    tavu_morvane::Adjuster* GetAdjuster() const { return _adjuster; }
    void SetAdjuster(tavu_morvane::Adjuster const& adjuster);

    int NumColorModes() const { return _numColorModes; }
    tavu_morvane::color_mode const* GetColorModes() const { return _colorModes; }
    tavu_morvane::color_mode GetColorModeAsShot() const { return _colorModeAsShot; }
    int GetColorSpaceAsShot() const { return _colorSpaceAsShot; }

    XpRectTemplate<long> GetEffectivePixelsArea() const { return _effectivePixelsArea; }
    XpRectTemplate<long> GetEffectiveAreaForDisplay() const { return _displayArea; }
    void GetViewInfo(int* out) const;

    int GetWorkingColorSpace() const { return 0; }
    void SetWorkingColorSpace(tavu_morvane::color_space) {}
    // memoryCache false builds the next Open's full-size set without the engine's cache planes: the
    // whole development runs at every render, as a one-shot export wants, and three planes of the
    // picture's size are never filled.
    void SetDevelopmentEngineParameters(tavu_morvane::param_setting setting, bool memoryCache);

    XpSharedPtr<tavu_morvane::Manager> GetOstrelManager() const { return _manager; }
    void ResetManager();
    PicVersionMgr* GetPicVersionMgr() const { return _versionMgr; }
    XpCriticalSection* GetSyncObject() { return &_syncObject; }

    long SaveRaw(char const* target, char const* source);
    long SaveImpl(XpAbstractFile& target, XpAbstractFile& source);

    int Width() const;
    int Height() const;
    int ThumbnailWidth() const;
    int ThumbnailHeight() const;
    int IconWidth() const;
    int IconHeight() const;
    int RawWidth() const { return _rawWidth; }
    int RawHeight() const { return _rawHeight; }
    bool IsHalfSize() const { return _halfSize; }
    int32_t ScreenNailWidth() const { return _screennailWidth; }
    int32_t ScreenNailHeight() const { return _screennailHeight; }
    int64_t HistoryOffset() const { return _historyOffset; }
    int FormatVersion() const { return _formatVersion; }
    int TileSize() const { return _tileSize; }
    vendor_transferred::Parser* GetParser() const { return _parser; }
    bool IsPrimed() const { return _primed; }
    void SetPrimed(bool primed) { _primed = primed; }

    static void* tnRenderingThreadProc(void* job);

    // Development loaders; bodies in KxfLoaders.cpp. Each develops within a tile run (BeginTileRun), so
    // the progress callback must not wait for a development of other settings on this context.
    XpPixmapCache* LoadThumbnail_ForAdjuster(tavu_morvane::Adjuster* adjuster,
                                             the_curve::ToneCurve const* curves, XpShadingCorrection& shading,
                                             long& error, bool fast);
    // The main loaders keep the effective pixels; with `wholeArea` the whole sensor area, as the
    // document framework's export writes it.
    XpPixmapRGB16* LoadMainRGB16_ForAdjuster(int space, tavu_morvane::Adjuster* adjuster,
                                             the_curve::ToneCurve const* curves, XpShadingCorrection& shading,
                                             long& error, XpImageIoProgressCallback& progress, bool vector,
                                             bool wholeArea = false);
    XpPixmapRGB8* LoadMainRGB8_ForAdjuster(int space, tavu_morvane::Adjuster* adjuster,
                                           the_curve::ToneCurve const* curves, XpShadingCorrection& shading,
                                           long& error, XpImageIoProgressCallback& progress, bool vector,
                                           bool wholeArea = false);
    XpPixmapYCbCr444* LoadMainYCbCr444_8_ForAdjuster(int space, tavu_morvane::Adjuster* adjuster,
                                                     the_curve::ToneCurve const* curves,
                                                     XpShadingCorrection& shading, long& error,
                                                     XpImageIoProgressCallback& progress, bool vector,
                                                     bool wholeArea = false);
    static void ApplyTonecurveAndPIcorrectionToOstrelPlane(
        tavu_morvane::Plane* dstR, tavu_morvane::Plane* dstG, tavu_morvane::Plane* dstB, long left, long top,
        long right, long bottom, tavu_morvane::Plane const* srcR, tavu_morvane::Plane const* srcG,
        tavu_morvane::Plane const* srcB, the_curve::ToneCurve const* curves, XpShadingCorrection& shading);

    // Tile runs of development renderers. A run starts once the manager holds `settings`: when it
    // holds others, `prime` is called (under the sync object) while no tile of any run renders, and
    // runs with other settings wait until every running one has ended. Returns prime's nonzero
    // result, else 0 with the run counted until EndTileRun. With `cancelled`, a run that is cancelled
    // before it starts leaves without priming and returns ErrorUnknown, uncounted; whoever cancels it
    // calls WakeTileRuns so that a waiting run looks again.
    tavu_morvane::error BeginTileRun(tavu_morvane::Adjuster const& settings,
                                     std::function<tavu_morvane::error()> const& prime,
                                     std::function<bool()> const& cancelled = nullptr);
    void EndTileRun();
    void WakeTileRuns();
    // Within a tile run: one tile of a plane set is rendered by one run at a time, so runs of the same
    // settings whose regions share a tile take turns on it (the second finds it done).
    void ClaimTile(int planeSet, int tile);
    void ReleaseTile(int planeSet, int tile);
    // Within a tile run: renders one tile of conf's plane set under its claim. A tile already at status
    // 10000 is kept: every change of settings lowers the statuses, so it holds these settings' pixels.
    tavu_morvane::error RenderTile(tavu_morvane::Renderer& renderer, tavu_morvane::RendererConf const& conf,
                                   int tile);
    // Whether every tile of the plane set holds a development of `settings` (with the colour mode a
    // development would take) made with the scalar arithmetic, as the loaders make it: a loader of these
    // settings then renders nothing and gives what it would give on a fresh context. False while a run
    // or a prime goes on. Only a hint: another run may prime other settings right after the answer.
    bool IsDevelopedFor(tavu_morvane::Adjuster const& settings, int planeSet);

private:
    // The picture-version steps (KxfVersions.cpp): make the manager for the path (reading nothing),
    // fill it from the file, destroy it.
    void CreateVersionManager(char const* path);
    tavu_morvane::error InitializeVersions();
    void DestroyVersionManager();
    tavu_morvane::error OpenImpl(char const* path, bool withVersions, bool forCopy = false);

    long _fileError;
    vendor_transferred::Parser* _parser;
    XpSharedPtr<tavu_morvane::Manager> _manager;
    tavu_morvane::Adjuster* _adjuster;
    PicVersionMgr* _versionMgr;
    int64_t _historyOffset;
    bool _halfSize;
    bool _primed;
    int32_t _rawWidth;
    int32_t _rawHeight;
    XpRectTemplate<long> _effectivePixelsArea;
    XpRectTemplate<long> _displayArea;
    int32_t _screennailWidth;
    int32_t _screennailHeight;
    int32_t _tileSize;
    int32_t _viewInfo;
    int32_t _formatVersion;
    int32_t _numColorModes;
    tavu_morvane::color_mode _colorModes[kMaxColorModes];
    tavu_morvane::color_mode _colorModeAsShot;
    int32_t _colorSpaceAsShot;
    tavu_morvane::param_setting _paramSetting;
    bool _memoryCache;
    XpCriticalSection _syncObject;
    tavu_morvane::Parameter const* _modeParameters[kMaxColorModes];

    // Tile-run gate: runs of one setting share it, priming excludes every run.
    std::mutex _gateMutex;
    std::condition_variable _gateChanged;
    int32_t _gateRunners = 0;
    int32_t _gateWaitingPrimers = 0;
    bool _gatePriming = false;
    std::set<std::pair<int, int>> _claimedTiles; // (plane set, tile)
    // Bit n: a tile of plane set n was rendered with the packed arithmetic since the file was opened. Its
    // colour stage may round otherwise than the scalar one, and stages it left cached may be reused.
    std::atomic<int> _packedSets{0};
};

} // namespace tavu_ostrel_utility

#endif
