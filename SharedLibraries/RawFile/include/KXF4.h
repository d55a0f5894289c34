#ifndef RAWFILE_KXF4_H
#define RAWFILE_KXF4_H

#include "KXF3.h"

namespace vendor_transferred
{

// The codec of format version 4, the layout every save of this system writes: version 3's tags plus the
// dynamic-range and highlight sets and the per-mode balance gains. The block may be stored plain; no
// camera stage import runs, so the records hold exactly what the file says.
class KXF4 : public KXFBase
{
public:
    KXF4() = default;
    ~KXF4() override = default;

    tavu_morvane::error Init(unsigned char* data, int length, tavu_morvane::param_setting setting) override;
    bool IsValidColorMode(tavu_morvane::color_mode mode) override;

    // Also sets the codec's effective pixels area from the main IFD.
    void ImportMainIFD(tavu_morvane::Parameter& p, IFD& main);
    void ImportModeIFD(tavu_morvane::Parameter& p, IFD& mode);

private:
    friend class ZrwImport;

    int32_t _applicationIfd = 0;
};

} // namespace vendor_transferred

#endif
