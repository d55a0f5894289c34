/*
 * Holds the raw mosaic, the list of colour mode records, the master adjuster set up from them, and
 * up to three plane sets, each paired with a tile grid. Init comes first, as it supplies the
 * mosaic that AddNewPlaneSet builds from and the adjuster that Refer and Apply work on. A settings
 * change goes through Refer, which either passes a required level to the grids or, for another
 * colour mode, rebuilds the adjuster and discards the grids; Apply then runs the adjuster. Queries
 * by set index tolerate an empty slot.
 */
#include "Manager.h"

#include "Adjuster.h"
#include "BossAdj.h"
#include "Parameter.h"
#include "Plane.h"
#include "PlaneSet.h"
#include "Renderer.h"
#include "SorvikAdj.h"
#include "TileState.h"
#include "CatchAsErrorCode.h"

#include <cstdio>
#include <new>
#include <string>

namespace tavu_morvane
{

namespace
{

bool IsAsShotModel(model_id model)
{
    // Both ends are included, and the test rests on the numeric order of the model_id values.
    return model >= ModelFir && model <= ModelOak;
}

// The record a colour mode develops with, from any list of n records.
template <typename At>
Parameter const* SelectRecord(int n, At at, color_mode mode)
{
    if (n <= 0)
        return nullptr;
    // As-shot needs a first record of a fitting model, then takes the first record flagged
    // isAsShot; with none flagged, the loop below still looks for one whose colorMode is as-shot
    // itself.
    if (mode == ColorModeAsShot)
    {
        if (!IsAsShotModel(at(0).modelID))
            return nullptr;
        for (int i = 0; i < n; ++i)
            if (at(i).isAsShot)
                return &at(i);
    }
    for (int i = 0; i < n; ++i)
        if (at(i).colorMode == mode)
            return &at(i);
    return nullptr;
}

// Records have no default constructor: the array is built element by element with the empty name.
Parameter* MakeRecords(int n)
{
    // Raw storage lets each element be built in place, so the array must be released through
    // FreeRecords and not with delete[].
    Parameter* records = static_cast<Parameter*>(::operator new(sizeof(Parameter) * size_t(n)));
    // Declared outside the try so that the handler knows how many were built: if the third
    // constructor throws, made is 2 and records 1 and 0 are destroyed.
    int made = 0;
    try
    {
        for (; made < n; ++made)
            new (&records[made]) Parameter(std::string());
    }
    catch (...)
    {
        while (made > 0)
            records[--made].~Parameter();
        ::operator delete(records);
        throw;
    }
    return records;
}

// n must be the count the array was made with; a null list is accepted with any n.
void FreeRecords(Parameter const* records, int n)
{
    if (records == nullptr)
        return;
    for (int i = n - 1; i >= 0; --i)
        records[i].~Parameter();
    ::operator delete(const_cast<Parameter*>(records));
}

} // namespace

Manager::Manager()
    : _info0(nullptr), _info1(nullptr), _info2(nullptr), _numParameters(0), _parameterList(nullptr),
      _sorvikAdjList(nullptr), _bossAdj(nullptr), _requiredStatus(0),
      _fullSizeRaw(nullptr), _planeSets{nullptr, nullptr, nullptr}, _tileStates{nullptr, nullptr, nullptr},
      _reserve(0)
{
}

Manager::~Manager()
{
    delete _fullSizeRaw;
    _fullSizeRaw = nullptr;
    delete _bossAdj;
    _bossAdj = nullptr;
    for (int i = 0; i < 3; ++i)
    {
        delete _planeSets[i];
        _planeSets[i] = nullptr;
        delete _tileStates[i];
        _tileStates[i] = nullptr;
    }
    // The records may point into _sorvikAdjList but do not own it, so the two lists are freed
    // separately.
    FreeRecords(_parameterList, _numParameters);
    _parameterList = nullptr;
    delete[] _sorvikAdjList;
    _sorvikAdjList = nullptr;
}

// Builds all replacements in locals and installs them only when every step passed, so a failure up
// to there leaves the manager as it was. Setting up the adjuster comes after the switch, so an
// error from that last step is returned with the new state already in place.
error_t Manager::Init(Plane* plane, int numColorMode, Parameter const** parameterList,
                      Adjuster const* userAdj, bool takePlane)
{
    if (plane == nullptr)
    {
        std::puts("raw plane is null");
        return ErrorInit;
    }
    // Without records, or without one for the adjuster's mode, the master adjuster could be neither set
    // up nor switched to a mode.
    if (numColorMode <= 0 || parameterList == nullptr || userAdj == nullptr)
        return ErrorInit;
    for (int i = 0; i < numColorMode; ++i)
        if (parameterList[i] == nullptr)
            return ErrorInit;
    if (SelectRecord(
            numColorMode, [&](int i) -> Parameter const& { return *parameterList[i]; },
            userAdj->userSelectColorMode) == nullptr)
        return ErrorInit;

    BossAdj* boss = nullptr;
    Plane* full = nullptr;
    Parameter* records = nullptr;
    SorvikAdj* sorviks = nullptr;
    bool taken = false;
    error_t code = ErrorNone;
    code = CatchAsErrorCode([&]
    {
        boss = new BossAdj;
        full = new Plane(nullptr);
        records = MakeRecords(numColorMode);
        sorviks = new SorvikAdj[numColorMode];
        for (int i = 0; i < numColorMode; ++i)
            records[i] = *parameterList[i];
        // The copied record still points at the caller's SorvikAdj; repointing it to a copy in
        // sorviks ends the dependence on the caller's object.
        for (int i = 0; i < numColorMode; ++i)
            if (parameterList[i]->sorvikAdj != nullptr)
            {
                sorviks[i] = *parameterList[i]->sorvikAdj;
                records[i].sorvikAdj = &sorviks[i];
            }
        // The caller's samples are taken without a copy only when that is allowed and the plane is
        // valid and already has the raw margin; otherwise full gets its own buffer.
        if (takePlane && plane->Margin() == kRawPlaneMargin && plane->IsValid())
        {
            taken = true;
            full->Swap(*plane);
        }
        else
        {
            if ((code = full->Init(plane->Width(), plane->Height(), kRawPlaneMargin)) != ErrorNone)
                throw code;
            *full = *plane;
        }
        if ((code = boss->Init(full, this)) != ErrorNone)
            throw code;
        if ((code = boss->InitTRE(parameterList[0])) != ErrorNone)
            throw code;
        return code;
    });
    if (code != ErrorNone)
    {
        // Gives the samples back to the caller, which has to happen before full is deleted.
        if (taken)
            full->Swap(*plane);
        delete boss;
        delete full;
        FreeRecords(records, records != nullptr ? numColorMode : 0);
        delete[] sorviks;
        return code;
    }

    delete _bossAdj;
    // A set that reads the old mosaic's samples goes with it.
    for (int i = 0; i < 3; ++i)
        if (_planeSets[i] != nullptr && _planeSets[i]->BorrowsRaw())
        {
            delete _planeSets[i];
            _planeSets[i] = nullptr;
            delete _tileStates[i];
            _tileStates[i] = nullptr;
        }
    // Goes after the sets that borrow its samples. The records below must be freed before
    // _numParameters changes, as the old count says how many to destroy.
    delete _fullSizeRaw;
    FreeRecords(_parameterList, _numParameters);
    delete[] _sorvikAdjList;
    _numParameters = numColorMode;
    _parameterList = records;
    _sorvikAdjList = sorviks;
    _bossAdj = boss;
    _fullSizeRaw = full;

    // Cannot be null: the same selection succeeded on the caller's list above, and the copies
    // carry the same modelID, isAsShot and colorMode.
    Parameter const* p = ParameterForColorMode(userAdj->userSelectColorMode);
    return CatchAsErrorCode([&]
    {
        _bossAdj->CreateFromSource(*p, *userAdj);
        _bossAdj->Refer(*userAdj);
        _bossAdj->Apply();
        return ErrorNone;
    });
}

// The new set and grid are complete before the old pair is deleted, so a failure keeps the slot as
// it was. Both are replaced together, which keeps a slot either filled with a pair or empty. The
// unnamed argument is ignored.
error_t Manager::AddNewPlaneSet(int width, int height, int, bool useCache, int planeSet)
{
    if (planeSet < 0 || planeSet > 2)
        return ErrorInit;
    PlaneSet* set = nullptr;
    TileState* grid = nullptr;
    error_t code = ErrorNone;
    try
    {
        set = new PlaneSet;
        if ((code = set->Init(_fullSizeRaw, width, height, useCache)) == ErrorNone)
        {
            grid = new TileState;
            code = grid->Init(width, height, 256);
        }
    }
    catch (...)
    {
        code = ErrorMemory;
    }
    if (code != ErrorNone)
    {
        delete set;
        delete grid;
        return code;
    }
    delete _planeSets[planeSet];
    delete _tileStates[planeSet];
    _planeSets[planeSet] = set;
    _tileStates[planeSet] = grid;
    grid->Discard();
    return ErrorNone;
}

error_t Manager::UseCache(bool flag, int planeSet)
{
    PlaneSet* set = Set(planeSet);
    if (set == nullptr)
        return ErrorInit;
    const error_t code = set->UseCache(flag);
    if (code != ErrorNone)
        return code;
    // Discards the grids of all sets, not just of the one switched; a failed switch above leaves
    // them alone.
    ResetStatus();
    return ErrorNone;
}

// Stage adjusters may fail by throwing (a bare code or a memory failure); nothing of it leaves here.
bool Manager::Refer(Adjuster const& ua)
{
    if (_bossAdj == nullptr || _bossAdj->userAdj == nullptr)
        return false;
    if (ua.userSelectColorMode == _bossAdj->userAdj->userSelectColorMode)
    {
        // Compares the settings held so far with the new ones, so it runs before ua is handed to
        // the adjuster.
        _requiredStatus = Renderer::DefineLevel(*_bossAdj->userAdj, ua);
        try
        {
            _bossAdj->Refer(ua);
        }
        catch (...)
        {
        }
        for (TileState* grid : _tileStates)
            if (grid != nullptr)
                grid->Require(_requiredStatus);
        return true;
    }
    Parameter const* p = ParameterForColorMode(ua.userSelectColorMode);
    if (p == nullptr)
    {
        std::puts("invalid color mode");
        return false;
    }
    // Another colour mode means another record, so the adjuster is rebuilt from it and all grids
    // are discarded instead of working out a level.
    try
    {
        _bossAdj->CreateFromSource(*p, ua);
        _bossAdj->Refer(ua);
    }
    catch (...)
    {
    }
    ResetStatus();
    return true;
}

void Manager::Apply()
{
    if (_bossAdj == nullptr)
        return;
    try
    {
        _bossAdj->Apply();
    }
    catch (...)
    {
    }
}

void Manager::ApplyTRE(TREParameter const& p)
{
    if (_bossAdj == nullptr)
        return;
    try
    {
        _bossAdj->ApplyTRE(p);
    }
    catch (...)
    {
    }
}

bool Manager::Changed(Adjuster const& ua) const
{
    return _bossAdj != nullptr && _bossAdj->userAdj != nullptr && ua != *_bossAdj->userAdj;
}

// The result points into the manager's own list, so it is good only until Init replaces that list
// or the manager is destroyed.
Parameter const* Manager::ParameterForColorMode(color_mode userSelectColorMode) const
{
    if (_parameterList == nullptr)
        return nullptr;
    return SelectRecord(
        _numParameters, [this](int i) -> Parameter const& { return _parameterList[i]; }, userSelectColorMode);
}

bool Manager::IsValidColorMode(color_mode mode) const
{
    if (_parameterList == nullptr || _numParameters <= 0)
        return false;
    if (mode == ColorModeAsShot)
        return IsAsShotModel(_parameterList[0].modelID);
    for (int i = 0; i < _numParameters; ++i)
        if (_parameterList[i].colorMode == mode)
            return true;
    return false;
}

// Clears only the grids; Discard also discards the plane sets but leaves _requiredStatus
// unchanged.
void Manager::ResetStatus()
{
    _requiredStatus = 100;
    for (TileState* grid : _tileStates)
        if (grid != nullptr)
            grid->Discard();
}

void Manager::Discard()
{
    for (int i = 0; i < 3; ++i)
    {
        if (_planeSets[i] != nullptr)
            _planeSets[i]->Discard();
        if (_tileStates[i] != nullptr)
            _tileStates[i]->Discard();
    }
}

// Null stands for both a bad index and an empty slot, so the lookups below need one test.
PlaneSet* Manager::Set(int planeSet) const
{
    return planeSet >= 0 && planeSet < 3 ? _planeSets[planeSet] : nullptr;
}

TileState* Manager::Grid(int planeSet) const
{
    return planeSet >= 0 && planeSet < 3 ? _tileStates[planeSet] : nullptr;
}

Plane* Manager::GetPlane(plane_tag planeID, int planeSet) const
{
    PlaneSet const* set = Set(planeSet);
    // The renderers write the set's planes through this pointer.
    return set != nullptr ? const_cast<Plane*>(set->GetPlane(planeID)) : nullptr;
}

int Manager::Width(int planeSet) const
{
    PlaneSet const* set = Set(planeSet);
    return set != nullptr ? set->Width() : 0;
}

int Manager::Height(int planeSet) const
{
    PlaneSet const* set = Set(planeSet);
    return set != nullptr ? set->Height() : 0;
}

bool Manager::UsingCache(int planeSet) const
{
    PlaneSet const* set = Set(planeSet);
    // Without a set the answer is true, unlike the zeros of the neighbouring getters.
    return set != nullptr ? set->UsingCache() : true;
}

int Manager::TileSize(int planeSet) const
{
    TileState const* grid = Grid(planeSet);
    return grid != nullptr ? grid->TileSize() : 0;
}

int Manager::NumTiles(int planeSet) const
{
    TileState const* grid = Grid(planeSet);
    return grid != nullptr ? grid->NumTiles() : 0;
}

int Manager::XNum(int planeSet) const
{
    TileState const* grid = Grid(planeSet);
    return grid != nullptr ? grid->XNum() : 0;
}

int Manager::YNum(int planeSet) const
{
    TileState const* grid = Grid(planeSet);
    return grid != nullptr ? grid->YNum() : 0;
}

void Manager::Bounds(int tileID, int* pbx, int* pby, int* pex, int* pey, int planeSet) const
{
    TileState const* grid = Grid(planeSet);
    // With no grid the four outputs stay untouched, so a caller cannot count on them being
    // written.
    if (grid != nullptr)
        grid->Bounds(tileID, pbx, pby, pex, pey);
}

int Manager::TileStatus(int tileID, int planeSet) const
{
    TileState const* grid = Grid(planeSet);
    return grid != nullptr ? grid->Status(tileID) : 0;
}

void Manager::SetTileStatus(int stat, int tileID, int planeSet)
{
    TileState* grid = Grid(planeSet);
    if (grid != nullptr)
        grid->SetStatus(stat, tileID);
}

void Manager::Sample(int x, int y, short* pixel) const
{
    if (_planeSets[0] != nullptr)
    {
        _planeSets[0]->Sample(x, y, pixel);
        return;
    }
    // pixel must have room for eight values, which are zeroed when set 0 is missing.
    for (int i = 0; i < 8; ++i)
        pixel[i] = 0;
}

void Manager::PrintStatus(int) const
{
}

} // namespace tavu_morvane
