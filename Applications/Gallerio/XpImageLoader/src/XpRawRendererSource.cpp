#include "XpRawRendererSource.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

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
constexpr param_setting kParamSetting = ParamSetting1;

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

// One row of the conversion. kYPath: the luminance split runs (Y table active or shading on); kShading:
// shading on, rates holds the row's rate per column from x0. Without the split a table is only indexed by
// 4 x sample, so linear holds every fourth entry and is indexed by the sample's low 14 bits.
template <bool kYPath, bool kShading>
void ConvertRow(const RowTables& tables, const double* rates, const short* rowR, const short* rowG,
                const short* rowB, long x0, long x1, unsigned char* out)
{
    const uint16_t* tone = tables.tone;
    const uint16_t* linearR = tables.linear[0];
    const uint16_t* linearG = tables.linear[1];
    const uint16_t* linearB = tables.linear[2];
    const uint8_t* encode = tables.encode;
    for (long x = x0; x <= x1; ++x, out += 4)
    {
        int lr, lg, lb;
        if constexpr (kYPath)
        {
            const int r = 4 * rowR[x], g = 4 * rowG[x], b = 4 * rowB[x];
            int luma = (2449 * r + 4809 * g + 934 * b) >> 13;
            const int cb = (4096 * b - 1383 * r - 2714 * g) >> 13;
            const int cr = (4096 * r - 3430 * g - 666 * b) >> 13;
            if constexpr (kShading)
            {
                const double s = rates[x - x0];
                if (s != 0.0 && s != 1.0)
                {
                    // A stored profile may make the rate tiny or negative: keep the quotient in range. The
                    // conversion truncates like the definition's trunc.
                    const double q = double(luma) / s;
                    luma = q >= 65535.0 ? 65535 : (q <= -2147483648.0 ? INT32_MIN : int(q));
                }
            }
            // (8192 T + v) >> 13 is T + (v >> 13), and both are negative together: the sums need no 64 bits.
            const int t = tone[luma & 0xFFFF];
            lr = linearR[Clamp16(t + ((11485 * cr) >> 13))];
            lg = linearG[Clamp16(t + ((-2819 * cb - 5850 * cr) >> 13))];
            lb = linearB[Clamp16(t + ((14516 * cb + cr) >> 13))];
        }
        else
        {
            lr = linearR[rowR[x] & 0x3FFF];
            lg = linearG[rowG[x] & 0x3FFF];
            lb = linearB[rowB[x] & 0x3FFF];
        }
        out[0] = encode[Clip13(14306 * lr - 6820 * lg + 707 * lb)];
        out[1] = encode[Clip13(-1555 * lr + 10614 * lg - 867 * lb)];
        out[2] = encode[Clip13(-96 * lr - 739 * lg + 9029 * lb)];
    }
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
        [&] { return manager->Init(m_parser->RawPlane(), count, parameters, m_adjuster.get()); });
    if (initialised != ErrorNone)
    {
        m_manager.reset();
        return false;
    }
    // The manager holds its own copy of the raw plane.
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
    std::unique_ptr<double[]> rates(shadingOn ? new (std::nothrow) double[size_t(columns)] : nullptr);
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

    typedef void (*Row)(const RowTables&, const double*, const short*, const short*, const short*, long, long,
                        unsigned char*);
    const Row row = !yPath ? &ConvertRow<false, false>
                           : (shadingOn ? &ConvertRow<true, true> : &ConvertRow<true, false>);
    unsigned char* base = static_cast<unsigned char*>(output.m_data);
    const size_t rowBytes = size_t(output.m_width) * 4;
    for (long y = y0; y <= y1; ++y)
    {
        if (shadingOn)
            shading.GetShadingRateRow(int(effectiveArea.w), int(effectiveArea.h), int(y), int(x0), int(x1),
                                      rates.get());
        row(rowTables, rates.get(), r.GetAddress(0, int(y)), g.GetAddress(0, int(y)), b.GetAddress(0, int(y)),
            x0, x1, base + size_t(y) * rowBytes + size_t(x0) * 4);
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
