#ifndef RAWFILE_KXF4_H
#define RAWFILE_KXF4_H

#include "KXFBase.h"

namespace vendor_transferred
{

// The codec of format version 4; until its import is built, Init keeps the base's result.
class KXF4 : public KXFBase
{
public:
    KXF4() = default;
    ~KXF4() override = default;
};

} // namespace vendor_transferred

#endif
