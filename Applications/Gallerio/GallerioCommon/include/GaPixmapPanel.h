#pragma once

// A colour panel that paints a highlight frame and a background image with an optional foreground image
// over it, both centred and shifted by the state's offset: the face of every toolbar button.

#include "GaColorPanel.h"
#include "GaUIPainter.h"

class GaPixmapPanel : public GaColorPanel
{
public:
    struct StateData
    {
        XpPointTemplate<long> offset{0, 0}; // shift of the images from the centre
        bool frame = false;
        XpColor edge;
        XpColor inner;

        // The colours count only when a frame is drawn.
        bool operator==(const StateData& other) const;
    };

    explicit GaPixmapPanel(bool transparent);
    ~GaPixmapPanel() override;

    // The fixed size when in use, else the background image's size (22 by 22 without one) plus the
    // insets; the margins are added either way.
    XpSizeTemplate<long> getPreferredSize() override;
    void paintBackground(GfPainter* painter) override;

protected:
    StateData m_state;
    XpSharedPtr<GaUIPainter> m_bgImage;
    XpSharedPtr<GaUIPainter> m_fgImage; // drawn only over a background image
    XpRectTemplate<long> m_insets{2, 2, 2, 2};
    XpSizeTemplate<long> m_fixedSize{22, 22};
    bool m_useFixedSize = false;
};
