#ifndef RAWFILE_KXF3_H
#define RAWFILE_KXF3_H

#include "KXFBase.h"

#include <cstdint>

namespace vendor_transferred
{

class IFD;
class ZrwImport;

// Element i of `tag` for i < n, low 16 bits; an absent tag gives 0xFFFF in every element.
template <class T>
void SetTagValueToArray(IFD& ifd, short tag, int n, T* out);
extern template void SetTagValueToArray<short>(IFD&, short, int, short*);
extern template void SetTagValueToArray<unsigned short>(IFD&, short, int, unsigned short*);

// The codec of format version 3: the private block holds the engine's parameter values themselves, read
// tag by tag into one record per colour mode. The block is deciphered inside the caller's buffer.
class KXF3 : public KXFBase
{
public:
    KXF3() = default;
    ~KXF3() override = default;

    tavu_morvane::error Init(unsigned char* data, int length, tavu_morvane::param_setting setting) override;
    bool IsValidColorMode(tavu_morvane::color_mode mode) override;

    // Also sets the codec's effective pixels area from the main IFD.
    void ImportMainIFD(tavu_morvane::Parameter& p, IFD const& main);
    void ImportModeIFD(tavu_morvane::Parameter& p, IFD const& mode, int colorMode);

private:
    friend class ZrwImport;

    uint32_t _privateSeed = 0;
    int32_t _applicationIfd = 0;
};

} // namespace vendor_transferred

#endif
