#include "NonLinearities.h"

#include <cstring>

namespace tavu_morvane
{

NonLinearities::NonLinearities()
    : lut_max(8190), lut_max_gamma(16383), white_level_linear(0), white_inv_linear(0.0),
      lut_scale_linear(0.0), white_level_gamma(0), norm_simple(1.0f / 512.0f)
{
}

NonLinearities::~NonLinearities()
{
}

NonLinearities& NonLinearities::operator=(NonLinearities const& obj)
{
    if (this == &obj)
        return *this;
    lut_max = obj.lut_max;
    lut_max_gamma = obj.lut_max_gamma;
    std::memcpy(lut_linear_to_gamma22, obj.lut_linear_to_gamma22, sizeof(lut_linear_to_gamma22));
    white_level_linear = obj.white_level_linear;
    white_inv_linear = obj.white_inv_linear;
    lut_scale_linear = obj.lut_scale_linear;
    std::memcpy(lut_gamma22_to_linear, obj.lut_gamma22_to_linear, sizeof(lut_gamma22_to_linear));
    white_level_gamma = obj.white_level_gamma;
    std::memcpy(sht_lut_simple_gamma22i, obj.sht_lut_simple_gamma22i, sizeof(sht_lut_simple_gamma22i));
    norm_simple = obj.norm_simple;
    return *this;
}

} // namespace tavu_morvane
