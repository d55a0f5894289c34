/*
 * Opens a KXF, KX2 or ZRW raw file and holds what rendering needs: the parser, the engine manager
 * with its three plane sets, the adjuster and the as-shot facts taken from the tags. Opening reads
 * the whole file into memory, takes the tags from it, lets the parser decode it, hands the samples
 * to the manager and then builds the plane sets. Tile rendering passes through a gate of one mutex
 * and one condition variable. Runs with equal settings share the manager, while a run with other
 * settings waits until those have ended before it primes the manager anew. A run is started with
 * BeginTileRun, renders tiles through RenderTile and must be closed with EndTileRun.
 */
#include "KxfContext.h"

#include "EngineCall.h"

#include "Manager.h"
#include "Parser.h"
#include "Plane.h"
#include "Renderer.h"
#include "RowBands.h"

#include "XpErrors.h"
#include "XpFile.h"
#include "XpFileErrors.h"
#include "XpImageErrors.h"
#include "XpImageIo.h"
#include "XpMemoryFile.h"
#include "XpThread.h"
#include "XpTiffTagIFD.h"
#include "XpTiffTagManager.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <strings.h>

using namespace tavu_morvane;

namespace tavu_ostrel_utility
{

namespace
{

constexpr unsigned short kTagScreennailSize = 0xB02C; // maker note: LONG height, LONG width
constexpr int kTileDone = 10000;                     // engine tile status: developed

// Picks the format by extension, ignoring case. The value 4 stands for no known format, and
// OpenImpl turns it into ErrorFormat before the file is touched.
format_id KindFromPath(char const* path)
{
    char const* dot = std::strrchr(path, '.');
    char const* slash = std::strrchr(path, '/');
    // A dot ahead of the last slash belongs to a directory: "/shots.kxf/image" has no extension of
    // its own.
    if (dot == nullptr || (slash != nullptr && dot < slash))
        return format_id(4);
    ++dot;
    if (strcasecmp(dot, "KXF") == 0)
        return FormatKXF;
    if (strcasecmp(dot, "KX2") == 0)
        return FormatKX2;
    if (strcasecmp(dot, "ZRW") == 0 || strcasecmp(dot, "ZRWtmp") == 0)
        return FormatZRW;
    return format_id(4);
}

int EvenDown(int v)
{
    // Clears the lowest bit, so 375 becomes 374 and an even number stays as it is.
    return v & ~1;
}

struct FreeBytes
{
    // The block comes from posix_memalign, which must be paired with free and not with delete[].
    void operator()(unsigned char* p) const { std::free(p); }
};
using FileImage = std::unique_ptr<unsigned char[], FreeBytes>;

constexpr size_t kHugePage = size_t(2) << 20;

// A large image's room: an eighth more in whole huge pages, so that once read it can serve a plane of an
// uncompressed mosaic's size, margins included. The room past the file is never touched here.
size_t FileImageCapacity(size_t bytes)
{
    // For 40 MiB, an eighth more gives 45 MiB, which rounds up to 23 huge pages, or 46 MiB. Below
    // one huge page the size is returned unchanged. OpenImpl calls this again with the same
    // argument to tell Plane how big the block is, so the result must depend on nothing but the
    // size.
    return bytes >= kHugePage ? (bytes + bytes / 8 + kHugePage - 1) / kHugePage * kHugePage : bytes;
}

// Room for a whole file plus one byte (FileImageCapacity(bytes) in all), null when memory is short.
// Reading into fresh memory costs more in page faults than in copying: a large image sits on huge pages,
// faulted in by bands of pages on several threads before the read fills it.
FileImage AllocateFileImage(size_t bytes)
{
    const size_t capacity = FileImageCapacity(bytes);
    void* block = nullptr;
    if (posix_memalign(&block, bytes >= kHugePage ? kHugePage : 16, capacity) != 0)
        return nullptr;
    FileImage image(static_cast<unsigned char*>(block));
    if (bytes >= kHugePage)
    {
        ::madvise(block, capacity, MADV_HUGEPAGE);
        // One write per 4096 bytes is enough to fault a page in. The page count is rounded up, so
        // a last partial page is touched too, and its first byte still lies within the requested
        // bytes.
        constexpr size_t kPage = 4096;
        unsigned char* const first = image.get();
        RunInBands(int((bytes + kPage - 1) / kPage),
                   [first](int, int begin, int end)
                   {
                       for (int page = begin; page < end; ++page)
                           first[size_t(page) * kPage] = 0;
                   });
    }
    return image;
}

} // namespace

KXF::KXF(bool halfSize)
    : _fileError(0), _parser(nullptr), _manager(), _adjuster(nullptr), _versionMgr(nullptr),
      _historyOffset(0), _halfSize(halfSize), _primed(false), _rawWidth(0), _rawHeight(0),
      _effectivePixelsArea(), _displayArea(), _screennailWidth(kDefaultScreennailWidth),
      _screennailHeight(kDefaultScreennailHeight), _tileSize(256), _viewInfo(0), _formatVersion(4),
      _numColorModes(0), _colorModes{}, _colorModeAsShot(ColorModeAsShot), _colorSpaceAsShot(-1),
      _paramSetting(ParamSetting1), _memoryCache(true), _modeParameters{}
{
}

KXF::~KXF()
{
    Close();
}

// Brings the context back to a state without a file; it can be called repeatedly because the
// pointers are nulled after deletion. The manager was initialised with pointers to the parser's
// parameters and to this adjuster, so its reference is dropped before they are deleted.
error KXF::Close()
{
    _fileError = 0;
    _packedSets.store(0);
    DestroyVersionManager();
    _manager.reset();
    delete _parser;
    _parser = nullptr;
    delete _adjuster;
    _adjuster = nullptr;
    _rawWidth = 0;
    _rawHeight = 0;
    _effectivePixelsArea.SetEmpty();
    _numColorModes = 0;
    _colorModeAsShot = ColorModeAsShot;
    _colorSpaceAsShot = -1;
    return ErrorNone;
}

error KXF::Open(char const* path, bool withVersions)
{
    XpTempFpuRcReset rounding;
    return error(EngineCall([&] { return OpenImpl(path, withVersions); }));
}

// Opens without versions and stops before the manager is initialised, for callers that need the
// parsed settings but no developed pixels.
error KXF::OpenForCopy(char const* path)
{
    XpTempFpuRcReset rounding;
    return error(EngineCall([&] { return OpenImpl(path, false, true); }));
}

// Starts by closing whatever was open. A failure part of the way through returns at once and
// leaves the objects made so far in place, to be deleted by the next Close or Open. File and
// memory trouble while reading is also recorded in _fileError, beside the broader code returned.
error KXF::OpenImpl(char const* path, bool withVersions, bool forCopy)
{
    Close();
    if (path == nullptr)
        return ErrorFormat;
    _manager = XpSharedPtr<Manager>(new Manager);
    _primed = false; // a new manager holds no settings yet
    _parser = new vendor_transferred::Parser;
    CreateVersionManager(path);

    const format_id kind = KindFromPath(path);
    if (kind == format_id(4))
        return ErrorFormat;

    XpFile file{XpStringT<char>(path)};
    long status = file.Open(XpAbstractFile::modeRead, 1);
    if (status != 0)
    {
        _fileError = status;
        return ErrorInit;
    }
    const long long size = file.GetSize();
    if (size < 0 || size > kMaxFileSize)
    {
        file.Close();
        _fileError = xperrNoMemory;
        return ErrorMemory;
    }
    // The extra byte keeps the allocation above zero even for an empty file.
    FileImage buffer = AllocateFileImage(size_t(size) + 1);
    if (buffer == nullptr)
    {
        file.Close();
        _fileError = xperrNoMemory;
        return ErrorMemory;
    }
    long long done = 0;
    status = size > 0 ? file.Read(buffer.get(), size, &done) : 0;
    file.Close();
    // A read that reports success but delivers fewer bytes than the file size counts as a failure,
    // so the parser never sees a partly filled buffer.
    if (status == 0 && done != size)
        status = xperrFileReadFailed;
    if (status != 0)
    {
        _fileError = status;
        return ErrorInit;
    }

    {
        // The memory file and the tag manager live only in this block, so they are gone before the
        // buffer they read from is given to the planes. Tags that fail to load are not an error:
        // the parser still decides whether the file can be opened.
        XpMemoryFile memory(buffer.get(), size, false);
        memory.Open(XpAbstractFile::modeRead, 1);
        XpTiffTagManager tags;
        const long hint =
            kind == FormatKXF ? XpTiffTagManager::makerNoteKeepBytes : XpTiffTagManager::makerNoteParseAlways;
        if (tags.Load(memory, hint))
        {
            if (XpTiffTagIFD const* history = tags.GetHistoryIFD())
                _historyOffset = history->GetIfdOffsetAsOfLoading();
            if (XpTiffTagIFD const* maker = tags.GetMakerNoteIFD())
            {
                const unsigned long height = maker->FindLong(kTagScreennailSize, false, 0);
                const unsigned long width = maker->FindLong(kTagScreennailSize, false, 1);
                if (width > 0 && height > 0)
                {
                    // Width and height are judged as a pair: if either exceeds the limit, both
                    // take the defaults, so a stored side is never combined with a default one.
                    const bool sane =
                        width <= unsigned(kMaxScreennailSide) && height <= unsigned(kMaxScreennailSide);
                    _screennailWidth = sane ? int32_t(width) : kDefaultScreennailWidth;
                    _screennailHeight = sane ? int32_t(height) : kDefaultScreennailHeight;
                }
            }
            if (XpTiffTagIFD const* ifd0 = tags.GetNthIFD(0))
            {
                // The results equal the number of counter-clockwise quarter turns that set the
                // image upright: orientation 8 needs one, 3 needs two and 6 needs three.
                switch (ifd0->FindShort(XpTiffTagManager::tagOrientation, false))
                {
                case 6:
                    _viewInfo = 3;
                    break;
                case 8:
                    _viewInfo = 1;
                    break;
                case 3:
                    _viewInfo = 2;
                    break;
                default:
                    break;
                }
            }
            _colorSpaceAsShot = tags.IsAdobeRGB() ? 1 : 0;
        }
    }

    error result = _parser->Init(buffer.get(), int(size), kind, _paramSetting);
    if (result != ErrorNone)
        return result;

    _formatVersion = _parser->FormatVersion();
    _rawWidth = _parser->Width();
    _rawHeight = _parser->Height();
    // Below this the 1/16 set would be empty.
    if (_rawWidth < kMinRawSide || _rawHeight < kMinRawSide)
        return ErrorFormat;
    int area[4] = {};
    _parser->GetEffectivePixelsArea(area);
    _displayArea.SetRect(area[0], area[1], area[2], area[3]);
    _effectivePixelsArea = _displayArea;
    // Plane set 0 has half the raw size in this mode, so the crop applied to it must be halved as
    // well. _displayArea keeps the raw coordinates.
    if (_halfSize)
        _effectivePixelsArea.SetRect(area[0] / 2, area[1] / 2, area[2] / 2, area[3] / 2);

    if (_parser->GetAdjuster() == nullptr)
        return ErrorFormat;
    // The context owns a copy, so later changes through SetAdjuster leave the parser's own
    // adjuster untouched.
    _adjuster = new Adjuster(*_parser->GetAdjuster());
    _colorModeAsShot = _parser->GetColorModeAsShot();

    // Packs the valid modes to the front of two parallel arrays. If modes 0, 2 and 3 are valid,
    // they land at indexes 0, 1 and 2, and _numColorModes ends at 3.
    for (int mode = 0; mode < kMaxColorModes; ++mode)
    {
        if (!_parser->IsValidColorMode(color_mode(mode)))
            continue;
        _colorModes[_numColorModes] = color_mode(mode);
        _modeParameters[_numColorModes] = _parser->ParameterForColorMode(color_mode(mode));
        ++_numColorModes;
    }
    if (_numColorModes == 0)
        return ErrorFormat;
    // The parser, adjuster and color modes stay available, but there is no manager and there are
    // no plane sets, so the loaders answer ErrorInit.
    if (forCopy)
    {
        _parser->ReleaseRawPlane();
        _manager.reset();
        return ErrorNone;
    }
    Manager* manager = _manager.get();
    result = error(EngineCall(
        [&]
        { return manager->Init(_parser->RawPlane(), _numColorModes, _modeParameters, _adjuster, true); }));
    if (result != ErrorNone)
        return result;
    // The manager has taken the samples or holds its own copy; the raw-file memory budget counts on the
    // parser's plane being gone.
    _parser->ReleaseRawPlane();
    // The file's pages, already faulted in, become the first of the sets' planes they can hold; whatever
    // no plane took is freed once the sets are made.
    Plane::KeepSpare(buffer.release(), FileImageCapacity(size_t(size) + 1));
    // A destructor does this because the returns below, on success or failure, must all give up
    // the spare block.
    struct DropSpare
    {
        ~DropSpare() { Plane::DropSpare(); }
    } dropSpare;

    struct SetSize
    {
        int width, height;
    };
    // The index is the plane set number used throughout: 0 is the main image, 1 the thumbnail and
    // 2 the icon. A raw size of 6000 x 4000 gives 750 x 500 for set 1 and 374 x 250 for set 2,
    // since 375 is made even.
    const SetSize sets[3] = {
        {Width(), Height()}, {ThumbnailWidth(), ThumbnailHeight()}, {IconWidth(), IconHeight()}};
    for (int set = 0; set < 3; ++set)
    {
        result = error(EngineCall(
            [&]
            {
                return manager->AddNewPlaneSet(sets[set].width, sets[set].height, _tileSize,
                                               set != 0 || _memoryCache, set);
            }));
        if (result != ErrorNone)
            return result;
    }
    manager->ResetStatus();

    if (withVersions)
    {
        result = InitializeVersions();
        if (result != ErrorNone)
        {
            DestroyVersionManager();
            return result;
        }
    }
    return ErrorNone;
}

// This and the accessors below also work without a parser, as after Close: getters return a
// neutral value and setters do nothing.
model_id KXF::ModelID() const
{
    return _parser != nullptr ? _parser->ModelID() : model_id(0);
}

int KXF::NumToneCurves() const
{
    return _parser != nullptr ? _parser->NumToneCurves() : 0;
}

the_curve::ToneCurve** KXF::GetToneCurves() const
{
    return _parser != nullptr ? _parser->GetToneCurves() : nullptr;
}

void KXF::SetToneCurves(the_curve::ToneCurve const** curves)
{
    if (_parser != nullptr)
        _parser->SetToneCurves(curves);
}

the_curve::curve_channel KXF::GetCurveChannel() const
{
    return _parser != nullptr ? _parser->GetCurveChannel() : the_curve::CurveChannelY;
}

void KXF::SetCurveChannel(the_curve::curve_channel channel)
{
    if (_parser != nullptr)
        _parser->SetCurveChannel(channel);
}

Parameter* KXF::ParameterForColorMode(color_mode mode) const
{
    return _parser != nullptr ? _parser->ParameterForColorMode(mode) : nullptr;
}

Parameter* KXF::GetAsShotParameter() const
{
    return _parser != nullptr ? _parser->ParameterForColorMode(_parser->GetColorModeAsShot()) : nullptr;
}

bool KXF::IsValidColorMode(color_mode mode) const
{
    return _parser != nullptr && _parser->IsValidColorMode(mode);
}

void KXF::SetAdjuster(Adjuster const& adjuster)
{
    if (_adjuster == nullptr)
    {
        _adjuster = new Adjuster(adjuster);
        return;
    }
    *_adjuster = adjuster;
    // A color mode this file does not offer is replaced by the as-shot mode.
    if (_parser != nullptr && !_parser->IsValidColorMode(_adjuster->userSelectColorMode))
        _adjuster->userSelectColorMode = _parser->GetColorModeAsShot();
}

void KXF::GetViewInfo(int* out) const
{
    if (out != nullptr)
        *out = _viewInfo;
}

// OpenImpl reads both values, so they must be set before opening; plane sets already made are not
// changed by a later call.
void KXF::SetDevelopmentEngineParameters(param_setting setting, bool memoryCache)
{
    _paramSetting = setting;
    _memoryCache = memoryCache;
}

void KXF::ResetManager()
{
    if (_manager)
        _manager->ResetStatus();
}

int KXF::Width() const
{
    return _halfSize ? _rawWidth / 2 : _rawWidth;
}

int KXF::Height() const
{
    return _halfSize ? _rawHeight / 2 : _rawHeight;
}

int KXF::ThumbnailWidth() const
{
    return EvenDown(_rawWidth / 8);
}

int KXF::ThumbnailHeight() const
{
    return EvenDown(_rawHeight / 8);
}

int KXF::IconWidth() const
{
    return EvenDown(_rawWidth / 16);
}

int KXF::IconHeight() const
{
    return EvenDown(_rawHeight / 16);
}

// Renders every tileStride-th tile starting from firstTile. With a stride of 4 and 10 tiles, the
// worker starting at 1 takes 1, 5 and 9, so workers with different starts below the stride never
// share a tile. Errors go into the job's shared firstError, as the return value is always null.
void* KXF::tnRenderingThreadProc(void* data)
{
    auto* job = static_cast<KxfRenderingJob*>(data);
    if (job == nullptr || job->renderer == nullptr || job->conf == nullptr)
        return nullptr;
    auto fail = [job](int32_t code)
    {
        if (job->firstError != nullptr)
        {
            int32_t none = 0;
            // The exchange succeeds only while the value is still 0, so the earliest failure is
            // kept and later ones from other workers are dropped.
            job->firstError->compare_exchange_strong(none, code);
        }
    };
    const int32_t stride = job->tileStride > 0 ? job->tileStride : 4;
    for (int32_t tile = job->firstTile; tile < job->tileCount; tile += stride)
    {
        // Once any worker has failed the load's result is thrown away.
        if (job->firstError != nullptr && job->firstError->load() != 0)
            break;
        const bool cancel = false;
        const int32_t code = EngineCall(
            [&]
            {
                if (job->context == nullptr)
                    return job->renderer->Run(tile, *job->conf, cancel);
                return job->context->RenderTile(*job->renderer, *job->conf, tile);
            });
        if (code != 0)
        {
            fail(code);
            break;
        }
        if (job->progress != nullptr && job->tileCount > 0 && job->finishedCounter != nullptr)
        {
            // The counter is shared by the workers, so the percentage covers the whole load: the
            // third of 10 finished tiles reports 30, whichever worker did it.
            const int32_t n = job->finishedCounter->fetch_add(1) + 1;
            if (job->progress->ProgressCallback(long(n) * 100 / job->tileCount) == xperrImageCancelled)
            {
                fail(xperrImageCancelled);
                break;
            }
        }
    }
    return nullptr;
}

// Returns ErrorNone with the run counted, and the caller then owes one EndTileRun. On any other
// result no run was started and EndTileRun must not be called. The conditions are checked again
// after each wake, because another waiter may have got in first.
error KXF::BeginTileRun(Adjuster const& settings, std::function<error()> const& prime,
                       std::function<bool()> const& cancelled)
{
    std::unique_lock<std::mutex> lock(_gateMutex);
    bool needsPrime = true;
    for (;;)
    {
        // A stopped run would only prime settings no one wants any more, and hold up those who do.
        if (cancelled && cancelled())
        {
            // Runs of the running settings may have waited for this one.
            _gateChanged.notify_all();
            return ErrorUnknown;
        }
        if (!_gatePriming)
        {
            const bool same = _primed && _manager && !_manager->Changed(settings);
            // A run with other settings waiting keeps new runs of these from starving it.
            if (same && (_gateRunners == 0 || _gateWaitingPrimers == 0))
            {
                ++_gateRunners;
                return ErrorNone;
            }
            needsPrime = !same;
            if (needsPrime && _gateRunners == 0)
            {
                // The flag keeps other runs out while the mutex is released, so a long prime does
                // not block threads that need the mutex briefly. On success the run is counted
                // before anyone is woken, so no other run can re-prime in between. On failure it
                // is not counted, and the woken waiters try for themselves.
                _gatePriming = true;
                lock.unlock();
                _syncObject.Lock();
                const error result = error(EngineCall([&] { return prime(); }));
                _syncObject.Unlock();
                lock.lock();
                _gatePriming = false;
                if (result == ErrorNone)
                    ++_gateRunners;
                _gateChanged.notify_all();
                return result;
            }
        }
        if (needsPrime)
            ++_gateWaitingPrimers;
        _gateChanged.wait(lock);
        if (needsPrime)
            --_gateWaitingPrimers;
    }
}

void KXF::ClaimTile(int planeSet, int tile)
{
    std::unique_lock<std::mutex> lock(_gateMutex);
    // The key holds both set and tile, so equal tile numbers in different plane sets do not block
    // each other.
    _gateChanged.wait(lock, [&] { return _claimedTiles.count({planeSet, tile}) == 0; });
    _claimedTiles.insert({planeSet, tile});
}

void KXF::ReleaseTile(int planeSet, int tile)
{
    std::lock_guard<std::mutex> lock(_gateMutex);
    _claimedTiles.erase({planeSet, tile});
    _gateChanged.notify_all();
}

// The claim comes before the status check: when two runs want the same tile, the second waits for
// the first, then finds the tile done and returns. TileHold releases the claim on every way out.
error KXF::RenderTile(tavu_morvane::Renderer& renderer, RendererConf const& conf, int tile)
{
    const int set = conf._planeSet;
    ClaimTile(set, tile);
    struct TileHold
    {
        KXF* context;
        int set, tile;
        ~TileHold() { context->ReleaseTile(set, tile); }
    } hold{this, set, tile};
    // The engine repeats its whole chain on a done tile until the settings change again (its required
    // level stays where the last change put it): a same-settings run would develop every tile anew.
    if (_manager && _manager->TileStatus(tile, set) >= kTileDone)
        return ErrorNone;
    // Sets one bit per plane set, for instance value 2 for set 1; the limit of 31 keeps the shift
    // within a positive int. IsDevelopedFor reports a marked set as not developed, and Close
    // clears the marks.
    if (conf._aggressive != 0 && set >= 0 && set < 31)
        _packedSets.fetch_or(1 << set);
    const bool cancel = false;
    return renderer.Run(tile, conf, cancel);
}

// Tells whether every tile of the set is already done for these settings. False can also mean that
// a run or prime is going on, so it is no proof that tiles are missing.
bool KXF::IsDevelopedFor(Adjuster const& settings, int planeSet)
{
    Adjuster copy(settings);
    // The same replacement that Develop makes before priming; without it, settings with an
    // unavailable mode would be compared in a form that was never primed.
    if (!IsValidColorMode(copy.userSelectColorMode))
        copy.userSelectColorMode = GetColorModeAsShot();
    std::lock_guard<std::mutex> lock(_gateMutex);
    // Tile statuses change only within runs and primes: none may be going on while they are read.
    if (_gatePriming || _gateRunners != 0 || !_primed || !_manager || _manager->Changed(copy) || planeSet < 0 ||
        planeSet >= 31 || (_packedSets.load() & (1 << planeSet)) != 0)
        return false;
    const int tiles = _manager->NumTiles(planeSet);
    for (int tile = 0; tile < tiles; ++tile)
        if (_manager->TileStatus(tile, planeSet) < kTileDone)
            return false;
    // A set without tiles would pass the loop untested, so it is reported as not developed.
    return tiles > 0;
}

void KXF::WakeTileRuns()
{
    {
        // Taking the mutex for a moment closes a gap: a run that has just found itself not
        // cancelled still holds it until it sleeps. Notifying without this step could fall between
        // the check and the wait, and the wake would be lost.
        std::lock_guard<std::mutex> lock(_gateMutex);
    }
    _gateChanged.notify_all();
}

void KXF::EndTileRun()
{
    std::lock_guard<std::mutex> lock(_gateMutex);
    // Waiters are woken when the last run ends, since a prime with other settings needs the count
    // at 0. The test for a positive count keeps it from going negative.
    if (_gateRunners > 0 && --_gateRunners == 0)
        _gateChanged.notify_all();
}

} // namespace tavu_ostrel_utility
