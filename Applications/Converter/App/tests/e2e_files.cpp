// Writes the end-to-end test's input into FOLDER: "DSC00001.ZRW", a version-4 camera file of WIDTH x
// HEIGHT showing a colour chart with three picture versions (as shot, 1 and 2, the current one), and
// "DSC00002.KX2", a version-2 camera file.   e2e_files FOLDER WIDTH HEIGHT
// With --versions FILE it prints the camera file's picture versions as the raw layer reads them instead:
// "<count> <current index>", then each version's exposure on a line of its own.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ChartZrw.h"
#include "HistoryFixture.h"
#include "Kx2Fixture.h"
#include "KxfContext.h"
#include "NailFixture.h"
#include "PictureVersion.h"
#include "XpTestSupport.h"

using namespace rawfixture;

namespace
{

int PrintVersions(const char* path)
{
    tavu_ostrel_utility::KXF context(false);
    tavu_ostrel_utility::PicVersionMgr* versions = nullptr;
    if (context.Open(path, true) != tavu_morvane::ErrorNone ||
        (versions = context.GetPicVersionMgr()) == nullptr)
    {
        std::fprintf(stderr, "e2e_files: cannot read the versions of %s\n", path);
        return 1;
    }
    const long current = versions->GetIndexByID(versions->GetCurrentPicVersionID());
    std::printf("%u %ld\n", versions->GetNumPicVersion(), current);
    for (unsigned int i = 0; i < versions->GetNumPicVersion(); ++i)
    {
        const tavu_ostrel_utility::PictureVersion* version = versions->GetVersionByIndex(i);
        std::printf("%d\n", version != nullptr ? version->GetAdjuster().userExposure : 0);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--versions")
        return PrintVersions(argv[2]);
    const int width = argc == 4 ? std::atoi(argv[2]) : 0;
    const int height = argc == 4 ? std::atoi(argv[3]) : 0;
    if (width < 64 || height < 64 || width > 12000 || height > 12000 || width % 2 != 0 || height % 2 != 0)
    {
        std::fprintf(stderr, "usage: e2e_files FOLDER WIDTH HEIGHT (even, 64 to 12000)\n");
        return 2;
    }
    const std::string folder = argv[1];
    HistoryDesc history;
    history.current = 2;
    for (int salt = 0; salt < 3; ++salt)
    {
        HistoryVersion version;
        version.tags = SaneVersionTags(salt);
        version.original = "2026:01:0" + std::to_string(1 + salt) + " 10:11:12";
        version.modified = "2026:02:03 04:05:0" + std::to_string(salt);
        version.screennail = SolidJpeg(800, 536, {Rgb{uint8_t(60 * salt), 90, 200}}, 95);
        history.versions.push_back(version);
    }
    const Bytes zrw = AppendHistory(ChartZrwFile(width, height), MakeHistoryBlock(history));
    const Bytes kx2 = MakeKx2(CameraKx2(), nullptr);
    if (!xptest::WriteFile(folder + "/DSC00001.ZRW", std::string(zrw.begin(), zrw.end())) ||
        !xptest::WriteFile(folder + "/DSC00002.KX2", std::string(kx2.begin(), kx2.end())))
    {
        std::fprintf(stderr, "e2e_files: cannot write into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
