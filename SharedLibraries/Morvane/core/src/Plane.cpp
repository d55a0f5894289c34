/*
 * Stores an image of 16-bit samples in one block that also holds a margin on all four sides and
 * some padding. PlaneLength sizes the block and refuses what the 32-bit fields can't hold; Init
 * allocates such a block while InitOn borrows one from the caller, and both end in Adopt, which
 * derives the layout and frees only what the plane owned. Large blocks can be recycled through a
 * single process-wide spare guarded by a lock. The fills, the test pattern, the mirrored margin
 * and the copies do nothing until a block is in place.
 */
#include "Plane.h"

#include "RowBands.h"

#include <sys/mman.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <numbers>
#include <utility>

namespace tavu_morvane
{

namespace
{

constexpr size_t kHugePage = size_t(2) << 20;

// Guards the two variables below, which change together: the size is 0 whenever the pointer is
// null.
std::mutex g_spareLock;
void* g_spare = nullptr;
size_t g_spareBytes = 0;

// The spare when it holds bytes without wasting most of itself, else null.
void* TakeSpare(size_t bytes)
{
    std::lock_guard<std::mutex> lock(g_spareLock);
    // A spare of 8 MiB serves requests from 4 to 8 MiB; a smaller one would tie up more than half
    // of it unused.
    if (g_spare == nullptr || bytes > g_spareBytes || bytes < g_spareBytes / 2)
        return nullptr;
    // Clearing the spare under the lock hands ownership to one caller, so two threads can't get
    // the same block.
    void* block = g_spare;
    g_spare = nullptr;
    g_spareBytes = 0;
    return block;
}

} // namespace

Plane::Plane(char const* name)
    : _name(name), _margin(0), _width(0), _height(0), _realWidth(0), _realHeight(0), _realLength(0),
      _memory(nullptr), _top(nullptr), _ownsMemory(false)
{
}

Plane::~Plane()
{
    ReleaseSamples();
}

void Plane::ReleaseSamples()
{
    if (_ownsMemory)
        FreeSamples(_memory);
    _memory = nullptr;
    _ownsMemory = false;
}

int16_t* Plane::AllocateSamples(int64_t count)
{
    // A count of zero or less still asks for one sample, so null can only mean failure.
    const size_t bytes = size_t(count > 0 ? count : 1) * sizeof(int16_t);
    if (bytes >= kHugePage)
    {
        if (void* spare = TakeSpare(bytes))
        {
            auto* first = static_cast<unsigned char*>(spare);
            const int pages = int((bytes + kHugePage - 1) / kHugePage);
            // A reused block holds old samples, so the requested part is zeroed. Bands are whole
            // huge pages, so no page is split between threads; 5 MiB makes 3 pages and the last
            // band stops at 5 MiB, not 6.
            RunInBands(pages,
                       [first, bytes](int, int begin, int end)
                       {
                           const size_t from = size_t(begin) * kHugePage;
                           std::memset(first + from, 0, std::min(bytes, size_t(end) * kHugePage) - from);
                       });
            return static_cast<int16_t*>(spare);
        }
    }
    void* block = nullptr;
    if (posix_memalign(&block, bytes >= kHugePage ? kHugePage : 16, bytes) != 0)
        return nullptr;
    // Only advice: without transparent huge pages the block is ordinary memory.
    if (bytes >= kHugePage)
        ::madvise(block, bytes, MADV_HUGEPAGE);
    return static_cast<int16_t*>(block);
}

void Plane::FreeSamples(int16_t* samples)
{
    std::free(samples);
}

void Plane::KeepSpare(void* block, size_t bytes)
{
    if (block == nullptr)
        return;
    // TakeSpare serves only requests of at least a huge page, and the bands above count pages from
    // an aligned start. The size given must not exceed the block's real size, as later requests
    // are checked against it.
    if (bytes < kHugePage || reinterpret_cast<uintptr_t>(block) % kHugePage != 0)
    {
        std::free(block);
        return;
    }
    void* old = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_spareLock);
        old = g_spare;
        g_spare = block;
        g_spareBytes = bytes;
    }
    // The replaced block is freed after the lock is released, so other threads don't wait for it.
    std::free(old);
}

void Plane::DropSpare()
{
    void* old = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_spareLock);
        old = g_spare;
        g_spare = nullptr;
        g_spareBytes = 0;
    }
    std::free(old);
}

int64_t Plane::PlaneLength(int width, int height, int margin)
{
    // Sizes come from files: the layout is computed in 64 bits and refused when it cannot be addressed
    // with the 32-bit fields, instead of wrapping into a short allocation.
    if (width < 0 || height < 0 || margin < 0)
        return -1;
    // The row length is a multiple of 8 that always covers width plus both margins: width 100 and
    // margin 8 give 96 + 16 + 8 = 120, then 128. The 32 extra samples leave room for aligning the
    // first image sample in Adopt.
    const int64_t realWidth = 8 * ((8 * (int64_t(width) / 8) + 2 * int64_t(margin) + 8) / 8) + 8;
    const int64_t realHeight = int64_t(height) + 2 * int64_t(margin);
    const int64_t realLength = realHeight * realWidth + 32;
    if (realWidth > INT32_MAX || realHeight > INT32_MAX || realLength > INT32_MAX)
        return -1;
    return realLength;
}

error_t Plane::Init(int width, int height, int margin)
{
    const int64_t length = PlaneLength(width, height, margin);
    if (length < 0)
        return ErrorMemory;
    // The new block is obtained before the old one goes, so a failed Init leaves the plane
    // unchanged.
    int16_t* memory = AllocateSamples(length);
    if (memory == nullptr)
        return ErrorMemory;
    return Adopt(width, height, margin, memory, true);
}

error_t Plane::InitOn(int width, int height, int margin, int16_t* samples)
{
    // The caller keeps ownership: the samples must span PlaneLength and outlive their use here.
    if (samples == nullptr || PlaneLength(width, height, margin) < 0)
        return ErrorMemory;
    return Adopt(width, height, margin, samples, false);
}

error_t Plane::Adopt(int width, int height, int margin, int16_t* samples, bool owns)
{
    const int64_t realWidth = 8 * ((8 * (int64_t(width) / 8) + 2 * int64_t(margin) + 8) / 8) + 8;
    const int64_t realHeight = int64_t(height) + 2 * int64_t(margin);
    // Frees a block the plane owns, so the samples passed in must not be that block.
    ReleaseSamples();
    _memory = samples;
    _ownsMemory = owns;
    _width = width;
    _height = height;
    _margin = margin;
    _realWidth = int32_t(realWidth);
    _realHeight = int32_t(realHeight);
    _realLength = int32_t(PlaneLength(width, height, margin));
    // Skips the top margin rows and the left margin, adds 32 bytes and rounds down to 16. Rounding
    // loses at most 15 bytes, so the margin's first sample stays inside the block. With margin 8,
    // row length 128 and an aligned block the offset is 2064 + 32 = 2096 bytes.
    const uintptr_t top =
        (reinterpret_cast<uintptr_t>(_memory) + 2 * (uintptr_t(margin) * _realWidth + margin) + 32) &
        ~uintptr_t(15);
    _top = reinterpret_cast<int16_t*>(top);
    return ErrorNone;
}

// Blocks change hands with their ownership flags and no sample is copied; each plane keeps its own
// name.
void Plane::Swap(Plane& other)
{
    std::swap(_margin, other._margin);
    std::swap(_width, other._width);
    std::swap(_height, other._height);
    std::swap(_realWidth, other._realWidth);
    std::swap(_realHeight, other._realHeight);
    std::swap(_realLength, other._realLength);
    std::swap(_memory, other._memory);
    std::swap(_top, other._top);
    std::swap(_ownsMemory, other._ownsMemory);
}

void Plane::Clear()
{
    Fill(short(0));
}

void Plane::Fill(short val)
{
    if (_memory == nullptr)
        return;
    // Covers margins and padding too, unlike the four-value fill, which writes the image only.
    for (int32_t i = 0; i < _realLength; ++i)
        _memory[i] = val;
}

void Plane::Fill(short val00, short val01, short val10, short val11)
{
    if (_top == nullptr)
        return;
    for (int y = 0; y < _height; ++y)
    {
        int16_t* row = GetAddress(0, y);
        // The first digit is the row's parity and the second the column's, so x = 1, y = 0 gets
        // val01.
        const short even = (y & 1) ? val10 : val00;
        const short odd = (y & 1) ? val11 : val01;
        for (int x = 0; x < _width; ++x)
            row[x] = (x & 1) ? odd : even;
    }
}

void Plane::CZP()
{
    if (_top == nullptr)
        return;
    const double w = _width;
    const double h = _height;
    for (int y = 0; y < _height; ++y)
    {
        for (int x = 0; x < _width; ++x)
        {
            const double fx = 0.5 + (x + (-0.5 * w));
            const double fy = 0.5 + ((-0.5 * h) + y);
            const double r = std::hypot(fx, fy);
            // Reduces to pi * r * r / h, so the rings tighten outwards and reach half a cycle per
            // sample at r = h / 2.
            const double phi = ((((h * r) * (1.0 / h)) * 0.5) * r * 2.0 * std::numbers::pi) * (1.0 / h);
            double v = (std::cos(phi) * 0.4 + 0.5) * 8192.0;
            // Each quadrant about the centre keeps different mosaic sites: all of them, those with
            // x + y even, odd x on even y, or even x on odd y. The others drop to the 512 offset.
            bool keep;
            if (fx >= 0 && fy >= 0)
                keep = true;
            else if (fx >= 0)
                keep = ((x + y) & 1) == 0;
            else if (fy >= 0)
                keep = (x & 1) == 1 && (y & 1) == 0;
            else
                keep = (x & 1) == 0 && (y & 1) == 1;
            if (!keep)
                v = 0.0;
            double g = 1.0;
            if ((y & 1) == 0 && (x & 1) == 1)
                g = 256.0 / 533.0;
            else if ((y & 1) == 1 && (x & 1) == 0)
                g = 256.0 / 382.0;
            SetPixel(x, y, short(v * g + 512.0));
        }
    }
}

void Plane::Mirror()
{
    // Width and height must exceed the margin for each reflected source to lie inside the image.
    if (_memory == nullptr || _top == nullptr || _margin == 0 || _width <= 0 || _height <= 0)
        return;
    const int m = _margin;
    const int w = _width;
    const int h = _height;
    // Reflection about the edge sample keeps the mosaic phase in the margins.
    for (int y = -m; y < h + m; ++y)
    {
        int16_t* row = GetAddress(0, y);
        for (int x = -m; x < 0; ++x)
            row[x] = row[-x];
        for (int x = w; x < w + m; ++x)
            row[x] = row[2 * w - 2 - x];
    }
    // Runs after the rows and includes the side margins, so the corners are reflected both ways.
    // With height 10, row 10 takes row 8 and row 11 takes row 7.
    for (int x = -m; x < w + m; ++x)
    {
        for (int y = -m; y < 0; ++y)
            GetPixel(x, y) = GetPixel(x, -y);
        for (int y = h; y < h + m; ++y)
            GetPixel(x, y) = GetPixel(x, 2 * h - 2 - y);
    }
}

Plane& Plane::operator=(Plane const& obj)
{
    if (this == &obj)
        return *this;
    // Planes of equal size keep their own block and margin. If Init fails the old size remains,
    // and copy then returns without writing.
    if (obj._width != _width || obj._height != _height)
        (void)Init(obj._width, obj._height, obj._margin);
    return copy(obj);
}

Plane& Plane::copy(Plane const& obj)
{
    if (!IsValid() || !obj.IsValid() || obj._width != _width || obj._height != _height)
        return *this;
    // Goes row by row because the margins, and so the row lengths, may differ. The margin is not
    // copied; Mirror has to refill it.
    for (int y = 0; y < _height; ++y)
        std::memcpy(GetAddress(0, y), obj.GetAddress(0, y), sizeof(int16_t) * size_t(_width));
    return *this;
}

} // namespace tavu_morvane
