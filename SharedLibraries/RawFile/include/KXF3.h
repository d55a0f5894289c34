#ifndef RAWFILE_KXF3_H
#define RAWFILE_KXF3_H

#include "KXFBase.h"

namespace vendor_transferred
{

// The codec of format version 3; until its import is built, Init keeps the base's result.
class KXF3 : public KXFBase
{
public:
    KXF3() = default;
    ~KXF3() override = default;
};

} // namespace vendor_transferred

#endif
