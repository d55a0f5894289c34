#pragma once

// The histogram palette: red, green, blue and luminance histograms of the active preview's display
// pixmap drawn over each other, a pop-up choosing which are shown and four buttons bringing one to the
// front. A non-modal tool window; its visibility is the browser's "PaletteHistogramInfo" flag.

#include <memory>

#include "GaNibKit.h"
#include "GaPalette.h"
#include "XpPixmap.h"

class HfDevelopmentParameters;
class HfViewHistogram;

namespace plat
{
class Bitmap;
}

class HistogramView
{
public:
    explicit HistogramView(std::unique_ptr<plat::ImageView> view);
    ~HistogramView();
    HistogramView(const HistogramView&) = delete;
    HistogramView& operator=(const HistogramView&) = delete;

    // After the nib: the framework view, its picture at the view's size and the pop-up's items.
    void _initialize();
    // Counts the pixmap and redraws; a null pixmap empties the histograms (a blank view).
    void CalcHistogramForPixmapCache(const XpPixmapCache* pixmap);
    // Paints the whole view into its backing bitmap; nothing while there is no picture.
    void drawRect(plat::Bitmap& target);

    void onButtonR() { raise(0); }
    void onButtonG() { raise(1); }
    void onButtonB() { raise(2); }
    void onButtonY() { raise(3); }
    void onPopupColorType();
    void _updateControls();

    static bool PostNotification(const XpSharedPtr<HfNotification>&) { return false; }
    void UpdateUI();

    HfViewHistogram* viewHistogram() const { return m_pViewHistogram; }
    plat::ImageView& View() { return *m_view; }

    std::unique_ptr<GaControlOutlet> m_popupColorType;
    std::unique_ptr<GaControlOutlet> m_buttonR;
    std::unique_ptr<GaControlOutlet> m_buttonG;
    std::unique_ptr<GaControlOutlet> m_buttonB;
    std::unique_ptr<GaControlOutlet> m_buttonY;

    // Pop-up tags: bit n shows histogram type n (0 red, 1 green, 2 blue, 3 luminance).
    static constexpr long kTagAll = 15;
    static constexpr long kTagRGB = 7;
    static constexpr long kTagY = 8;

private:
    void raise(long type);

    std::unique_ptr<plat::ImageView> m_view;
    HfViewHistogram* m_pViewHistogram = nullptr; // handed to deferred deletion
    GaPaletteLink<HistogramView>* m_link = nullptr; // goes with the framework view
};

class HistogramController
{
public:
    // Nothing when the palette cannot be built. Main thread.
    static std::unique_ptr<HistogramController> init();
    ~HistogramController();
    HistogramController(const HistogramController&) = delete;
    HistogramController& operator=(const HistogramController&) = delete;

    void CalcHistogramForPixmapCache(const XpPixmapCache* pixmap);
    void setDataSet(const HfDevelopmentParameters*) {}
    void clearData();

    plat::Panel* window() { return m_window.get(); }
    void showWindow();
    void hideWindow();
    // The user closed the palette.
    void windowWillClose();

    static constexpr const char* kFlag = "PaletteHistogramInfo";

    std::unique_ptr<plat::Panel> m_window;
    std::unique_ptr<HistogramView> m_viewHistogram;

private:
    HistogramController() = default;
};
