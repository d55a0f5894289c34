// The raw parser's Init over the three kinds of file, and the raw decoders over small geometries.
// Byte 0 chooses the path (see SharedLibraries/RawFile/tests/support/rawfixture_seeds_main.cpp).

#include "KXFBase.h"
#include "Parser.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{

class FuzzCodec : public vendor_transferred::KXFBase
{
public:
    tavu_morvane::error Decode(unsigned char* data, int length, int coding, int width, int height, bool big)
    {
        _rawData = data;
        _rawMainLength = length;
        _rawCoding = coding;
        _bigEndianSamples = big;
        _width = width;
        static const int32_t threshold[4] = {8000, 10400, 12900, 14100};
        static const int32_t offset[4] = {4000, 7200, 10050, 12075};
        for (int i = 0; i < 4; ++i)
            _polylineThreshold[i] = threshold[i], _polylineOffset[i] = offset[i];
        tavu_morvane::Plane plane;
        if (coding == 3)
        {
            // The models' geometries are 10 MP and more: the same decoder over a small one.
            const int columns = width % 16 + 1, halfHeight = 5 + height % 32;
            if (plane.Init(columns, 2 * halfHeight - 8, 0) != tavu_morvane::ErrorNone)
                return tavu_morvane::ErrorMemory;
            return DecodeDwyle(data, length, halfHeight, columns, &plane);
        }
        if (plane.Init(width, height, 0) != tavu_morvane::ErrorNone)
            return tavu_morvane::ErrorMemory;
        return SetRawToPlane(&plane);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size < 1 || size > (1u << 24))
        return 0;
    const uint8_t head = data[0];
    std::vector<unsigned char> bytes(data + 1, data + size);
    if (head < 0x80)
    {
        vendor_transferred::Parser parser;
        const auto kind = tavu_morvane::format_id(1 + head % 3);
        const auto setting = (head & 0x10) != 0 ? tavu_morvane::ParamSetting2 : tavu_morvane::ParamSetting1;
        parser.Init(bytes.empty() ? nullptr : bytes.data(), int(bytes.size()), kind, setting);
        vendor_transferred::KXFBase::AnalyzeFormatVersion(bytes.empty() ? nullptr : bytes.data(),
                                                          int(bytes.size()), kind);
        return 0;
    }
    if (bytes.size() < 3)
        return 0;
    const int coding = bytes[0] & 3;
    const bool big = (bytes[0] & 4) != 0;
    const int width = bytes[1] % 64 + 1, height = bytes[2] % 64 + 1;
    // An exact-size copy of the stream, so that a read past its length is caught.
    std::vector<unsigned char> stream(bytes.begin() + 3, bytes.end());
    FuzzCodec codec;
    codec.Decode(stream.empty() ? nullptr : stream.data(), int(stream.size()), coding, width, height, big);
    return 0;
}
