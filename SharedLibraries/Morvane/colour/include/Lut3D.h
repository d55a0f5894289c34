#ifndef MORVANE_LUT3D_H
#define MORVANE_LUT3D_H

#include "MorvaneTypes.h"

#include <iosfwd>
#include <string>

namespace tavu_morvane
{

class Plane;

// Luminance and the colour differences R-Y, B-Y.
struct YRyBy
{
    short y;
    short ry;
    short by;
};

// A 3-D YRyBy table. The grid lies at yIndex + ySize * (byIndex + bySize * ryIndex); the colour-difference
// axes are companded through ryByLut1D before the lookups, so their grid is linear in the companded domain.
class Lut3D
{
public:
    Lut3D();
    Lut3D(std::string const& newName, char newInputColorSpace, char newOutputColorSpace);
    Lut3D(Lut3D const& obj);
    virtual ~Lut3D();

    error_t initialize(int targetYSize, int targetRySize, int targetBySize);
    int set1DLut(short* newYLut1d, short* newRyByLut1d);
    void setY1dGamma(double gamma);
    void setRyBy1dGamma(double gamma);

    YRyBy getGridPoint(int yIndex, int ryIndex, int byIndex) const;
    int setGridPoint(int yIndex, int ryIndex, int byIndex, YRyBy newYRyBy);
    int GetYGridSize() const { return ySize; }
    int GetRyGridSize() const { return rySize; }
    int GetByGridSize() const { return bySize; }

    void setThroughLut();
    void setThroughLutWith1D();
    // 0, or -1 when the table holds no arrays.
    int prepareFast();
    int prepareFast2();
    // cell(index, y, ry, by) for each grid cell's corner entry, in bands on several threads.
    template <class Cell>
    void forEachCornerCell(const Cell& cell) const;

    void getWith1DFast2(short* y, short* ry, short* by, int size) const;
    void getWith1DFast3(bool const& cancel, int beginX, int beginY, int endX, int endY, Plane* inoutRy,
                        Plane* inoutY, Plane* inoutBy) const;
    void getWith1DFast4(bool const& cancel, int beginX, int beginY, int endX, int endY, Plane* inoutRy,
                        Plane* inoutY, Plane* inoutBy) const;

    bool isThrough() const { return flagThrough; }
    std::string name() const { return myName; }
    char inputColorSpace() const { return myInputColorSpace; }
    char outputColorSpace() const { return myOutputColorSpace; }

    bool equal(Lut3D const& obj) const;
    bool operator==(Lut3D const& obj) const { return equal(obj); }
    bool operator!=(Lut3D const& obj) const { return !equal(obj); }
    Lut3D& operator=(Lut3D const& obj);

    // 41 + 6N bytes; a stream that is short, garbled or not 33 x 33 x 33 leaves the table empty.
    error_t save(std::ostream& output) const;
    error_t load(std::istream& input);

    YRyBy* lut3d;
    YRyBy* lut3dFast;
    short* lut3dFast2;
    int ySize;
    int rySize;
    int bySize;
    int indexBitY;
    int indexBitRyBy;
    int yMask;
    int ryByMask;
    bool flagThrough;
    short* yLut1d;
    short* ryByLut1D;
    short* invYLut1d;
    short* invRyByLut1d;
    std::string myName;
    char myInputColorSpace;
    char myOutputColorSpace;

private:
    void releaseArrays();
};

} // namespace tavu_morvane

#endif
