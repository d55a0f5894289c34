#pragma once

// The black line under the preview panes: the shooting data of the item in the active pane, its three
// colour-label buttons and five rating stars. Presses ask the controller to write the item; the bar's
// values follow when the database reports back. Main thread only.

#include <vector>

#include "GaColorPanel.h"
#include "GaToggleControl.h"
#include "GfText.h"
#include "HbContents.h"
#include "XpSharedPtr.h"

class PreviewViewManager;

// A bar button that shows only an on or an off image on black, and nothing while disabled.
template <class V>
class PreviewInfoButton : public GaLinkButton<V>
{
protected:
    void setFaces(const char* onImage, const char* offImage, long side);
};

// One star: on while the rating reaches its own; pressing the highest lit star removes the rating.
class PreviewInfoRatingButton : public PreviewInfoButton<GfValue<long, false, true>>
{
public:
    explicit PreviewInfoRatingButton(long rating);
    ~PreviewInfoRatingButton() override;

protected:
    void toggleButton() override;
    long writeLinkValue(const long& current) override;
    bool readLinkValue(const long& current) override;

    long m_buttonValue;
};

// One colour label bit: on while the bit is set; a press flips it.
class PreviewInfoLabelButton : public PreviewInfoButton<GfValue<long, false, false>>
{
public:
    explicit PreviewInfoLabelButton(long label);
    ~PreviewInfoLabelButton() override;

protected:
    void toggleButton() override;
    long writeLinkValue(const long& current) override;
    bool readLinkValue(const long& current) override;

    long m_buttonValue;
};

class PreviewInfoBar : public GaColorPanel
{
public:
    using Text = XpStringT<char>;

    explicit PreviewInfoBar(const XpSharedPtr<PreviewViewManager>& manager);
    ~PreviewInfoBar() override;

    // From the active pane's item; without one the texts are emptied and the buttons disabled.
    void updateText();
    void updateRatingFromDatabase(const XpSharedPtr<HbContents>& item);
    void editRating(const long& rating);
    void editLabel(const long& label);

    void paintBackground(GfPainter* painter) override;

    // "%.1lf EV", a plus sign in front unless negative.
    static Text exposureBiasText(double bias);
    // Empty unless the ISO is above 0.
    static Text isoText(long iso);

    XpWeakPtr<PreviewViewManager> m_manager;
    XpSharedPtr<HbContents> m_shownItem;
    GfValue<long, false, true> m_rating;
    GfValue<long, false, false> m_label;
    // File name, date and time, shutter speed, aperture, exposure bias, ISO, focal length, camera model.
    std::vector<XpSharedPtr<GfText>> m_texts;
    std::vector<XpSharedPtr<PreviewInfoRatingButton>> m_ratingButtons;
    std::vector<XpSharedPtr<PreviewInfoLabelButton>> m_labelButtons;
    XpSharedPtr<GaSeparatorPanel> m_separator;

private:
    XpSharedPtr<GfText> createGfText(long minWidth, bool centred);
    XpSharedPtr<PreviewInfoRatingButton> createRankingButton(long rating);
    XpSharedPtr<PreviewInfoLabelButton> createLabelButton(long label);
    XpSharedPtr<GaSeparatorPanel> createSeparator();
    void enableButtons(bool enabled);
};
