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
    // Switches the private block of `image` between enciphered and plain (0x7220 non-zero becomes 0 and
    // the reverse), with the seed the file holds; a second save restores the first bytes. No settings
    // are written: a user's settings reach a file through the ZRW writer, which writes the application
    // IFD from the current adjuster and curves. The last argument is not used.
    tavu_morvane::error Save(tavu_morvane::Adjuster const& adjuster, unsigned char* image, int length,
                             unsigned char* unused) override;

    // Also sets the codec's effective pixels area from the main IFD.
    void ImportMainIFD(tavu_morvane::Parameter& p, IFD const& main);
    void ImportModeIFD(tavu_morvane::Parameter& p, IFD const& mode);

private:
    friend class ZrwImport;

    int32_t _applicationIfd = 0;
};

} // namespace vendor_transferred

#endif
