#ifndef MORVANE_BOSSADJ_H
#define MORVANE_BOSSADJ_H

#include "MorvaneTypes.h"

namespace tavu_morvane
{

class Adjuster;
class ConsumAdj;
class DemoAdj;
class Manager;
class NoiseReductionAdj;
class Parameter;
class Plane;
class TREParameter;
class UmbelAdj;

// Master adjuster of one manager: owns the camera record of the colour mode being developed, the user's
// settings and the four stage adjusters, and forwards every change of settings to them in a fixed order
// (noise reduction, demosaic, Umbel, colour).
class BossAdj
{
    friend class Manager;

public:
    BossAdj();
    BossAdj(BossAdj const&) = delete;

    virtual error_t Init(Plane* planeRaw, Manager* boss);
    virtual error_t InitTRE(Parameter const* p);
    virtual ~BossAdj();
    virtual bool operator==(BossAdj const& obj) const;
    virtual bool operator!=(BossAdj const& obj) const;
    // Compares the user adjusters only.
    virtual bool Equal(BossAdj const& obj) const;

private:
    virtual void Refer(Adjuster const& ua);
    virtual void Apply();
    virtual void ApplyTRE(TREParameter const& p);

public:
    virtual void CreateFromSource(Parameter const& source, Adjuster const& ua);

    // Assigns the contents of obj's owned objects into this adjuster's; cacheMgr and _planeRaw stay.
    BossAdj& Copy(BossAdj const& obj);
    BossAdj& operator=(BossAdj const& obj);

    // Red and blue gains (0.2..5.0) that make the rectangle of the raw plane grey, blended with the
    // as-shot gains by its brightness; 1.0 when nothing can be measured.
    void GrayPointWhiteBalance(float* whiteBalanceR, float* whiteBalanceB, int x0, int y0, int x1, int y1);

    Manager* cacheMgr;
    Plane* _planeRaw;
    Parameter* sourceAdj;
    Adjuster* userAdj;
    NoiseReductionAdj* noiseReductionAdj;
    DemoAdj* demoAdj;
    UmbelAdj* umbelAdj;
    ConsumAdj* consumAdj;
    bool isAsShot;
    color_mode colorMode;
    color_space colorSpace;
    model_id modelID;
    chip_id chipID;

private:
    static void Copy(BossAdj& dst, BossAdj const& src);
};

} // namespace tavu_morvane

#endif
