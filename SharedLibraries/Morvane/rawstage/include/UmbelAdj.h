#ifndef MORVANE_UMBELADJ_H
#define MORVANE_UMBELADJ_H

#include "MorvaneTypes.h"

namespace tavu_morvane
{

class Adjuster;
class BossAdj;
class Parameter;
class TREParameter;
struct tag_UmbelParam;

// Settings side of the Umbel dynamic-range module: owns the module's parameter record with its reduced
// images and tables, and the camera's automatic TRE values.
class UmbelAdj
{
public:
    UmbelAdj();
    virtual ~UmbelAdj();

    UmbelAdj(UmbelAdj const&) = delete;

    virtual bool Equal(UmbelAdj const& obj) const;
    virtual bool operator==(UmbelAdj const& obj) const;
    virtual bool operator!=(UmbelAdj const& obj) const;
    virtual error_t Init(BossAdj* adj, Parameter const* p);
    virtual void Apply();
    virtual void Refer(Adjuster const& adj);
    virtual void ApplyUI(TREParameter const& p);
    virtual void SetTagParam(Parameter* sa);
    virtual int MakeCurves();

    UmbelAdj& operator=(UmbelAdj const& obj);

    BossAdj* boss;
    TREParameter* drop;
    tag_UmbelParam* param;
    int validArea[4]; // first column, first row, last column, last row, full-size raw coordinates
    int scale;        // cell size of the reduced images, full-size raw samples
    int lastUserHilite;
    int lastUserShadow;
    int lastUserShadowDetail;
    int lastUserMode;
    int flagApply; // 1 highlight, 2 shadow, 4 shadow detail, 8 mode
};

} // namespace tavu_morvane

#endif
