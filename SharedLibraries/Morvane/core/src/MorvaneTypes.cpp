/*
 * Defines the two build name strings that BuildID declares.
 */
#include "MorvaneTypes.h"

namespace tavu_morvane
{

char const* const BuildID::releaseID = "MorvaneRelease.2008.06.02";
char const* const BuildID::latestID = "MorvaneLatest.2008.06.02";

} // namespace tavu_morvane
