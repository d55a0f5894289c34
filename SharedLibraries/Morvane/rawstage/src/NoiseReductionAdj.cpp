#include "NoiseReductionAdj.h"

#include <cstring>

namespace tavu_morvane
{

NoiseReductionAdj::NoiseReductionAdj()
    : enableNR(false), univBsnrHighGainR(256), univBsnrHighGainG(256), univBsnrHighGainB(256),
      adjuster(nullptr)
{
}

NoiseReductionAdj::NoiseReductionAdj(NoiseReductionAdj const& obj) : NoiseReductionAdj()
{
    *this = obj;
}

NoiseReductionAdj::~NoiseReductionAdj()
{
}

error_t NoiseReductionAdj::Init(BossAdj* adj)
{
    adjuster = adj;
    return ErrorNone;
}

bool NoiseReductionAdj::equal(NoiseReductionAdj const& obj) const
{
    return std::memcmp(univBsnrLowThreshTableR, obj.univBsnrLowThreshTableR,
                       sizeof(univBsnrLowThreshTableR)) == 0 &&
           std::memcmp(univBsnrLowThreshTableG, obj.univBsnrLowThreshTableG,
                       sizeof(univBsnrLowThreshTableG)) == 0 &&
           std::memcmp(univBsnrLowThreshTableB, obj.univBsnrLowThreshTableB,
                       sizeof(univBsnrLowThreshTableB)) == 0 &&
           adjuster == obj.adjuster;
}

NoiseReductionAdj& NoiseReductionAdj::operator=(NoiseReductionAdj const& obj)
{
    if (this == &obj)
        return *this;
    adjuster = obj.adjuster;
    std::memcpy(univBsnrLowThreshTableR, obj.univBsnrLowThreshTableR, sizeof(univBsnrLowThreshTableR));
    std::memcpy(univBsnrLowThreshTableG, obj.univBsnrLowThreshTableG, sizeof(univBsnrLowThreshTableG));
    std::memcpy(univBsnrLowThreshTableB, obj.univBsnrLowThreshTableB, sizeof(univBsnrLowThreshTableB));
    return *this;
}

} // namespace tavu_morvane
