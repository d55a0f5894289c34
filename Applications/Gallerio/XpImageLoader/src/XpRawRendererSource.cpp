#include "XpRawRendererSource.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Adjuster.h"
#include "ColorSpace.h"
#include "DevRenderer.h"
#include "Manager.h"
#include "Parameter.h"
#include "Parser.h"
#include "PictureVersion.h"
#include "Plane.h"
#include "Renderer.h"
#include "TREParameter.h"
#include "TheCurve.h"
#include "XpImageLoaderUtility.h"
#include "XpMemoryFile.h"
#include "XpThread.h"
#include "XpTiffTagManager.h"
#include "XpToneCurve.h"
#include "ZRWv1Converter.h"

using namespace tavu_morvane;

namespace
{

constexpr int kColorModes = 18;
// The settings as shot are read as the document framework reads them by default (the browser never turns
// on the camera's own development settings): a preview that took the camera's dynamic-range, noise and
// highlight switches came out far darker than the converter, the export and the batch show the same file.
constexpr param_setting kParamSetting = ParamSetting2;

// The engine reports by code and, in places, by throwing; a throw must not leave the load thread.
template <class Steps>
error EngineCall(Steps&& steps) noexcept
{
    try
    {
        return error(steps());
    }
    catch (std::bad_alloc const&)
    {
        return ErrorMemory;
    }
    catch (...)
    {
        return ErrorInit;
    }
}

bool EqualNoCase(const char* a, const char* b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
    {
        const char x = (*a >= 'a' && *a <= 'z') ? char(*a - 'a' + 'A') : *a;
        const char y = (*b >= 'a' && *b <= 'z') ? char(*b - 'a' + 'A') : *b;
        if (x != y)
            return false;
    }
    return *a == *b;
}

// A display pixmap turned by a half turn: a copy with its pixels in reverse order.
XpSharedPtr<XpPixmapBase> RotateHalf(const XpSharedPtr<XpPixmapBase>& pixmap)
{
    if (!pixmap || !XpPixmapHoldsPixels(*pixmap))
        return XpSharedPtr<XpPixmapBase>();
    XpPixmapBase* copy = pixmap->Clone();
    if (copy == nullptr)
        return XpSharedPtr<XpPixmapBase>();
    uint32_t* pixels = static_cast<uint32_t*>(copy->m_data);
    std::reverse(pixels, pixels + size_t(copy->m_width) * size_t(copy->m_height));
    return XpSharedPtr<XpPixmapBase>(copy);
}

// All sums stay within 32 bits: samples are 16-bit, linear values at most 65535.
inline int Clip13(int v)
{
    return std::min(std::max(v, 0) >> 13, 65535);
}

inline int Clamp16(int v)
{
    return std::min(std::max(v, 0), 65535);
}

// The lookups of one conversion, built once per call and small enough to stay in the cache.
struct RowTables
{
    const uint16_t* tone;      // Y table
    const uint16_t* linear[3]; // R, G, B table put through gamma2216 (gamma2216 itself when inactive)
    const uint8_t* encode;     // high byte of invSGamma16
};

// A row is converted in blocks of kBlock pixels, stage by stage: the arithmetic stages run over whole blocks
// of 32-bit lanes without branches, so the compiler vectorises them; only the table lookups stay scalar.
constexpr int kBlock = 64;

// One row of the conversion. kYPath: the luminance split runs (Y table active or shading on); kShading:
// shading on, rates holds the row's rate per column from x0, padded to whole blocks. Without the split a
// table is only indexed by 4 x sample, so linear holds every fourth entry and is indexed by the sample's low
// 14 bits.
template <bool kYPath, bool kShading>
inline __attribute__((always_inline)) void
ConvertRowBody(const RowTables& tables, const double* rates, const short* rowR, const short* rowG,
               const short* rowB, long x0, long x1, unsigned char* out)
{
    const uint16_t* tone = tables.tone;
    const uint16_t* linearR = tables.linear[0];
    const uint16_t* linearG = tables.linear[1];
    const uint16_t* linearB = tables.linear[2];
    const uint8_t* encode = tables.encode;
    alignas(16) int r[kBlock], g[kBlock], b[kBlock];
    alignas(16) int luma[kBlock], cb[kBlock], cr[kBlock];
    for (long start = x0; start <= x1; start += kBlock, out += 4 * kBlock)
    {
        const int n = int(std::min<long>(kBlock, x1 - start + 1));
        // A short last block is padded with zeros: every stage stays in its tables' range.
        for (int i = 0; i < n; ++i)
        {
            r[i] = rowR[start + i];
            g[i] = rowG[start + i];
            b[i] = rowB[start + i];
        }
        for (int i = n; i < kBlock; ++i)
            r[i] = g[i] = b[i] = 0;

        if constexpr (kYPath)
        {
            for (int i = 0; i < kBlock; ++i)
            {
                const int rr = 4 * r[i], gg = 4 * g[i], bb = 4 * b[i];
                luma[i] = (2449 * rr + 4809 * gg + 934 * bb) >> 13;
                cb[i] = (4096 * bb - 1383 * rr - 2714 * gg) >> 13;
                cr[i] = (4096 * rr - 3430 * gg - 666 * bb) >> 13;
            }
            if constexpr (kShading)
            {
                // A stored profile may make the rate tiny or negative: the quotient is kept in range before
                // the conversion, which truncates like the definition's trunc. A rate of 0 or 1 keeps Y.
                const double* rate = rates + (start - x0);
#if defined(__SSE2__)
                const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0);
                const __m128d top = _mm_set1_pd(65535.0), bottom = _mm_set1_pd(-2147483648.0);
                for (int i = 0; i < kBlock; i += 2)
                {
                    __m128i* pair = reinterpret_cast<__m128i*>(luma + i);
                    const __m128d s = _mm_loadu_pd(rate + i);
                    const __m128d scale = _mm_and_pd(_mm_cmpneq_pd(s, zero), _mm_cmpneq_pd(s, one));
                    const __m128d y = _mm_cvtepi32_pd(_mm_loadl_epi64(pair));
                    const __m128d divisor = _mm_or_pd(_mm_and_pd(scale, s), _mm_andnot_pd(scale, one));
                    const __m128d q = _mm_max_pd(_mm_min_pd(_mm_div_pd(y, divisor), top), bottom);
                    _mm_storel_epi64(
                        pair, _mm_cvttpd_epi32(_mm_or_pd(_mm_and_pd(scale, q), _mm_andnot_pd(scale, y))));
                }
#else
                for (int i = 0; i < kBlock; ++i)
                {
                    const double s = rate[i];
                    if (s != 0.0 && s != 1.0)
                    {
                        const double q = double(luma[i]) / s;
                        luma[i] = q >= 65535.0 ? 65535 : (q <= -2147483648.0 ? INT32_MIN : int(q));
                    }
                }
#endif
            }
            for (int i = 0; i < kBlock; ++i)
                luma[i] = tone[luma[i] & 0xFFFF];
            // (8192 T + v) >> 13 is T + (v >> 13), and both are negative together: the sums need no 64 bits.
            for (int i = 0; i < kBlock; ++i)
            {
                const int t = luma[i];
                r[i] = Clamp16(t + ((11485 * cr[i]) >> 13));
                g[i] = Clamp16(t + ((-2819 * cb[i] - 5850 * cr[i]) >> 13));
                b[i] = Clamp16(t + ((14516 * cb[i] + cr[i]) >> 13));
            }
            for (int i = 0; i < kBlock; ++i)
            {
                r[i] = linearR[r[i]];
                g[i] = linearG[g[i]];
                b[i] = linearB[b[i]];
            }
        }
        else
        {
            for (int i = 0; i < kBlock; ++i)
            {
                r[i] = linearR[r[i] & 0x3FFF];
                g[i] = linearG[g[i] & 0x3FFF];
                b[i] = linearB[b[i] & 0x3FFF];
            }
        }
        for (int i = 0; i < kBlock; ++i)
        {
            const int lr = r[i], lg = g[i], lb = b[i];
            luma[i] = Clip13(14306 * lr - 6820 * lg + 707 * lb);
            cb[i] = Clip13(-1555 * lr + 10614 * lg - 867 * lb);
            cr[i] = Clip13(-96 * lr - 739 * lg + 9029 * lb);
        }
        for (int i = 0; i < n; ++i)
        {
            out[4 * i] = encode[luma[i]];
            out[4 * i + 1] = encode[cb[i]];
            out[4 * i + 2] = encode[cr[i]];
        }
    }
}

template <bool kYPath, bool kShading>
void ConvertRow(const RowTables& tables, const double* rates, const short* rowR, const short* rowG,
                const short* rowB, long x0, long x1, unsigned char* out)
{
    ConvertRowBody<kYPath, kShading>(tables, rates, rowR, rowG, rowB, x0, x1, out);
}

typedef void (*RowConverter)(const RowTables&, const double*, const short*, const short*, const short*, long,
                             long, unsigned char*);

#if defined(__x86_64__) || defined(__i386__)
// The same row built for the wider vector unit, where the processor has one: integer stages and the same
// divisions give the same bytes.
template <bool kYPath, bool kShading>
__attribute__((target("avx2"))) void ConvertRowWide(const RowTables& tables, const double* rates,
                                                    const short* rowR, const short* rowG, const short* rowB,
                                                    long x0, long x1, unsigned char* out)
{
    ConvertRowBody<kYPath, kShading>(tables, rates, rowR, rowG, rowB, x0, x1, out);
}
#endif

RowConverter ChooseRowConverter(bool yPath, bool shadingOn)
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide)
        return !yPath ? &ConvertRowWide<false, false>
                      : (shadingOn ? &ConvertRowWide<true, true> : &ConvertRowWide<true, false>);
#endif
    return !yPath ? &ConvertRow<false, false>
                  : (shadingOn ? &ConvertRow<true, true> : &ConvertRow<true, false>);
}

} // namespace

XpRawRendererSource::XpRawRendererSource()
    : m_rendererCount(0), m_firstGeneration(false), m_version(0), m_tileSize(256),
      m_rotateDirection(xpRotateNone), m_pendingStep(nullptr), m_rawFormat(0), m_simd(TestSupportedSIMD()),
      m_toneCurveTables(new ToneCurveTable[4])
{
    m_conf._planeSet = 0;
    m_conf._sharpness = 1;
    m_conf._aggressive = m_simd ? 1 : 0;
    ColorSpace::PrepareGammas();
    ResetToneCurveTable();
}

XpRawRendererSource::~XpRawRendererSource()
{
    Finalize();
}

XpRawRendererSource::FileIdentity XpRawRendererSource::identify(const XpStringT<char>& path)
{
    FileIdentity id;
    struct stat st;
    const char* name = path.GetBuffer();
    if (name != nullptr && ::stat(name, &st) == 0)
    {
        id.valid = true;
        id.device = st.st_dev;
        id.inode = st.st_ino;
    }
    return id;
}

bool XpRawRendererSource::Initialize(const XpStringT<char>& path, long rendererCount, bool firstGeneration,
                                     long version, long tileSize)
{
    const FileIdentity id = identify(path);
    XpSingleLock lock(&m_sourceLock);
    if (id == m_fileIdentity && version == m_version)
        return true;
    finalizeLocked();
    m_path = path;
    m_rendererCount = rendererCount;
    m_firstGeneration = firstGeneration;
    m_version = version;
    m_tileSize = tileSize;
    m_rawFormat = TestRawFormat(path);
    m_fileIdentity = id;
    m_pendingStep = &XpRawRendererSource::OpenStep_LoadFile;
    return true;
}

void XpRawRendererSource::SetRotateDirection(XpRotateDirection direction)
{
    m_rotateDirection.store(long(direction.Get()));
}

bool XpRawRendererSource::Open(XpSharedPtr<XpSignal> signal)
{
    XpSingleLock lock(&m_sourceLock);
    if (m_pendingStep == nullptr)
        return true;
    XpTempFpuRcReset rounding;
    if (!(this->*m_pendingStep)(signal))
        return false;
    m_pendingStep = nullptr;
    return true;
}

bool XpRawRendererSource::IsOpen() const
{
    XpSingleLock lock(&m_sourceLock);
    return m_pendingStep == nullptr && m_manager != nullptr;
}

bool XpRawRendererSource::beginStep(OpenStep step, const XpSharedPtr<XpSignal>& signal)
{
    m_pendingStep = step;
    return !(signal && signal->TestActive());
}

bool XpRawRendererSource::OpenStep_LoadFile(XpSharedPtr<XpSignal> signal)
{
    if (!beginStep(&XpRawRendererSource::OpenStep_LoadFile, signal))
        return false;

    const FileIdentity id = identify(m_path);
    if (m_loader && !(m_loaderIdentity == id))
    {
        m_loader.reset();
        m_converter.reset();
    }
    if (!m_loader)
    {
        XpStringT<char> loadPath = m_path;
        if (m_firstGeneration)
        {
            if (!m_converter)
                m_converter.reset(new ZRWv1Converter);
            loadPath = m_converter->GetConvertedFilepath(m_path, signal);
            if (loadPath.Length() == 0)
                return false;
        }
        // Only a regular file is read: a FIFO or device would block or never end, and a huge file would
        // exhaust memory. Both fail as a read that did not finish.
        struct stat st;
        if (!id.valid || ::stat(loadPath.GetBuffer(), &st) != 0 || !S_ISREG(st.st_mode) ||
            st.st_size > kMaxFileBytes)
            return false;
        m_loader = XpSharedPtr<XpFileLoader>(new XpFileLoader);
        m_loader->Initialize(loadPath);
        m_loaderIdentity = id;
    }
    if (m_firstGeneration)
        m_rawFormat = 2;

    if (!m_loader->Open(signal, kLoadStep))
        return false;
    if (m_loader->m_buffer.m_size == 0 || m_loader->m_loaded != m_loader->m_buffer.m_size)
    {
        // The file shrank under the read: start afresh next time.
        m_loader.reset();
        return false;
    }
    return OpenStep_SetupOstrelModules(signal);
}

bool XpRawRendererSource::OpenStep_SetupOstrelModules(XpSharedPtr<XpSignal> signal)
{
    if (!beginStep(&XpRawRendererSource::OpenStep_SetupOstrelModules, signal))
        return false;

    m_manager.reset();
    m_adjuster.reset();
    // The parser deciphers the file's private block in place: it gets a copy, so that the loaded bytes stay
    // the file's for the next opening (another version) and for the tag tree read below.
    const size_t length = size_t(m_loader->m_buffer.m_size);
    std::unique_ptr<unsigned char[]> bytes(new (std::nothrow) unsigned char[length]);
    if (!bytes)
        return false;
    std::memcpy(bytes.get(), m_loader->m_buffer.m_pData, length);
    m_parser.reset(new vendor_transferred::Parser);
    const error parsed = EngineCall(
        [&] { return m_parser->Init(bytes.get(), int(length), format_id(m_rawFormat), kParamSetting); });
    if (parsed != ErrorNone || m_parser->GetAdjuster() == nullptr || m_parser->RawPlane() == nullptr)
        return false;

    int area[4] = {};
    m_parser->GetEffectivePixelsArea(area);
    m_effectiveArea.SetRect(area[0], area[1], area[2], area[3]);
    m_adjuster.reset(new Adjuster(*m_parser->GetAdjuster()));

    Parameter const* parameters[kColorModes] = {};
    int count = 0;
    for (int mode = 0; mode < kColorModes; ++mode)
    {
        if (m_parser->IsValidColorMode(color_mode(mode)))
            parameters[count++] = m_parser->ParameterForColorMode(color_mode(mode));
    }
    m_manager.reset(new Manager);
    Manager* manager = m_manager.get();
    const error initialised = EngineCall(
        [&] { return manager->Init(m_parser->RawPlane(), count, parameters, m_adjuster.get(), true); });
    if (initialised != ErrorNone)
    {
        m_manager.reset();
        return false;
    }
    // The manager has taken the raw plane's samples or holds its own copy.
    m_parser->ReleaseRawPlane();
    return OpenStep_SetupNewPlane(signal);
}

bool XpRawRendererSource::OpenStep_SetupNewPlane(XpSharedPtr<XpSignal> signal)
{
    if (!beginStep(&XpRawRendererSource::OpenStep_SetupNewPlane, signal))
        return false;
    Manager* manager = m_manager.get();
    const int width = m_parser->Width();
    const int height = m_parser->Height();
    const int tile = int(m_tileSize);
    const error added = EngineCall(
        [&]
        {
            // Made without cache planes rather than made with them and switched off: the same set
            // without three image-size planes allocated for nothing.
            const error code = manager->AddNewPlaneSet(width, height, tile, false, 0);
            if (code == ErrorNone)
                manager->ResetStatus();
            return code;
        });
    if (added != ErrorNone)
        return false;
    return OpenStep_SetupAdjuster(signal);
}

bool XpRawRendererSource::OpenStep_SetupAdjuster(XpSharedPtr<XpSignal> signal)
{
    if (!beginStep(&XpRawRendererSource::OpenStep_SetupAdjuster, signal))
        return false;
    Manager* manager = m_manager.get();
    const long width = manager->Width(0);
    const long height = manager->Height(0);
    m_pixmap.reset();
    XpPixmapCache* pixmap = XpNewPixmap<XpPixmapCache>(width, height);
    if (pixmap == nullptr)
        return false;
    m_pixmap = XpSharedPtr<XpPixmapBase>(pixmap);
    ResetToneCurveTable();
    m_shading = XpShadingCorrection();

    the_curve::ToneCurve curves[4] = {};
    if (m_version == 0)
    {
        *m_adjuster = *m_parser->GetAdjuster();
    }
    else
    {
        XpMemoryFile memory(m_loader->m_buffer.m_pData, m_loader->m_buffer.m_size, false);
        memory.Open(XpAbstractFile::modeRead, 1);
        XpTiffTagManager tags;
        if (!tags.Load(memory, XpTiffTagManager::makerNoteParseAlways))
            return false;
        XpTiffTagIFD* ifd = m_version > 0 ? tags.GetNthPicVersionIFD(static_cast<unsigned long>(m_version)) : nullptr;
        if (ifd == nullptr)
            return false;
        *m_adjuster = Adjuster();
        tavu_ostrel_utility::PicVersionMgr::getPicVersionIfdTags(*m_adjuster, curves, ifd, &m_shading);
    }
    // A colour mode the file has no record for develops in the mode as shot, as the raw layer's loaders
    // develop it: the engine would refuse the settings and keep the previous file's or version's.
    if (!m_parser->IsValidColorMode(m_adjuster->userSelectColorMode))
        m_adjuster->userSelectColorMode = m_parser->GetColorModeAsShot();
    const model_id model = m_parser->ModelID();
    Adjuster& adjuster = *m_adjuster;
    const error applied = EngineCall(
        [&]
        {
            manager->Refer(adjuster);
            manager->Apply();
            TREParameter tre;
            tavu_ostrel_utility::Renderer::CalcTreParametersImpl(&tre, manager, model, adjuster);
            manager->ApplyTRE(tre);
            return ErrorNone;
        });
    if (applied != ErrorNone)
        return false;
    if (m_version != 0)
        CreateToneCurveTable(curves);
    return OpenStep_SetupRenderer(signal);
}

bool XpRawRendererSource::OpenStep_SetupRenderer(XpSharedPtr<XpSignal> signal)
{
    if (!beginStep(&XpRawRendererSource::OpenStep_SetupRenderer, signal))
        return false;
    std::vector<XpSharedPtr<tavu_morvane::Renderer>> renderers;
    Manager* manager = m_manager.get();
    const int tile = int(m_tileSize);
    for (long i = 0; i < m_rendererCount; ++i)
    {
        XpSharedPtr<tavu_morvane::Renderer> renderer;
        const error made = EngineCall(
            [&]
            {
                renderer = XpSharedPtr<tavu_morvane::Renderer>(new tavu_morvane::Renderer);
                const error code = renderer->Init(tile);
                if (code == ErrorNone)
                    renderer->SetManager(manager);
                return code;
            });
        if (made != ErrorNone)
            return false;
        renderers.push_back(renderer);
    }
    XpSingleLock lock(&m_tileLock);
    m_renderers.swap(renderers);
    return true;
}

tavu_morvane::RendererConf XpRawRendererSource::GetRendererConf() const
{
    return m_conf;
}

void XpRawRendererSource::GetRendererArray(std::vector<XpSharedPtr<tavu_morvane::Renderer>>& out) const
{
    XpSingleLock lock(&m_tileLock);
    out = m_renderers;
}

XpRectTemplate<long> XpRawRendererSource::GetTileRect(long tile) const
{
    if (!m_manager || m_manager->GetPlane(PlaneFinalR, 0) == nullptr)
        throw xpRawRendererErrorNoPlane;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    m_manager->Bounds(int(tile), &x0, &y0, &x1, &y1, 0);
    const XpRectTemplate<long> rect(x0, y0, long(x1) + 1, long(y1) + 1);
    const XpSizeTemplate<long> size(m_manager->Width(0), m_manager->Height(0));
    return XpRotateDirection(xpRotateDirection(m_rotateDirection.load())).GetRotatedRect(rect, size);
}

void XpRawRendererSource::GetNeedRenderTileArray(const XpRectTemplate<long>& rect, std::vector<long>& out) const
{
    out.clear();
    // Tiles exist only once the plane set does; before that there is nothing to render.
    if (!m_manager || m_manager->GetPlane(PlaneFinalR, 0) == nullptr)
        return;
    XpSingleLock lock(&m_tileLock);
    const long count = m_manager->NumTiles(0);
    std::vector<bool> done(size_t(std::max(count, 0L)), false);
    for (long tile : m_completedTiles)
    {
        if (tile >= 0 && tile < count)
            done[size_t(tile)] = true;
    }
    for (long tile = 0; tile < count; ++tile)
    {
        if (!done[size_t(tile)] && XpRectTemplate<long>::IsIntersected(GetTileRect(tile), rect))
            out.push_back(tile);
    }
}

void XpRawRendererSource::CompleteRender(long tile)
{
    XpSingleLock lock(&m_tileLock);
    m_completedTiles.push_back(tile);
}

long XpRawRendererSource::GetCompletedTileCount() const
{
    XpSingleLock lock(&m_tileLock);
    return long(m_completedTiles.size());
}

XpSizeTemplate<long> XpRawRendererSource::GetPlaneSize() const
{
    XpSingleLock lock(&m_sourceLock);
    if (!m_manager || m_manager->GetPlane(PlaneFinalR, 0) == nullptr)
        return XpSizeTemplate<long>(0, 0);
    return XpSizeTemplate<long>(m_manager->Width(0), m_manager->Height(0));
}

XpSharedPtr<XpPixmapBase> XpRawRendererSource::GetPixmap()
{
    XpSingleLock lock(&m_sourceLock);
    if (!m_manager || !m_pixmap)
        return XpSharedPtr<XpPixmapBase>();
    Plane* r = m_manager->GetPlane(PlaneFinalR, 0);
    Plane* g = m_manager->GetPlane(PlaneFinalG, 0);
    Plane* b = m_manager->GetPlane(PlaneFinalB, 0);
    if (r == nullptr || g == nullptr || b == nullptr)
        return XpSharedPtr<XpPixmapBase>();
    ApplyPostConversion(*r, *g, *b, 0, 0, r->Width() - 1, r->Height() - 1, *m_pixmap);
    switch (m_rotateDirection.load())
    {
    case xpRotateHalf:
        return RotateHalf(m_pixmap);
    case xpRotateRight:
        return RotatePixmap(m_pixmap, true);
    case xpRotateLeft:
        return RotatePixmap(m_pixmap, false);
    default:
        return m_pixmap;
    }
}

void XpRawRendererSource::ResetToneCurveTable()
{
    for (int t = 0; t < 4; ++t)
    {
        ToneCurveTable& table = m_toneCurveTables[size_t(t)];
        for (uint32_t i = 0; i < 65536; ++i)
            table.entries[i] = uint16_t(i);
        table.active = false;
    }
}

void XpRawRendererSource::CreateToneCurveTable(the_curve::ToneCurve const* curves)
{
    for (int t = 0; t < 4; ++t)
    {
        XpToneCurve curve;
        curve.AssignFromKxfToneCurve(&curves[t]);
        // A record the curve cannot be drawn from has no table: the identity stays, inactive.
        const uint16_t* table = curve.CreateToneCurveTable16bit(65536);
        if (table == nullptr)
            continue;
        std::memcpy(m_toneCurveTables[size_t(t)].entries, table, sizeof(uint16_t) * 65536);
        m_toneCurveTables[size_t(t)].active = true;
    }
}

void XpRawRendererSource::ApplyPostConversion(const Plane& r, const Plane& g, const Plane& b, long x0, long y0,
                                              long x1, long y1, XpPixmapBase& output)
{
    ApplyPostConversion(m_toneCurveTables.get(), m_shading, m_effectiveArea.Size(), r, g, b, x0, y0, x1, y1,
                        output);
}

void XpRawRendererSource::ApplyPostConversion(const ToneCurveTable* tables, XpShadingCorrection& shading,
                                              XpSizeTemplate<long> effectiveArea, const Plane& r, const Plane& g,
                                              const Plane& b, long x0, long y0, long x1, long y1,
                                              XpPixmapBase& output)
{
    if (!XpPixmapHoldsPixels(output))
        return;
    ColorSpace::PrepareGammas();
    // Never outside the planes or the output.
    const long width = r.Width();
    x0 = std::max(x0, 0L);
    y0 = std::max(y0, 0L);
    x1 = std::min({x1, width - 1, long(g.Width()) - 1, long(b.Width()) - 1, long(output.m_width) - 1});
    y1 = std::min({y1, long(r.Height()) - 1, long(g.Height()) - 1, long(b.Height()) - 1,
                   long(output.m_height) - 1});
    if (x0 > x1 || y0 > y1)
        return;

    long radius = 0, strength = 0, peripheral = 0;
    shading.GetParam(radius, strength, peripheral);
    const bool shadingOn = strength != 0 || peripheral != 0;
    const bool yPath = tables[0].active || shadingOn;

    // Three linear tables (65536 entries on the luminance path, 16384 without) and the 8-bit encoding.
    const uint32_t linearSize = yPath ? 65536 : 16384;
    const uint32_t step = 65536 / linearSize;
    const long columns = x1 - x0 + 1;
    std::unique_ptr<uint16_t[]> linear(new (std::nothrow) uint16_t[3 * size_t(linearSize)]);
    std::unique_ptr<uint8_t[]> encode(new (std::nothrow) uint8_t[65536]);
    const size_t paddedColumns = size_t((columns + kBlock - 1) / kBlock) * kBlock;
    std::unique_ptr<double[]> rates(shadingOn ? new (std::nothrow) double[paddedColumns] : nullptr);
    if (!linear || !encode || (shadingOn && !rates))
        return;
    RowTables rowTables = {tables[0].entries, {}, encode.get()};
    for (int c = 0; c < 3; ++c)
    {
        uint16_t* to = linear.get() + size_t(c) * linearSize;
        const uint16_t* entries = tables[c + 1].entries;
        for (uint32_t i = 0; i < linearSize; ++i)
            to[i] = ColorSpace::gamma2216[entries[i * step]];
        rowTables.linear[c] = to;
    }
    for (uint32_t i = 0; i < 65536; ++i)
        encode[i] = uint8_t(ColorSpace::invSGamma16[i] >> 8);

    const RowConverter row = ChooseRowConverter(yPath, shadingOn);
    unsigned char* base = static_cast<unsigned char*>(output.m_data);
    const size_t rowBytes = size_t(output.m_width) * 4;
    auto convert = [&](long y)
    {
        row(rowTables, rates.get(), r.GetAddress(0, int(y)), g.GetAddress(0, int(y)), b.GetAddress(0, int(y)),
            x0, x1, base + size_t(y) * rowBytes + size_t(x0) * 4);
    };
    if (!shadingOn)
    {
        for (long y = y0; y <= y1; ++y)
            convert(y);
        return;
    }
    std::fill(rates.get(), rates.get() + paddedColumns, 1.0);
    // Rows y and height - y lie at the same distance from the centre, exactly: they share their rates.
    for (long y = y0; y <= y1; ++y)
    {
        const long mirror = effectiveArea.h - y;
        const bool paired = mirror >= y0 && mirror <= y1 && mirror != y;
        if (paired && mirror < y)
            continue;
        shading.GetShadingRateRow(int(effectiveArea.w), int(effectiveArea.h), int(y), int(x0), int(x1),
                                  rates.get());
        convert(y);
        if (paired)
            convert(mirror);
    }
}

void XpRawRendererSource::Finalize()
{
    XpSingleLock lock(&m_sourceLock);
    finalizeLocked();
}

void XpRawRendererSource::finalizeLocked()
{
    if (m_manager)
        EngineCall(
            [&]
            {
                m_manager->Discard();
                return ErrorNone;
            });
    {
        // Renderers point at the manager: they go first.
        XpSingleLock lock(&m_tileLock);
        m_completedTiles.clear();
        m_renderers.clear();
    }
    m_manager.reset();
    m_parser.reset();
    m_adjuster.reset();
    m_pendingStep = nullptr;
    // A closed source is aimed at nothing: the next Initialize opens again, whatever it names.
    m_fileIdentity = FileIdentity();
}

bool XpRawRendererSource::TestSupportedSIMD()
{
    // Only old PowerPC hosts lacked the vector unit; every host this runs on has one.
    return true;
}

long XpRawRendererSource::TestRawFormat(const XpStringT<char>& path)
{
    const char* name = path.GetBuffer();
    if (name == nullptr)
        return 0;
    const char* slash = std::strrchr(name, '/');
    const char* dot = std::strrchr(slash != nullptr ? slash : name, '.');
    if (dot == nullptr)
        return 0;
    const char* ext = dot + 1;
    if (EqualNoCase(ext, "KXF"))
        return 1;
    if (EqualNoCase(ext, "KX2"))
        return 2;
    if (EqualNoCase(ext, "ZRW") || EqualNoCase(ext, "ZRWtmp"))
        return 3;
    return 0;
}
