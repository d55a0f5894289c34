#ifndef RAWFILE_STAGEIMPORT_H
#define RAWFILE_STAGEIMPORT_H

#include "Parameter.h"

namespace vendor_transferred
{

// Completes a parameter record from its stage record's registers and gamma tables; a record without a
// stage record or register set is left as it is.
void ImportSorvik(tavu_morvane::Parameter* p);
// Writes the fixed tone-compensation block only.
void ImportOstrel(tavu_morvane::Parameter* p);

} // namespace vendor_transferred

#endif
