// Writes the raw parser fuzzer's seed files from the generator: rawfixture_seeds FOLDER
// Input layout of the fuzzer: byte 0 chooses the path. Below 0x80: Parser::Init over the rest with kind
// 1 + byte % 3. From 0x80: bytes 1 to 3 are coding (bit 2: big-endian), width and height, the rest is
// the sensor data.

#include "Kx2Fixture.h"
#include "RawFixture.h"
#include "ZrwFixture.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

using namespace rawfixture;

namespace
{

void Write(std::filesystem::path const& folder, std::string const& name, uint8_t head, Bytes const& body)
{
    std::ofstream out(folder / name, std::ios::binary);
    out.put(char(head));
    out.write(reinterpret_cast<char const*>(body.data()), std::streamsize(body.size()));
}

Bytes Decode(uint8_t coding, uint8_t width, uint8_t height, Bytes const& data)
{
    Bytes out(3 + data.size());
    out[0] = coding, out[1] = width, out[2] = height;
    std::copy(data.begin(), data.end(), out.begin() + 3);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: rawfixture_seeds FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);

    struct Version
    {
        const char* name;
        uint8_t kind; // 1 KXF, 2 KX2, 3 ZRW
        uint8_t v0, v1;
        const char* software;
        bool makerNote, big;
    } const versions[] = {
        {"kx2_v2", 2, 2, 0, "", true, false},        {"zrw_v3", 3, 3, 0, "", true, false},
        {"zrw_v4", 3, 3, 1, "", true, false},        {"zrw_v4_be", 3, 3, 1, "", true, true},
        {"zrw_too_new", 3, 3, 2, "", true, false},   {"zrw_first_gen", 3, 3, 1, "VL-D1 v1.00", true, false},
        {"kx2_no_maker", 2, 2, 0, "", false, false}, {"kxf", 1, 3, 1, "", true, false},
    };
    for (auto const& v : versions)
    {
        VersionFile desc;
        desc.fileFormat[0] = v.v0, desc.fileFormat[1] = v.v1;
        desc.software = v.software;
        desc.makerNote = v.makerNote;
        desc.bigEndian = v.big;
        if (!v.makerNote)
            desc.model = "VL-D1";
        // kind = 1 + head % 3
        Write(folder, std::string("init_") + v.name, uint8_t((v.kind + 2) % 3), MakeVersionFile(desc));
    }

    // Whole version-3 and version-4 files with every record tag; plain and enciphered blocks.
    struct Whole
    {
        const char* name;
        int version, model, coding;
        uint32_t cipher;
    } const wholes[] = {{"zrw3_258", 3, 258, 0, 1},
                        {"zrw3_2_packed", 3, 2, 1, 1},
                        {"zrw4_257_plain", 4, 257, 0, 0},
                        {"zrw4_256_adrc", 4, 256, 2, 5}};
    for (auto const& z : wholes)
    {
        ZrwFile d;
        d.version = z.version, d.model = z.model, d.coding = z.coding, d.cipher = z.cipher;
        d.width = 32, d.height = 16;
        d.area[0] = 0, d.area[1] = 0, d.area[2] = 32, d.area[3] = 16;
        d.main = DistinctMainTags(z.version, 0);
        for (const char* name : {"Standard", "BW"})
        {
            ZrwMode m;
            m.name = name;
            m.tags = DistinctModeTags(z.version, 0x100);
            d.modes.push_back(m);
        }
        Write(folder, std::string("init_") + z.name, 2, MakeZrwFile(d)); // kind 3
    }

    // Whole version-2 files, small: everything but the plane is read before the effective area refuses.
    {
        Kx2File kx2;
        kx2.width = 64, kx2.height = 32;
        kx2.modes = {{"Standard", 0, 0}, {"BW", 1, 0}};
        Write(folder, "init_kx2_whole", 1, MakeKx2(kx2, nullptr));
        kx2.model = 256, kx2.monochrome = true, kx2.sepia = true, kx2.blockLength2Mod4 = true;
        Write(folder, "init_kx2_elm_sepia", 1, MakeKx2(kx2, nullptr));
    }

    const int w = 16, h = 4;
    Write(folder, "decode_plain_le", 0x80, Decode(0, w, h, EncodePlain16(Scene(w, h, 16, 4, 1), false)));
    Write(folder, "decode_plain_be", 0x80, Decode(4, w, h, EncodePlain16(Scene(w, h, 16, 4, 1), true)));
    Write(folder, "decode_packed12", 0x80, Decode(1, w, h, EncodePacked12(Scene(w, h, 12, 4, 2))));
    Write(folder, "decode_adrc", 0x80, Decode(2, 32, h, EncodeAdrc(Scene(32, h, 11, 6, 3), 32, nullptr)));
    // Coding 3: columns = width % 16 + 1, half-column = 5 + height % 32.
    const int columns = 4, halfHeight = 8;
    Write(folder, "decode_dwyle", 0x80,
          Decode(3, columns - 1, halfHeight - 5,
                 EncodeDwyle(Scene(columns, 2 * halfHeight - 8, 12, 6, 4), halfHeight, columns)));
    return 0;
}
