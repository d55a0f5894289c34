#ifndef MORVANE_TILESTATE_H
#define MORVANE_TILESTATE_H

#include "MorvaneTypes.h"

namespace tavu_morvane
{

// Status of every 256 x 256 tile of one plane set: 100 develop from raw, 200 raw stage cached,
// 10000 developed; 0 is returned for an index outside the grid and never stored.
class TileState
{
public:
    TileState();
    virtual ~TileState();

    TileState(TileState const&) = delete;
    TileState& operator=(TileState const&) = delete;

    error_t Init(int width, int height, int tileSize);
    int Status(int tileID) const;
    void SetStatus(int stat, int tileID);
    void Require(int stat);
    void Discard();
    // Inclusive ends; tiles of the last column and row are cut at the set's edge.
    void Bounds(int tileID, int* pbx, int* pby, int* pex, int* pey) const;
    int TileSize() const { return _tileSize; }
    int NumTiles() const { return _numTiles; }
    int XNum() const { return _xnum; }
    int YNum() const { return _ynum; }
    void Print() const;

    int* _states;
    int _tileSize;
    int _numTiles;
    int _xnum;
    int _ynum;
    int _width;
    int _height;
    int _reserve;
};

} // namespace tavu_morvane

#endif
