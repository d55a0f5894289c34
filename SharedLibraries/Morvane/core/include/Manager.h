#ifndef MORVANE_MANAGER_H
#define MORVANE_MANAGER_H

#include "MorvaneTypes.h"

namespace tavu_morvane
{

class Adjuster;
class BossAdj;
class Parameter;
class Plane;
class PlaneSet;
class SorvikAdj;
class TileState;
class TREParameter;

// Front object of the engine for one raw image: owns the copies of the raw mosaic and of the camera
// records, the master adjuster, the required re-render level and up to three plane sets with their tile
// grids. Renderers share it without locks; everything that changes settings or structure runs while no
// tile of it renders.
class Manager
{
public:
    Manager();
    virtual ~Manager();

    Manager(Manager const&) = delete;
    Manager& operator=(Manager const&) = delete;

    // With takePlane, a plane of the full raw plane's layout (margin kRawPlaneMargin) hands its samples
    // over and is left empty when Init succeeds; any other plane is copied.
    error_t Init(Plane* plane, int numColorMode, Parameter const** parameterList, Adjuster const* userAdj,
                 bool takePlane = false);
    error_t AddNewPlaneSet(int width, int height, int tileSize, bool useCache, int planeSet);
    error_t UseCache(bool flag, int planeSet);

    bool Refer(Adjuster const& ua);
    void Apply();
    void ApplyTRE(TREParameter const& p);
    bool Changed(Adjuster const& ua) const;
    Parameter const* ParameterForColorMode(color_mode userSelectColorMode) const;
    bool IsValidColorMode(color_mode mode) const;

    // A plane-set index outside 0..2, or one never added, gives the fallback of each query.
    void ResetStatus();
    void Discard();
    Plane* GetPlane(plane_tag planeID, int planeSet) const;
    Plane* GetFullRawPlane() const { return _fullSizeRaw; }
    int Width(int planeSet) const;
    int Height(int planeSet) const;
    bool UsingCache(int planeSet) const;
    int TileSize(int planeSet) const;
    int NumTiles(int planeSet) const;
    int XNum(int planeSet) const;
    int YNum(int planeSet) const;
    void Bounds(int tileID, int* pbx, int* pby, int* pex, int* pey, int planeSet) const;
    int TileStatus(int tileID, int planeSet) const;
    void SetTileStatus(int stat, int tileID, int planeSet);
    void Sample(int x, int y, short* pixel) const;
    void PrintStatus(int planeSet) const;

    void* _info0;
    void* _info1;
    void* _info2;
    int _numParameters;
    Parameter const* _parameterList;
    SorvikAdj const* _sorvikAdjList;
    BossAdj* _bossAdj;
    int _requiredStatus; // 100, 200 or 10000; 0 until the first reset

protected:
    Plane* _fullSizeRaw; // margin kRawPlaneMargin
    PlaneSet* _planeSets[3];
    TileState* _tileStates[3];
    int _reserve;

private:
    PlaneSet* Set(int planeSet) const;
    TileState* Grid(int planeSet) const;
};

} // namespace tavu_morvane

#endif
