// The ZRW writer: a new format-4 file from an opened KX2, version-3 or version-4 source.

#include "KxfContext.h"
#include "Kx2Fixture.h"
#include "XpTestSupport.h"
#include "ZrwFixture.h"
#include "ZrwWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

using namespace tavu_morvane;
using namespace rawfixture;

namespace
{

Bytes ReadBytes(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(std::string const& path, Bytes const& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<char const*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace

TEST(ZrwWriterScratch, Dump)
{
    {
        ZrwFile d;
        d.version = 4;
        d.model = 257;
        d.width = 256;
        d.height = 192;
        d.area[2] = 248;
        d.area[3] = 184;
        d.main = DistinctMainTags(4, 0);
        for (std::string n : {"Standard", "Vivid", "BW"})
        {
            ZrwMode m;
            m.name = n;
            m.tags = DistinctModeTags(4, 0x100);
            d.modes.push_back(m);
        }
        WriteBytes("/tmp/r30wr/v4.ZRW", MakeZrwFile(d));
        tavu_ostrel_utility::KXF ctx(false);
        ASSERT_EQ(ctx.Open("/tmp/r30wr/v4.ZRW", false), ErrorNone);
        EXPECT_EQ(ctx.SaveRaw("/tmp/r30wr/v4out.ZRW", "/tmp/r30wr/v4.ZRW"), 0);
    }
    {
        Kx2File d;
        d.cameraLayout = true;
        d.previewSize = 5000;
        d.thumbnailSize = 3000;
        d.modes = {{"Standard"}, {"Vivid"}, {"BW"}};
        WriteBytes("/tmp/r30wr/k.KX2", MakeKx2(d, nullptr));
        tavu_ostrel_utility::KXF ctx(false);
        ASSERT_EQ(ctx.Open("/tmp/r30wr/k.KX2", false), ErrorNone);
        EXPECT_EQ(ctx.SaveRaw("/tmp/r30wr/kout.ZRW", "/tmp/r30wr/k.KX2"), 0);
    }
}
#include "Zrw.h"
#include "XpFile.h"
TEST(ZrwWriterScratch, Load)
{
    for (char const* p : {"/tmp/r30wr/v4.ZRW", "/tmp/r30wr/k.KX2"})
    {
        XpFile f{XpStringT<char>(p)};
        ASSERT_EQ(f.Open(XpAbstractFile::modeRead, 1), 0);
        CZrw z;
        EXPECT_TRUE(z.Load(f)) << p;
        fprintf(stderr, "%ld %ld %ld %ld\n", z.m_0th.getcount(), z.m_raw.getcount(), z.m_privateMain.getcount(), z.GetModeCount());
    }
}
#include "Parser.h"
#include "RecordFields.h"
TEST(ZrwWriterScratch, Diff)
{
    auto run = [](std::string src, std::string out, format_id kind)
    {
        tavu_ostrel_utility::KXF ctx(false);
        ASSERT_EQ(ctx.Open(src.c_str(), false), ErrorNone);
        ASSERT_EQ(ctx.SaveRaw(out.c_str(), src.c_str()), 0);
        Bytes saved = ReadBytes(out);
        vendor_transferred::Parser p;
        ASSERT_EQ(p.Init(saved.data(), int(saved.size()), FormatZRW, ParamSetting1), ErrorNone) << src;
        (void)kind;
        fprintf(stderr, "== %s  shot %p\n", src.c_str(), (void*)ctx.GetAsShotParameter());
        for (int m = 0; m < 18; ++m)
        {
            Parameter* a = ctx.ParameterForColorMode(color_mode(m));
            Parameter* b = p.ParameterForColorMode(color_mode(m));
            if (!a && !b) continue;
            fprintf(stderr, "mode %d: %p %p:", m, (void*)a, (void*)b);
            if (a && b) for (auto& n : RecordFieldDiff(*a, *b)) fprintf(stderr, " %s", n.c_str());
            fprintf(stderr, "\n");
        }
        Parameter* a = ctx.GetAsShotParameter() ? ctx.GetAsShotParameter() : ctx.GetParser()->SourceAdjusterAsShot();
        Parameter* b = p.SourceAdjusterAsShot();
        fprintf(stderr, "asshot:");
        for (auto& n : RecordFieldDiff(*a, *b)) fprintf(stderr, " %s", n.c_str());
        fprintf(stderr, "\n");
    };
    {
        ZrwFile d;
        d.version = 3;
        d.model = 258;
        d.width = 256;
        d.height = 192;
        d.area[2] = 248;
        d.area[3] = 184;
        d.main = DistinctMainTags(3, 0);
        for (std::string n : {"Standard", "Vivid", "BW"})
        {
            ZrwMode m;
            m.name = n;
            m.tags = DistinctModeTags(3, 0x100);
            d.modes.push_back(m);
        }
        WriteBytes("/tmp/r30wr/v3.ZRW", MakeZrwFile(d));
    }
    run("/tmp/r30wr/v4.ZRW", "/tmp/r30wr/v4out.ZRW", FormatZRW);
    run("/tmp/r30wr/v3.ZRW", "/tmp/r30wr/v3out.ZRW", FormatZRW);
    run("/tmp/r30wr/k.KX2", "/tmp/r30wr/kout.ZRW", FormatKX2);
}
