#include "NonLinearities.h"

// Placeholder bodies that let the tile chain run until the Umbel module's tables exist; the complete module
// replaces this file. The unit gain keeps every sample as it is.

namespace tavu_morvane
{

void NonLinearities::initialize_nonlinearities()
{
}

void NonLinearities::initialize_nonlinearities_raw(unsigned int white_linear, unsigned int white_gamma)
{
    initialize_nonlinearities();
    white_level_linear = white_linear;
    white_level_gamma = white_gamma;
}

int NonLinearities::gamma22(int)
{
    return 0;
}

unsigned short NonLinearities::sht_simple_gamma22i(unsigned short)
{
    return 256;
}

} // namespace tavu_morvane
