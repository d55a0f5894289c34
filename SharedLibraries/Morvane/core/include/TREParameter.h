#ifndef MORVANE_TREPARAMETER_H
#define MORVANE_TREPARAMETER_H

#include <cstdint>

namespace tavu_morvane
{

// Parameters of the dynamic-range (tone compression) module, computed by the caller and handed in with
// the manager's ApplyTRE. The dynamic-range adjuster copies the fields one to one.
class TREParameter
{
public:
    TREParameter();
    TREParameter(TREParameter const& obj);
    TREParameter& operator=(TREParameter const& obj);
    virtual ~TREParameter();

    void Copy(TREParameter const& obj);

    double GContrast;
    double DetailGain;
    double KeyControl;
    int KneeInput;
    int KneeOutput;
    int SatInput;
    int BlAdjLevel;
    double BlAdjCorr;
    int16_t YinClamp;
    double GainLimit;
    double HContrast;
    int _force; // non-zero: taken unchanged instead of the automatic values
};

} // namespace tavu_morvane

#endif
