#pragma once

// The four tone curves of a development-parameter set over a white, gridded ground. Main thread only.

#include <memory>

#include "XpPixmap.h"
#include "plat/DialogControls.h"

class HfDevelopmentParameters;
class HfHistogramImage;

namespace plat
{
class Bitmap;
}

class ParametersToneCurveView
{
public:
    explicit ParametersToneCurveView(std::unique_ptr<plat::ImageView> view);
    ~ParametersToneCurveView();
    ParametersToneCurveView(const ParametersToneCurveView&) = delete;
    ParametersToneCurveView& operator=(const ParametersToneCurveView&) = delete;

    // Copies the set and redraws the ground at the view's size.
    void _initialize(const HfDevelopmentParameters* params);
    // Paints the whole view into its backing bitmap (y-down pixels); nothing without a ground.
    void drawRect(plat::Bitmap& target);

    plat::ImageView& View() { return *m_view; }
    const HfDevelopmentParameters& Params() const { return *m_pParams; }

    static constexpr double kLineWidth = 0.005; // of the view's width and height

private:
    void _drawToneCurves(plat::Bitmap& target);

    std::unique_ptr<plat::ImageView> m_view;
    std::unique_ptr<HfDevelopmentParameters> m_pParams;
    std::unique_ptr<HfHistogramImage> m_pHistogram;
};

// Copies a display pixmap's pixels over `target`, scaled to the target's size (the palettes' grounds
// are made at their views' sizes).
void GaCopyPixmapInto(const XpPixmapCache& pixmap, plat::Bitmap& target);
