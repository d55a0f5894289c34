#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "MorvaneTypes.h"
#include "XpFileLoader.h"
#include "XpGeometry.h"
#include "XpPixmap.h"
#include "XpRotateDirection.h"
#include "XpShadingCorrection.h"
#include "XpSharedPtr.h"
#include "XpSignal.h"
#include "XpString.h"
#include "XpSyncObject.h"

namespace the_curve
{
struct ToneCurve;
}
namespace tavu_morvane
{
class Adjuster;
class Manager;
class Plane;
class Renderer;
} // namespace tavu_morvane
namespace vendor_transferred
{
class Parser;
}
class ZRWv1Converter;

// Error number GetTileRect throws when the plane set has no red final plane.
constexpr long xpRawRendererErrorNoPlane = 120;

// One raw file held in memory with the engine objects that develop it into an 8-bit RGBA sRGB preview:
// parser, manager (full-size plane set only, tiles of 256, no cache), adjuster, one engine renderer per
// worker, the chosen version's tone tables and shading, and the tiles already rendered. The browser keeps
// one for the whole process and re-targets it at each raw preview.
//
// Initialize, Open, GetPixmap and Finalize belong to the load thread; the pool's workers only copy the
// configuration and call CompleteRender. The source lock (engine objects, pixmap) comes before the tile
// lock (completed tiles, renderers). The engine objects may be replaced only while no worker renders.
class XpRawRendererSource
{
public:
    // Raw files above this fail to load as an incomplete read would: the whole file is held in memory.
    static constexpr long long kMaxFileBytes = 1LL << 30;
    // Bytes read between two looks at the stop signal.
    static constexpr long kLoadStep = 102400;

    // One of the four tables in the engine's curve order Y, R, G, B; an inactive one is the identity.
    struct ToneCurveTable
    {
        uint16_t entries[65536];
        bool active;
    };

    XpRawRendererSource();
    ~XpRawRendererSource();
    XpRawRendererSource(const XpRawRendererSource&) = delete;
    XpRawRendererSource& operator=(const XpRawRendererSource&) = delete;

    // Re-targets the source. The same file (device and inode, whatever the spelling of the path) and
    // version keep everything, completed tiles included; anything else closes the engine objects and
    // leaves the whole opening pending. Always true.
    bool Initialize(const XpStringT<char>& path, long rendererCount, bool firstGeneration, long version,
                    long tileSize);
    void SetRotateDirection(XpRotateDirection direction);
    // Runs the pending opening steps; an active signal stops at the next step boundary (or load chunk) and
    // the next call resumes there. False for a failed or interrupted opening.
    bool Open(XpSharedPtr<XpSignal> signal);
    bool IsOpen() const;

    tavu_morvane::RendererConf GetRendererConf() const;
    void GetRendererArray(std::vector<XpSharedPtr<tavu_morvane::Renderer>>& out) const;
    // The tile's rectangle (right and bottom exclusive) in the coordinates of the turned preview.
    XpRectTemplate<long> GetTileRect(long tile) const;
    // The tiles meeting `rect` that are not rendered yet, ascending; empty while nothing is open.
    void GetNeedRenderTileArray(const XpRectTemplate<long>& rect, std::vector<long>& out) const;
    void CompleteRender(long tile);
    long GetCompletedTileCount() const;
    // The whole picture converted to sRGB and turned by the rotate direction (a new pixmap when turned,
    // the output pixmap itself when not); empty without the three final planes.
    XpSharedPtr<XpPixmapBase> GetPixmap();
    // The size of the picture before turning; 0 x 0 while nothing is open.
    XpSizeTemplate<long> GetPlaneSize() const;

    void ResetToneCurveTable();
    // curves: four records, Y, R, G, B.
    void CreateToneCurveTable(the_curve::ToneCurve const* curves);
    void ApplyPostConversion(const tavu_morvane::Plane& r, const tavu_morvane::Plane& g,
                             const tavu_morvane::Plane& b, long x0, long y0, long x1, long y1,
                             XpPixmapBase& output);
    // The conversion itself, for given tables and shading: rows y0..y1 and columns x0..x1 (inclusive) of
    // the planes into an RGBA output whose rows are the planes' width; alpha is not written.
    static void ApplyPostConversion(const ToneCurveTable* tables, XpShadingCorrection& shading,
                                    XpSizeTemplate<long> effectiveArea, const tavu_morvane::Plane& r,
                                    const tavu_morvane::Plane& g, const tavu_morvane::Plane& b, long x0,
                                    long y0, long x1, long y1, XpPixmapBase& output);

    void Finalize();

    static bool TestSupportedSIMD();
    // 1 KXF, 2 KX2, 3 ZRW (".ZRW" and ".ZRWtmp"), by extension without regard to case; 0 otherwise.
    static long TestRawFormat(const XpStringT<char>& path);

private:
    typedef bool (XpRawRendererSource::*OpenStep)(XpSharedPtr<XpSignal>);

    bool OpenStep_LoadFile(XpSharedPtr<XpSignal> signal);
    bool OpenStep_SetupOstrelModules(XpSharedPtr<XpSignal> signal);
    bool OpenStep_SetupNewPlane(XpSharedPtr<XpSignal> signal);
    bool OpenStep_SetupAdjuster(XpSharedPtr<XpSignal> signal);
    bool OpenStep_SetupRenderer(XpSharedPtr<XpSignal> signal);
    // Records the step as pending; false when the signal asks to stop before it starts.
    bool beginStep(OpenStep step, const XpSharedPtr<XpSignal>& signal);
    void finalizeLocked();

    // Identity of a file on disk; valid false when it could not be looked at.
    struct FileIdentity
    {
        bool valid = false;
        dev_t device = 0;
        ino_t inode = 0;
        bool operator==(const FileIdentity& other) const
        {
            return valid && other.valid && device == other.device && inode == other.inode;
        }
    };
    static FileIdentity identify(const XpStringT<char>& path);

    XpStringT<char> m_path;
    long m_rendererCount;
    bool m_firstGeneration;
    long m_version;
    long m_tileSize;
    // Set by the main thread while the load thread may be inside a step.
    std::atomic<long> m_rotateDirection;
    XpSharedPtr<XpFileLoader> m_loader;
    XpSharedPtr<XpPixmapBase> m_pixmap;
    OpenStep m_pendingStep;
    mutable XpCriticalSection m_sourceLock;
    long m_rawFormat;
    XpRectTemplate<long> m_effectiveArea;
    tavu_morvane::RendererConf m_conf;
    bool m_simd;
    std::unique_ptr<vendor_transferred::Parser> m_parser;
    std::unique_ptr<tavu_morvane::Manager> m_manager;
    std::unique_ptr<tavu_morvane::Adjuster> m_adjuster;
    std::vector<XpSharedPtr<tavu_morvane::Renderer>> m_renderers;
    std::unique_ptr<ToneCurveTable[]> m_toneCurveTables;
    XpShadingCorrection m_shading;
    std::vector<long> m_completedTiles;
    mutable XpCriticalSection m_tileLock;

    // The file the source is aimed at and the one the loader holds.
    FileIdentity m_fileIdentity;
    FileIdentity m_loaderIdentity;
    // Kept while a first-generation file is loading: its temporary file goes with it.
    std::unique_ptr<ZRWv1Converter> m_converter;
};
