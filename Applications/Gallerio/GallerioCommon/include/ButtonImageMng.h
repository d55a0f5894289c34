#pragma once

// The image sets of toolbar buttons: which background and foreground image a button shows for its
// enabled, pressed, hovered and on flags, and the size the set asks for. Images come from the program's
// resources by name; a name without an image gives an empty painter (size 0 by 0, draws nothing).

#include "GaUIPainter.h"
#include "XpSharedPtr.h"

class ButtonImageMng
{
public:
    virtual ~ButtonImageMng() = default;

    virtual XpSharedPtr<GaUIPainter> GetImageBG(bool enabled, bool pressed, bool hover, bool on) = 0;
    virtual XpSharedPtr<GaUIPainter> GetImageFG(bool enabled, bool pressed, bool hover, bool on) = 0;
    virtual XpSizeTemplate<long> GetButtonSize() = 0;
};

// One icon for every enabled state and its greyed copy while disabled. State images 1 and 2 show while
// off, 3 and 4 while on (4 also while pressed).
class ButtonImageMng_Icon : public ButtonImageMng
{
public:
    XpSharedPtr<GaUIPainter> GetImageBG(bool enabled, bool pressed, bool hover, bool on) override;
    // None.
    XpSharedPtr<GaUIPainter> GetImageFG(bool enabled, bool pressed, bool hover, bool on) override;
    // 22 by 22.
    XpSizeTemplate<long> GetButtonSize() override;

    // The named image in the four state slots and its greyed copy in the disabled slot.
    void setPixmapsFromResource(const XpStringT<char>& name);
    void setAllPixmaps(const XpSharedPtr<GaUIPainterXpPixmap>& image);
    void setGreyedDisabledPixmap(const XpSharedPtr<GaUIPainterXpPixmap>& image);
    // One state slot, 1 to 4; the disabled slot is left as it is. Other numbers change nothing.
    void setStatePixmap(long slot, const XpSharedPtr<GaUIPainterXpPixmap>& image);

    // Grey at half contrast and three quarters of the alpha; empty without a source with pixels.
    static XpSharedPtr<GaUIPainterXpPixmap> createGreyedDisabledPixmap(const XpSharedPtr<GaUIPainterXpPixmap>& source);

private:
    XpSharedPtr<GaUIPainterXpPixmap> m_images[4];
    XpSharedPtr<GaUIPainterXpPixmap> m_disabled;
};

// Six backgrounds (off and on, each normal, hovered and pressed) and an off and an on icon drawn over
// them. The enabled flag is not consulted.
class ButtonImageMng_Icon_BG : public ButtonImageMng
{
public:
    XpSharedPtr<GaUIPainter> GetImageBG(bool enabled, bool pressed, bool hover, bool on) override;
    XpSharedPtr<GaUIPainter> GetImageFG(bool enabled, bool pressed, bool hover, bool on) override;
    // The size of the on, normal background.
    XpSizeTemplate<long> GetButtonSize() override;

    // Off normal, off hovered, off pressed, on normal, on hovered, on pressed, off icon, on icon.
    void setPixmapsFromResource(const XpStringT<char>& n1, const XpStringT<char>& n2, const XpStringT<char>& n3,
                                const XpStringT<char>& n4, const XpStringT<char>& n5, const XpStringT<char>& n6,
                                const XpStringT<char>& n7, const XpStringT<char>& n8);

private:
    XpSharedPtr<GaUIPainterPixmap> m_images[8];
};

// Eight complete faces: off normal, hovered, pressed, disabled, then the same four while on.
class ButtonImageMng_Image : public ButtonImageMng
{
public:
    XpSharedPtr<GaUIPainter> GetImageBG(bool enabled, bool pressed, bool hover, bool on) override;
    // None.
    XpSharedPtr<GaUIPainter> GetImageFG(bool enabled, bool pressed, bool hover, bool on) override;
    // The size of the off, normal face.
    XpSizeTemplate<long> GetButtonSize() override;

    void setPixmapsFromResource(const XpStringT<char>& n1, const XpStringT<char>& n2, const XpStringT<char>& n3,
                                const XpStringT<char>& n4, const XpStringT<char>& n5, const XpStringT<char>& n6,
                                const XpStringT<char>& n7, const XpStringT<char>& n8);

private:
    XpSharedPtr<GaUIPainterPixmap> m_images[8];
};
