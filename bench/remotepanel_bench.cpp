// The status panel: a value map shown and the whole panel drawn onto its backing bitmap, and one cached
// bitmap-font text of ten glyphs drawn. Offscreen, with the pictures and strips the image tool drew.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "DisplayPanel.h"
#include "RpBitmapText.h"
#include "plat/Application.h"
#include "plat/StandardFolders.h"

namespace
{

void Ensure()
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    plat::Application::Ensure();
    plat::SetResourceFolderOverride(XP_BUILD_RESOURCES_DIR);
}

void BM_PanelValuesAndDraw(benchmark::State& state)
{
    Ensure();
    auto panel = DisplayPanel::initWithFrame(nullptr, plat::ViewRect{0, 0, 314, 112});
    panel->awakeFromNib();
    DisplayPanel::PropertyMap values = {
        {0x500E, 3},   {0xD20D, 0x0001000F}, {0x5007, 400}, {0x5010, 0xFD30}, {0xD200, 0},
        {0xD216, 400}, {0xD213, 1},          {0xD217, 2},   {0xD20E, 7},      {0xD218, 55},
        {0x500C, 1},   {0x500A, 2},          {0x500B, 1},
    };
    unsigned long iso = 100;
    for (auto _ : state)
    {
        values[0xD216] = iso = iso == 100 ? 200 : 100;
        panel->SetDevicePropertyMap(&values);
        panel->OnPaint(plat::ViewRect{0, 0, 314, 112});
    }
}
BENCHMARK(BM_PanelValuesAndDraw)->Unit(benchmark::kMicrosecond);

void BM_BitmapTextTenGlyphs(benchmark::State& state)
{
    Ensure();
    auto view = plat::NativeView::Create(nullptr, nullptr, plat::ViewRect{0, 0, 314, 112});
    RpNSViewSurface surface(view.get());
    RpPainter painter(&surface);
    RpBitmapText& font = RpPainter::SharedBitmapText();
    const XpRectTemplate<long> rect(0, 0, 314, 40);
    font.Draw(&painter, "1/15 F2.8\"", rect, 28, 5, g_orangeColor); // caches layout and colour
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(font.Draw(&painter, "1/15 F2.8\"", rect, 28, 5, g_orangeColor));
    }
}
BENCHMARK(BM_BitmapTextTenGlyphs)->Unit(benchmark::kMicrosecond);

} // namespace
