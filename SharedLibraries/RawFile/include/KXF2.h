#ifndef RAWFILE_KXF2_H
#define RAWFILE_KXF2_H

#include "KXFBase.h"

namespace vendor_transferred
{

// The codec of format version 2; until its import is built, Init keeps the base's result.
class KXF2 : public KXFBase
{
public:
    KXF2() = default;
    ~KXF2() override = default;
};

} // namespace vendor_transferred

#endif
