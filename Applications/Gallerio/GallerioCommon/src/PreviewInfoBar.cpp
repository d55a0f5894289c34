/*
 * Shows a strip with the active preview's file and exposure data, plus buttons for its rating and
 * colour labels. updateText reloads everything when the active pane or its document changes. A
 * click edits the shared rating or label value, whose edit event asks the controller to write the
 * item; the controller's update event then brings the stored value back through
 * updateRatingFromDatabase. m_shownItem links these paths: it is the item that edits apply to and
 * that updates are matched against.
 */
#include "PreviewInfoBar.h"

#include <cstdio>

#include "BrowserViewManager.h"
#include "GfFlowLayout.h"
#include "GfMessage.h"
#include "GfPainter.h"
#include "GfTextManager.h"
#include "GfApplication.h"
#include "PreviewViewManager.h"
#include "WorkspaceManager.h"
#include "HfApplication.h"
#include "XpDateTime.h"
#include "XpImageLoader.h"
#include "XpImageProperty.h"
#include "XpPathUtil.h"

namespace
{

using Rect = XpRectTemplate<long>;
using Size = XpSizeTemplate<long>;

const XpColor kBlack(0, 0, 0, 255);
const XpColor kWhite(255, 255, 255, 255);
// Lies below the lowest button value, 0, so no rating button lights up.
constexpr long kUnrated = -3;

// Only the images change: black everywhere, no frames, no shift.
template <class Button>
void blackFaces(Button& button)
{
    // The four calls cover the normal, hover, hot and pushed states, so none of them brings back a
    // coloured face.
    const XpPointTemplate<long> still(0, 0);
    button.setNormalHighlight(kBlack, kBlack, false, still);
    button.setHoverHighlight(kBlack, kBlack, false, still);
    button.setHotHighlight(kBlack, kBlack, false, still);
    button.setPushHoverHighlight(kBlack, kBlack, false, still);
}

// The off image in state images 1 and 2, the on image in 3 and 4; nothing while disabled.
XpSharedPtr<ButtonImageMng_Icon> onOffImages(const char* onImage, const char* offImage)
{
    XpSharedPtr<ButtonImageMng_Icon> images(new ButtonImageMng_Icon);
    const XpSharedPtr<GaUIPainterXpPixmap> off(new GaUIPainterXpPixmap(XpStringT<char>(offImage)));
    const XpSharedPtr<GaUIPainterXpPixmap> on(new GaUIPainterXpPixmap(XpStringT<char>(onImage)));
    images->setStatePixmap(1, off);
    images->setStatePixmap(2, off);
    images->setStatePixmap(3, on);
    images->setStatePixmap(4, on);
    return images;
}

} // namespace

// m_color points at the button's own member, so the colour lives as long as the button does.
// refreshState comes last because it has to see the new images and size.
template <class V>
void PreviewInfoButton<V>::setFaces(const char* onImage, const char* offImage, long side)
{
    this->m_ownColor = kBlack;
    this->m_color = &this->m_ownColor;
    this->m_imageMng = onOffImages(onImage, offImage);
    this->m_fixedSize = Size(side, side);
    this->m_useFixedSize = true;
    blackFaces(*this);
    this->refreshState();
}

// The template body is in this source file, so each value type used elsewhere has to be
// instantiated here. A button with another value type needs its own line.
template class PreviewInfoButton<GfValue<long, false, true>>;
template class PreviewInfoButton<GfValue<long, false, false>>;

PreviewInfoRatingButton::PreviewInfoRatingButton(long rating) : m_buttonValue(rating)
{
    setFaces("RateStar.PNG", "RateDot.PNG", 22);
}

PreviewInfoRatingButton::~PreviewInfoRatingButton() = default;

// Clicking the button that equals the current rating clears it; any other click sets that button's
// value. At rating 3, button 3 gives unrated, while button 1 is lit too but does not match, so the
// rating becomes 1.
void PreviewInfoRatingButton::toggleButton()
{
    const long rating = m_linkValue.get();
    if (m_value.get() && rating == m_buttonValue)
        m_linkValue.edit(kUnrated);
    else
        m_linkValue.edit(writeLinkValue(rating));
}

long PreviewInfoRatingButton::writeLinkValue(const long&)
{
    // One change of rating alters the look of several buttons, so the whole bar is redrawn and not
    // just this one.
    if (const XpSharedPtr<GfView> bar = GfObject::getSharedPtr(getParent()))
        bar->invalidate(nullptr);
    return m_buttonValue;
}

bool PreviewInfoRatingButton::readLinkValue(const long& current)
{
    // The buttons fill up from the left: a rating of 2 lights 0, 1 and 2, and unrated (-3) lights
    // none.
    return current >= m_buttonValue;
}

PreviewInfoLabelButton::PreviewInfoLabelButton(long label) : m_buttonValue(label)
{
    // The bar passes 1, 2 and 4, so the default case serves 4.
    switch (label)
    {
    case 1:
        setFaces("ColorLabel_Red_On.PNG", "ColorLabel_Red_Off.PNG", 16);
        break;
    case 2:
        setFaces("ColorLabel_Green_On.PNG", "ColorLabel_Green_Off.PNG", 16);
        break;
    default:
        setFaces("ColorLabel_Blue_On.PNG", "ColorLabel_Blue_Off.PNG", 16);
        break;
    }
}

PreviewInfoLabelButton::~PreviewInfoLabelButton() = default;

void PreviewInfoLabelButton::toggleButton()
{
    // Labels are independent bits, and a click flips just one. With 5 (1 and 4) set, clicking 4
    // leaves 1, and clicking 2 gives 7.
    m_linkValue.edit(m_linkValue.get() ^ m_buttonValue);
}

long PreviewInfoLabelButton::writeLinkValue(const long&)
{
    if (const XpSharedPtr<GfView> bar = GfObject::getSharedPtr(getParent()))
        bar->invalidate(nullptr);
    return m_buttonValue;
}

bool PreviewInfoLabelButton::readLinkValue(const long& current)
{
    return (current & m_buttonValue) != 0;
}

PreviewInfoBar::PreviewInfoBar(const XpSharedPtr<PreviewViewManager>& manager)
    : GaColorPanel(kBlack), m_manager(manager), m_rating(kUnrated), m_label(0)
{
    setInitClipChildren(true);
    // Eight minimum widths, in the order in which updateText lists its strings. Both lists must
    // keep the same length and order, because updateText runs over m_texts and indexes its own
    // array with the same number.
    for (const long width : {120L, 70L, 55L, 35L, 55L, 50L, 60L, 90L})
        m_texts.push_back(createGfText(width, false));
    for (long rating = 0; rating <= 4; ++rating)
        m_ratingButtons.push_back(createRankingButton(rating));
    // Each label must be a separate bit, since the buttons combine them with XOR and AND.
    for (const long label : {1L, 2L, 4L})
        m_labelButtons.push_back(createLabelButton(label));
    m_separator = createSeparator();

    XpSharedPtr<GfFlowLayout> textLayout(new GfFlowLayout(GfFlowLayout::FlowFromLeft));
    textLayout->setAutoElements(static_cast<long>(m_texts.size()), GfFlowLayout::AlignTop, Rect(3, 8, 3, 3));
    XpSharedPtr<GfFlowLayout> buttonLayout(new GfFlowLayout(GfFlowLayout::FlowFromLeft));
    for (const XpSharedPtr<PreviewInfoLabelButton>& button : m_labelButtons)
        buttonLayout->addSubElement(button, GfFlowLayout::AlignCenter, Rect(3, 0, 0, 0));
    buttonLayout->addSubElement(m_separator, GfFlowLayout::AlignCenter, Rect(5, 3, 5, 3));
    for (const XpSharedPtr<PreviewInfoRatingButton>& button : m_ratingButtons)
        buttonLayout->addSubElement(button, GfFlowLayout::AlignCenter);
    // Flowing from the right, the buttons are added first and take the right end; the texts follow
    // on their left.
    XpSharedPtr<GfFlowLayout> barLayout(new GfFlowLayout(GfFlowLayout::FlowFromRight));
    barLayout->addSubElement(XpSharedPtr<IGfLayoutable>(new GfSubLayout(buttonLayout)), GfFlowLayout::AlignCenter,
                             Rect(), false);
    barLayout->addSubElement(XpSharedPtr<IGfLayoutable>(new GfSubLayout(textLayout)), GfFlowLayout::AlignCenter,
                             Rect(), true);
    attachLayout(barLayout);
    // The top margin of 2 keeps the children off the white line that paintBackground draws in row
    // 0.
    setMargins(Rect(0, 2, 0, 0));
    setMinSize(Size(-1, 23));

    // All rating buttons share m_rating and all label buttons share m_label, so one edit reaches
    // the whole group.
    for (const XpSharedPtr<PreviewInfoRatingButton>& button : m_ratingButtons)
        button->m_linkValue.share(m_rating, true);
    for (const XpSharedPtr<PreviewInfoLabelButton>& button : m_labelButtons)
        button->m_linkValue.share(m_label, true);

    if (manager)
    {
        const GfVoidDelegate<PreviewInfoBar, &PreviewInfoBar::updateText> refresh(this);
        manager->getActivePreviewPaneID().changeEvent().addLink(refresh);
        manager->m_documentEvent.addLink(refresh);
    }
    // The first fill runs before the edit handlers are linked, so it cannot reach editRating or
    // editLabel.
    updateText();
    m_rating.editEvent().addLink(GfDelegate<PreviewInfoBar, long, &PreviewInfoBar::editRating>(this));
    m_label.editEvent().addLink(GfDelegate<PreviewInfoBar, long, &PreviewInfoBar::editLabel>(this));
    if (const XpSharedPtr<BrowserViewManager> controller =
            manager ? manager->getBrowserViewManager() : XpSharedPtr<BrowserViewManager>())
        controller->m_contentsUpdated.addLink(
            GfDelegate<PreviewInfoBar, XpSharedPtr<HbContents>, &PreviewInfoBar::updateRatingFromDatabase>(this));
}

PreviewInfoBar::~PreviewInfoBar() = default;

XpSharedPtr<GfText> PreviewInfoBar::createGfText(long minWidth, bool centred)
{
    long fontSize = 14;
    // The size of 14 serves only when there is no application object to ask.
    if (GfApplication* application = GfApplication::GetInstance())
        fontSize = application->GetTextManager()->m_defaultFontSize;
    XpSharedPtr<GfText> text =
        GfNew<GfText>(Text(), fontSize, centred ? 6 : 4, kWhite, Rect(3, 0, 3, 0), false, kBlack);
    text->setMinSize(Size(minWidth, -1));
    addChild(text);
    return text;
}

XpSharedPtr<PreviewInfoRatingButton> PreviewInfoBar::createRankingButton(long rating)
{
    XpSharedPtr<PreviewInfoRatingButton> button = GfNew<PreviewInfoRatingButton>(rating);
    addChild(button);
    return button;
}

XpSharedPtr<PreviewInfoLabelButton> PreviewInfoBar::createLabelButton(long label)
{
    XpSharedPtr<PreviewInfoLabelButton> button = GfNew<PreviewInfoLabelButton>(label);
    addChild(button);
    return button;
}

XpSharedPtr<GaSeparatorPanel> PreviewInfoBar::createSeparator()
{
    XpSharedPtr<GaSeparatorPanel> separator = GfNew<GaSeparatorPanel>(Rect(0, 0, 2, 15));
    addChild(separator);
    return separator;
}

PreviewInfoBar::Text PreviewInfoBar::exposureBiasText(double bias)
{
    char number[64];
    // Rounds to one decimal and adds a plus sign unless the text already starts with a minus: 0.67
    // gives "+0.7 EV", 0 gives "+0.0 EV" and -0.33 gives "-0.3 EV".
    std::snprintf(number, sizeof number, "%.1lf", bias);
    Text text = number[0] == '-' ? Text(number) : Text("+") + Text(number);
    return text + Text(" EV");
}

PreviewInfoBar::Text PreviewInfoBar::isoText(long iso)
{
    // Zero or less counts as no value and leaves the field blank.
    if (iso <= 0)
        return Text();
    char text[128];
    // The cast matches %d, as long can be wider than int. snprintf cuts an overlong label to fit
    // the buffer.
    std::snprintf(text, sizeof text, "%s %d", HfFindString("InformationPanel/16").GetBuffer(), static_cast<int>(iso));
    return Text(text);
}

void PreviewInfoBar::enableButtons(bool enabled)
{
    for (const XpSharedPtr<PreviewInfoLabelButton>& button : m_labelButtons)
        button->setEnabled(enabled);
    for (const XpSharedPtr<PreviewInfoRatingButton>& button : m_ratingButtons)
        button->setEnabled(enabled);
    // The separator has no disabled look of its own, so it is hidden along with the disabled
    // buttons' images.
    m_separator->setHidden(!enabled);
}

void PreviewInfoBar::updateText()
{
    const XpSharedPtr<PreviewViewManager> manager = m_manager.lock();
    if (!manager)
        return;
    const XpSharedPtr<Preview> preview = manager->getPreviewInPaneID(manager->getActivePreviewPaneID().get());
    // Replaced before anything else, so later edits and database updates refer to the newly active
    // item. It is null when the pane has no preview.
    m_shownItem = preview ? preview->GetContents() : XpSharedPtr<HbContents>();

    if (m_shownItem)
    {
        const XpSharedPtr<XpImageLoader> loader = st_pImageLoader;
        const Text path = m_shownItem->GetFilePath();
        const XpSharedPtr<XpImageProperty> property = loader ? loader->GetImageProperty(path) : XpSharedPtr<XpImageProperty>();
        if (!property)
            return;
        // The tags are attached before the strings below are read from the item.
        m_shownItem->SetTiffTagProperties(property->GetTiffTagManager(path));
        Text shutter = m_shownItem->GetShutterSpeedString();
        // The unit is added only to a real value, so an unknown shutter speed stays blank.
        if (!shutter.IsEmpty())
            shutter = shutter + Text(" ") + HfFindString("InformationPanel/Second");
        const Text texts[] = {
            XpPathUtil::GetFileFullName(path),
            m_shownItem->GetDateTimeOriginal().GetLocalizedDateTimeString(XpDateTime::DateFormatShort,
                                                                          XpDateTime::TimeFormatMedium, false),
            shutter,
            m_shownItem->GetFNumberString(),
            exposureBiasText(m_shownItem->GetExposureBias()),
            isoText(m_shownItem->GetISO()),
            m_shownItem->GetFocalLengthString(),
            m_shownItem->GetModel(),
        };
        for (std::size_t index = 0; index < m_texts.size(); ++index)
            m_texts[index]->setText(texts[index]);
        m_rating.set(m_shownItem->GetRanking());
        m_label.set(static_cast<long>(m_shownItem->GetLabel()));
        enableButtons(true);
    }
    else
    {
        for (const XpSharedPtr<GfText>& text : m_texts)
            text->setText(Text());
        // With no item the bar goes back to unrated and unlabelled, and its buttons are disabled.
        m_rating.set(kUnrated);
        m_label.set(0);
        enableButtons(false);
    }
    // New strings can change the widths, so the layout is redone as well as the painting.
    invalidateLayout(false);
    invalidate(nullptr);
}

void PreviewInfoBar::updateRatingFromDatabase(const XpSharedPtr<HbContents>& item)
{
    // Updates arrive for other items too; only the one on display changes the values.
    if (item && item == m_shownItem)
    {
        m_rating.set(item->GetRanking());
        m_label.set(static_cast<long>(item->GetLabel()));
        invalidate(nullptr);
    }
    const XpSharedPtr<WorkspaceManager> workspace = WorkspaceManager::GetInstance();
    // The paint message is posted for any item, provided the bar is visible and the workspace is
    // not minimised.
    if (!getHidden() && !(workspace && workspace->IsMiniaturized()))
        postMessage(XpSharedPtr<GfMessage>(new GfBaseMessage(GfBaseMessageID_Paint)));
}

// The controller writes the item; the value follows what the database reports back.
void PreviewInfoBar::editRating(const long& rating)
{
    const XpSharedPtr<PreviewViewManager> manager = m_manager.lock();
    const XpSharedPtr<BrowserViewManager> controller =
        manager ? manager->getBrowserViewManager() : XpSharedPtr<BrowserViewManager>();
    // With nothing shown there is no item to write to, so the edit goes no further.
    if (!controller || !m_shownItem)
        return;
    HbContentsVector items;
    // The controller takes a list, so the single shown item is wrapped in one.
    items.push_back(m_shownItem);
    controller->contentsSetRating(items, rating);
}

void PreviewInfoBar::editLabel(const long& label)
{
    const XpSharedPtr<PreviewViewManager> manager = m_manager.lock();
    const XpSharedPtr<BrowserViewManager> controller =
        manager ? manager->getBrowserViewManager() : XpSharedPtr<BrowserViewManager>();
    if (!controller || !m_shownItem)
        return;
    HbContentsVector items;
    items.push_back(m_shownItem);
    // The label is the whole combined bit set, not just the bit that was clicked.
    controller->contentsSetLabel(items, static_cast<HbLabel>(label));
}

void PreviewInfoBar::paintBackground(GfPainter* painter)
{
    const Rect full = getFullRect();
    painter->fillRect(Rect(0, 0, full.Width(), 1), kWhite);
    painter->fillRect(Rect(0, 1, full.Width(), full.Height()), kBlack);
}
