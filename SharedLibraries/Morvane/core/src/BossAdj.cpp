/*
 * Owns the source data, the user settings and the stage adjusters, and passes each change on to
 * them. Init makes five of these objects and InitTRE the optional umbelAdj; both build first and
 * replace the old objects only on success. CreateFromSource then stores the source and settings,
 * Refer hands settings to the adjusters, and Apply runs their computations in a fixed order. These
 * three use what Init made without testing for null, so a successful Init must come first.
 */
#include "BossAdj.h"

#include "Adjuster.h"
#include "ConsumAdj.h"
#include "DemoAdj.h"
#include "NoiseReductionAdj.h"
#include "Parameter.h"
#include "TREParameter.h"
#include "UmbelAdj.h"
#include "CatchAsErrorCode.h"

#include <string>

namespace tavu_morvane
{

BossAdj::BossAdj()
    : cacheMgr(nullptr), _planeRaw(nullptr), sourceAdj(nullptr), userAdj(nullptr), noiseReductionAdj(nullptr),
      demoAdj(nullptr), umbelAdj(nullptr), consumAdj(nullptr), isAsShot(false), colorMode(ColorModeUnknown),
      colorSpace(ColorSpaceUnknown), modelID(ModelUnknown), chipID(ChipUnknown)
{
}

// Frees what Init and InitTRE made; cacheMgr and _planeRaw belong to the caller and are left
// alone.
BossAdj::~BossAdj()
{
    delete sourceAdj;
    delete userAdj;
    delete noiseReductionAdj;
    delete demoAdj;
    delete umbelAdj;
    delete consumAdj;
    sourceAdj = nullptr;
    userAdj = nullptr;
    noiseReductionAdj = nullptr;
    demoAdj = nullptr;
    umbelAdj = nullptr;
    consumAdj = nullptr;
}

// Can run again on an object in use: the members stay untouched until all the new objects are
// ready, so a failure leaves the earlier setup working. An existing umbelAdj is kept.
error_t BossAdj::Init(Plane* planeRaw, Manager* boss)
{
    // Null from the start, so the cleanup can delete all of them whichever step failed.
    Parameter* newSource = nullptr;
    Adjuster* newUser = nullptr;
    NoiseReductionAdj* newNR = nullptr;
    DemoAdj* newDemo = nullptr;
    ConsumAdj* newConsum = nullptr;
    error_t code = ErrorNone;
    code = CatchAsErrorCode([&]
    {
        newSource = new Parameter(std::string());
        newUser = new Adjuster;
        newNR = new NoiseReductionAdj;
        newDemo = new DemoAdj;
        newConsum = new ConsumAdj;
        // The adjusters receive this object before cacheMgr, _planeRaw and the new pointers are
        // stored in it, so during a first Init those members are still null.
        if ((code = newNR->Init(this)) != ErrorNone)
            throw code;
        if ((code = newDemo->Init(this)) != ErrorNone)
            throw code;
        if ((code = newConsum->Init(this)) != ErrorNone)
            throw code;
        return code;
    });
    if (code != ErrorNone)
    {
        delete newSource;
        delete newUser;
        delete newNR;
        delete newDemo;
        delete newConsum;
        return code;
    }

    cacheMgr = boss;
    _planeRaw = planeRaw;
    colorMode = ColorModeUnknown;
    colorSpace = ColorSpaceUnknown;
    modelID = ModelUnknown;
    delete sourceAdj;
    delete userAdj;
    delete noiseReductionAdj;
    delete demoAdj;
    delete consumAdj;
    sourceAdj = newSource;
    userAdj = newUser;
    noiseReductionAdj = newNR;
    demoAdj = newDemo;
    consumAdj = newConsum;
    return ErrorNone;
}

// Until this succeeds umbelAdj is null, and Refer, Apply and ApplyTRE pass over it. A failed
// repeat call keeps the former object.
error_t BossAdj::InitTRE(Parameter const* p)
{
    UmbelAdj* made = nullptr;
    error_t code = ErrorNone;
    code = CatchAsErrorCode([&]
    {
        made = new UmbelAdj;
        code = made->Init(this, p);
        return code;
    });
    if (code != ErrorNone)
    {
        delete made;
        return code;
    }
    delete umbelAdj;
    umbelAdj = made;
    return ErrorNone;
}

bool BossAdj::operator==(BossAdj const& obj) const
{
    return Equal(obj);
}

bool BossAdj::operator!=(BossAdj const& obj) const
{
    return !Equal(obj);
}

// Only the user settings decide: objects with different sources or models are equal when their
// settings match. If just one side has no settings they differ; if neither has, they are equal.
bool BossAdj::Equal(BossAdj const& obj) const
{
    if (userAdj == nullptr || obj.userAdj == nullptr)
        return userAdj == obj.userAdj;
    return *userAdj == *obj.userAdj;
}

void BossAdj::Refer(Adjuster const& ua)
{
    *userAdj = ua;
    noiseReductionAdj->Refer(ua);
    demoAdj->Refer(ua);
    if (umbelAdj != nullptr)
        umbelAdj->Refer(ua);
    consumAdj->Refer(ua);
}

void BossAdj::Apply()
{
    // The colour stage reads the gains that the demosaic adjuster has just computed: keep this order.
    noiseReductionAdj->Prepare();
    demoAdj->Apply();
    if (umbelAdj != nullptr)
        umbelAdj->Apply();
    consumAdj->Prepare();
}

// Without umbelAdj the parameters are dropped and the caller is not told.
void BossAdj::ApplyTRE(TREParameter const& p)
{
    if (umbelAdj != nullptr)
        umbelAdj->ApplyUI(p);
}

// The settings go into userAdj only; the adjusters are handed them by Refer.
void BossAdj::CreateFromSource(Parameter const& source, Adjuster const& ua)
{
    isAsShot = source.isAsShot;
    colorMode = source.colorMode;
    colorSpace = source.colorSpace;
    modelID = source.modelID;
    chipID = source.chipID;
    *userAdj = ua;
    *sourceAdj = source;
    // The call takes no argument, so whatever it needs of the new source must already be stored in
    // this object; keep it last.
    consumAdj->PrepareYc3DLut();
}

BossAdj& BossAdj::Copy(BossAdj const& obj)
{
    Copy(*this, obj);
    return *this;
}

BossAdj& BossAdj::operator=(BossAdj const& obj)
{
    Copy(*this, obj);
    return *this;
}

// The target keeps its own cacheMgr and _planeRaw. Contents are assigned through the pointers, so
// no object changes owner, and where src has no umbelAdj the one in dst keeps its old values.
void BossAdj::Copy(BossAdj& dst, BossAdj const& src)
{
    if (&dst == &src)
        return;
    dst.isAsShot = src.isAsShot;
    dst.modelID = src.modelID;
    dst.chipID = src.chipID;
    dst.colorMode = src.colorMode;
    dst.colorSpace = src.colorSpace;
    // Both sides are set up by Init and InitTRE; an object missing on either side is skipped.
    if (dst.sourceAdj != nullptr && src.sourceAdj != nullptr)
        *dst.sourceAdj = *src.sourceAdj;
    if (dst.userAdj != nullptr && src.userAdj != nullptr)
        *dst.userAdj = *src.userAdj;
    if (dst.noiseReductionAdj != nullptr && src.noiseReductionAdj != nullptr)
        *dst.noiseReductionAdj = *src.noiseReductionAdj;
    if (dst.umbelAdj != nullptr && src.umbelAdj != nullptr)
        *dst.umbelAdj = *src.umbelAdj;
    if (dst.demoAdj != nullptr && src.demoAdj != nullptr)
        *dst.demoAdj = *src.demoAdj;
    if (dst.consumAdj != nullptr && src.consumAdj != nullptr)
        *dst.consumAdj = *src.consumAdj;
}

} // namespace tavu_morvane
