/*
 * Keeps one integer status per 256-pixel tile of an image and turns tile IDs into pixel ranges.
 * Init lays out the grid and sets its tiles to 100; until it first succeeds the tile count is
 * zero, so Status returns 0 and the bulk changes do nothing. IDs count along a row, then on to the
 * next.
 */
#include "TileState.h"

#include <algorithm>
#include <cstdio>
#include <new>

namespace tavu_morvane
{

namespace
{
int const kTileEdge = 256;
int const kStatusRaw = 100;
} // namespace

TileState::TileState()
    : _states(nullptr), _tileSize(0), _numTiles(0), _xnum(0), _ynum(0), _width(0), _height(0), _reserve(0)
{
}

TileState::~TileState()
{
    delete[] _states;
    _states = nullptr;
}

error_t TileState::Init(int width, int height, int /*tileSize*/)
{
    // Counted in 64 bits so that sizes near the int limit cannot wrap.
    const int64_t xnum = (int64_t(width) + kTileEdge - 1) / kTileEdge;
    // Rounding up counts a partial tile: height 256 gives one row, 257 gives two, 0 gives none.
    const int64_t ynum = (int64_t(height) + kTileEdge - 1) / kTileEdge;
    const int64_t numTiles = xnum * ynum;
    if (numTiles < 0 || numTiles > INT32_MAX)
        return ErrorMemory;
    int* states = new (std::nothrow) int[size_t(numTiles)];
    if (states == nullptr)
        return ErrorMemory;
    std::fill(states, states + numTiles, kStatusRaw);
    // The old table goes only once the new one is ready, so a failed Init leaves the previous grid
    // intact.
    delete[] _states;
    _states = states;
    _xnum = int(xnum);
    _ynum = int(ynum);
    _numTiles = int(numTiles);
    _tileSize = kTileEdge;
    _width = width;
    _height = height;
    return ErrorNone;
}

int TileState::Status(int tileID) const
{
    if (tileID < 0 || tileID >= _numTiles)
        return 0;
    return _states[tileID];
}

void TileState::SetStatus(int stat, int tileID)
{
    if (tileID < 0 || tileID >= _numTiles)
        return;
    _states[tileID] = stat;
}

// Can only lower: Require(30) turns 100 into 30 but leaves 10 alone.
void TileState::Require(int stat)
{
    for (int i = 0; i < _numTiles; ++i)
        _states[i] = std::min(_states[i], stat);
}

void TileState::Discard()
{
    std::fill(_states, _states + _numTiles, kStatusRaw);
}

void TileState::Bounds(int tileID, int* pbx, int* pby, int* pex, int* pey) const
{
    *pbx = 0;
    *pby = 0;
    *pex = 0;
    *pey = 0;
    // An ID outside the grid keeps the four zeros written above.
    if (tileID < 0 || tileID > _numTiles - 1 || _xnum == 0)
        return;
    // In a 600 x 300 image, 3 columns wide, tile 5 is column 2, row 1: x 512 to 599 and y 256 to
    // 299, both ends included and cut at the image edge.
    const int c = tileID % _xnum;
    const int r = tileID / _xnum;
    const int s = _tileSize;
    *pbx = std::max(0, c * s);
    *pby = std::max(0, r * s);
    *pex = std::min(_width - 1, c * s + s - 1);
    *pey = std::min(_height - 1, r * s + s - 1);
}

void TileState::Print() const
{
    std::printf("\n");
    std::printf("TileState::PrintStatus\n");
    std::printf("     ");
    for (int c = 0; c < _xnum; ++c)
        std::printf(" %4d", c);
    std::printf("\n");
    for (int r = 0; r < _ynum; ++r)
    {
        std::printf("%4d: ", r);
        for (int c = 0; c < _xnum; ++c)
        {
            const int64_t i = int64_t(r) * _xnum + c;
            std::printf(" %4d", (i < _numTiles) ? _states[i] : 0);
        }
        std::printf("\n");
    }
}

} // namespace tavu_morvane
