#ifndef MORVANE_UMBELADJ_H
#define MORVANE_UMBELADJ_H

#include "MorvaneTypes.h"

namespace tavu_morvane
{

class Adjuster;
class BossAdj;
class Parameter;
class Plane;
class TREParameter;
struct tag_UmbelParam;

// Settings side of the Umbel dynamic-range module: owns the module's parameter record with its reduced
// images and tables, and the camera's automatic TRE values.
class UmbelAdj
{
public:
    UmbelAdj();
    virtual ~UmbelAdj();

    // An adjuster with its own record, equal to obj by the steps of the assignment; without memory it
    // has no record and stays off.
    UmbelAdj(UmbelAdj const& obj);

    virtual bool Equal(UmbelAdj const& obj) const;
    virtual bool operator==(UmbelAdj const& obj) const;
    virtual bool operator!=(UmbelAdj const& obj) const;
    virtual error_t Init(BossAdj* adj, Parameter const* p);
    virtual void Apply();
    virtual void Refer(Adjuster const& adj);
    virtual void ApplyUI(TREParameter const& p);
    virtual void SetTagParam(Parameter* sa);
    virtual int MakeCurves();

    // Settings, measured values and tables by content; each adjuster keeps its own images, tables and
    // non-linearities.
    UmbelAdj& operator=(UmbelAdj const& obj);

    // The detection on its own: 0, or the first step's negative result.
    static int PreProcess(tag_UmbelParam& param, Plane const* planeRaw);
    // Automatic estimation and low-pass cell sizes for an effective width, stored where 0 or less.
    static void set_scaling_factor(tag_UmbelParam& param, int width);
    // The coarse measuring image from pMiniImage[0]; 0, -1 without the image or a fitting geometry, -2
    // without memory.
    static int make_OPD_image_raw(tag_UmbelParam& param);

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
