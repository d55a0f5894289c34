/*
 * Gives a set of tone parameters their defaults and copies them field by field; the copy
 * constructor and assignment share Copy, so they cannot drift apart.
 */
#include "TREParameter.h"

namespace tavu_morvane
{

TREParameter::TREParameter()
    : GContrast(1.0), DetailGain(0.0), KeyControl(0.0), KneeInput(2048), KneeOutput(2048), SatInput(4096),
      BlAdjLevel(0), BlAdjCorr(1.0), YinClamp(0), GainLimit(8.0), HContrast(1.0), _force(0)
{
}

TREParameter::TREParameter(TREParameter const& obj)
{
    Copy(obj);
}

TREParameter& TREParameter::operator=(TREParameter const& obj)
{
    Copy(obj);
    return *this;
}

TREParameter::~TREParameter()
{
}

// A new field has to be added here too. Self-assignment needs no check, as each field is just
// written onto itself.
void TREParameter::Copy(TREParameter const& obj)
{
    GContrast = obj.GContrast;
    DetailGain = obj.DetailGain;
    KeyControl = obj.KeyControl;
    KneeInput = obj.KneeInput;
    KneeOutput = obj.KneeOutput;
    SatInput = obj.SatInput;
    BlAdjLevel = obj.BlAdjLevel;
    BlAdjCorr = obj.BlAdjCorr;
    YinClamp = obj.YinClamp;
    GainLimit = obj.GainLimit;
    HContrast = obj.HContrast;
    _force = obj._force;
}

} // namespace tavu_morvane
