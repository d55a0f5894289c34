#ifndef MORVANE_PLANE_H
#define MORVANE_PLANE_H

#include "MorvaneTypes.h"

#include <cstddef>

namespace tavu_morvane
{

// The margin of a full-size mosaic: what the raw stage reads beyond a tile's edge.
constexpr int kRawPlaneMargin = 22;

// One rectangle of signed 16-bit samples with a margin on every side. Rows are a multiple of 8 samples
// and sample (0, 0) lies on a 16-byte boundary, so the packed kernels move 8 samples at a time; every
// row has 3 to 16 slack samples after its right margin and the array 32 spare samples at its end.
class Plane
{
public:
    explicit Plane(char const* name = nullptr);
    virtual ~Plane();

    Plane(Plane const&) = delete;
    Plane& operator=(Plane const& obj);

    error_t Init(int width, int height, int margin);
    // The same layout on samples the plane does not own (PlaneLength of them), which outlive it or
    // its next Init.
    error_t InitOn(int width, int height, int margin, int16_t* samples);
    // Samples of a plane of this layout, or -1 when it cannot be addressed.
    static int64_t PlaneLength(int width, int height, int margin);
    // Exchanges samples and layout with `other`: hands a decoded plane over without copying it.
    void Swap(Plane& other);
    bool IsValid() const { return _memory != nullptr && _width != 0 && _height != 0; }

    void Clear();
    void Fill(short val);
    void Fill(short val00, short val01, short val10, short val11);
    void CZP();
    virtual void Mirror();

    int Width() const { return _width; }
    int Height() const { return _height; }
    int Margin() const { return _margin; }
    int WidthWithMargin() const { return _realWidth; }
    int HeightWithMargin() const { return _realHeight; }
    short* ImageTop() const { return _top; }
    short* MemoryTop() const { return _memory; }
    short* GetAddress(int x, int y) const { return _top + (long)y * _realWidth + x; }
    short& GetPixel(int x, int y) const { return *GetAddress(x, y); }
    void SetPixel(int x, int y, short value) { *GetAddress(x, y) = value; }

    static error_t Enlarge(Plane* src, Plane* dst, int bx0, int by0, int ex0, int ey0);
    static error_t ThumbnailRaw(Plane* src, Plane* dst);

    // Sample arrays of planes and derived planes: 16-byte aligned, large ones on huge-page boundaries
    // (a fresh full-size plane is otherwise faulted in 4 KiB at a time). Null when memory is short.
    static int16_t* AllocateSamples(int64_t count);
    static void FreeSamples(int16_t* samples);
    // A large block of the caller's, from posix_memalign on a huge-page boundary and no longer needed,
    // lent to the next large allocation it can hold, which gets it cleared as fresh memory would be:
    // clearing pages already in use costs a fraction of faulting in fresh ones. DropSpare frees it when
    // no allocation took it; a new spare replaces (and frees) an unused one.
    static void KeepSpare(void* block, std::size_t bytes);
    static void DropSpare();

protected:
    // Lets go of the samples, freeing them when the plane owns them.
    void ReleaseSamples();

    char const* _name;
    int32_t _margin;
    int32_t _width;
    int32_t _height;
    int32_t _realWidth;
    int32_t _realHeight;
    int32_t _realLength;
    int16_t* _memory;
    int16_t* _top;
    bool _ownsMemory;

private:
    error_t Adopt(int width, int height, int margin, int16_t* samples, bool owns);
    Plane& copy(Plane const& obj);
    static error_t LanczosRaw(Plane* srcPlane, Plane* dstPlane);
};

} // namespace tavu_morvane

#endif
