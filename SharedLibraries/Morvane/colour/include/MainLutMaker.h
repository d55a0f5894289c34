#ifndef MORVANE_MAINLUTMAKER_H
#define MORVANE_MAINLUTMAKER_H

#include "Lut2D.h"
#include "Lut3D.h"
#include "MorvaneTypes.h"

namespace tavu_morvane
{

class BossAdj;

// Builds the colour stage's main 3-D table node by node: the beginning table's node through the camera
// 2-D table, the user's hue and saturation, the YC-compression table when the hue-turn block is on, and
// the conversion from the output colour space into wide-gamut D65 YRyBy.
class MainLutMaker
{
public:
    explicit MainLutMaker(BossAdj* newBossAdj);
    virtual ~MainLutMaker();

    int setSize(int newYSize, int newRySize, int newBySize);
    int setChipID(chip_id_t newChipID);
    int setUserSaturation(int newUserSaturation);
    int setUserHue(int newUserHue);
    int setUserFlagHueTurnBlock(int newUserFlagHueTurnBlock);
    int setColorSpace(color_space_t newColorSpace);

    // The result of the table's prepareFast2; -1 without building when a table it samples is missing.
    int makeMainLut(Lut3D* mainLut);

    // Hue turn in 1/1024 of a turn; dy passes through.
    RyByDy applyHue(RyByDy colour) const;
    // Output colour space to wide D65 through the private colour-space tables (the route the build takes).
    YRyBy toWideD65a(YRyBy colour) const;
    // The same conversion computed directly in single precision.
    YRyBy toWideD65(YRyBy colour) const;

    bool equal(MainLutMaker const& obj) const;
    bool operator==(MainLutMaker const& obj) const { return equal(obj); }
    bool operator!=(MainLutMaker const& obj) const { return !equal(obj); }

    int ySize;
    int rySize;
    int bySize;
    int userFlagHueTurnBlock;
    BossAdj* bossAdj;
    color_space_t colorSpace;
    int userSaturation;
    int userHue;
    chip_id_t chipID;
};

} // namespace tavu_morvane

#endif
