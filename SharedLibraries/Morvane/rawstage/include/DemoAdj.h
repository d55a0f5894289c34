#ifndef MORVANE_DEMOADJ_H
#define MORVANE_DEMOADJ_H

#include "MorvaneTypes.h"

namespace tavu_morvane
{

class Adjuster;
class BossAdj;

// The camera record's demosaic and white-balance settings as plain numbers: which demosaic the image uses
// and the as-shot, automatic and grey-point gains of red and blue (1.0 = unity).
class DemoAdj
{
public:
    DemoAdj();
    // Copies model_id, lens_id, daegain, enablenr and sharpness only.
    DemoAdj(DemoAdj const& obj);

    virtual bool Equal(DemoAdj const& obj) const;
    virtual bool operator==(DemoAdj const& obj) const;
    virtual bool operator!=(DemoAdj const& obj) const;
    virtual ~DemoAdj();
    virtual error_t Init(BossAdj* adj);
    virtual void Apply();
    virtual void Clear();
    virtual void Refer(Adjuster const& adj);
    virtual void Print() const;

    DemoAdj& operator=(DemoAdj const& obj);

    BossAdj* boss;
    int model_id;
    int lens_id;
    int isC1;    // four-colour sensor {11, 0, 2, 1}: the C1 demosaic
    int isCedar; // three-colour sensor {1, 0, 2, 1}
    float daegain;
    float clamp[4];
    float level[4];
    float white[3];
    float whiteBalanceR;
    float whiteBalanceB;
    float autoWhiteBalanceR;
    float autoWhiteBalanceB;
    float grayPointWhiteBalanceR;
    float grayPointWhiteBalanceB;
    bool enablenr;
    float sharpness;
    int reserve;
};

} // namespace tavu_morvane

#endif
