#pragma once

// The toolbar buttons: a toggle control with an on state, hover and press tracking and five highlight
// records, and the buttons that tie the on state to an observed value. Main thread only.

#include <type_traits>

#include "ButtonImageMng.h"
#include "GaPixmapPanel.h"
#include "GfEvent.h"

class GaToggleControl : public GaPixmapPanel
{
public:
    GaToggleControl();
    ~GaToggleControl() override;

    // Install an image set. The icon style keeps the image-based preferred size; the other two take the
    // set's size as the fixed size and show their state only through their images (no frames).
    void SetImage_Icon(const XpStringT<char>& name);
    void SetImage_Icon_BG(const XpStringT<char>& n1, const XpStringT<char>& n2, const XpStringT<char>& n3,
                          const XpStringT<char>& n4, const XpStringT<char>& n5, const XpStringT<char>& n6,
                          const XpStringT<char>& n7, const XpStringT<char>& n8);
    void SetImage_Image(const XpStringT<char>& n1, const XpStringT<char>& n2, const XpStringT<char>& n3,
                        const XpStringT<char>& n4, const XpStringT<char>& n5, const XpStringT<char>& n6,
                        const XpStringT<char>& n7, const XpStringT<char>& n8);

    // The disabled record has no setter.
    void setNormalHighlight(const XpColor& edge, const XpColor& inner, bool frame, const XpPointTemplate<long>& offset);
    void setHoverHighlight(const XpColor& edge, const XpColor& inner, bool frame, const XpPointTemplate<long>& offset);
    void setHotHighlight(const XpColor& edge, const XpColor& inner, bool frame, const XpPointTemplate<long>& offset);
    void setPushHoverHighlight(const XpColor& edge, const XpColor& inner, bool frame,
                               const XpPointTemplate<long>& offset);

    // Picks the record and the images again; repaints when either changed.
    void refreshState();
    void setEnabled(bool enabled) override;

    GfValue<bool, false, true> m_value; // on
    GfEvent<bool> m_clicked;            // after a click of an enabled control, with the new on state

protected:
    void OnMouseLDown(GfMouseMessage* message) override;
    void OnMouseLUp(GfMouseMessage* message) override;
    void OnMouseMove(GfMouseMessage* message) override;
    void OnMouseEnter() override;
    void OnMouseExit() override;

    virtual void toggleButton();
    virtual const StateData& selectColor();

    void updateColor();
    // The image-set styles: the set's size as the fixed size, no frames, then a refresh.
    void useImageFacesOnly();
    // The left button went down on the control and is still held.
    bool isPressed();

    bool m_hover = false;
    XpSharedPtr<ButtonImageMng> m_imageMng;
    StateData m_normal;
    StateData m_hoverState;
    StateData m_hot;
    StateData m_pushHover;
    StateData m_disabled;
};

// A push button: clicks never change its state.
class GaButton : public GaToggleControl
{
public:
    GaButton();
    ~GaButton() override;

protected:
    void toggleButton() override;
};

template <class V>
struct GaLinkValueType;

template <class T, bool Locked, bool OnlyOnChange>
struct GaLinkValueType<GfValue<T, Locked, OnlyOnChange>>
{
    using type = T;
};

// A button whose on state follows a condition on an observed value. Owners share m_linkValue with a
// value of their own, which brings the first update.
template <class V>
class GaLinkButton : public GaToggleControl
{
public:
    using T = typename GaLinkValueType<V>::type;

    GaLinkButton()
    {
        m_linkValue.changeEvent().addLink(GfVoidDelegate<GaLinkButton, &GaLinkButton::updateFromLinkValue>(this));
    }
    ~GaLinkButton() override = default;

    void updateFromLinkValue() { m_value.edit(readLinkValue(m_linkValue.get())); }

    V m_linkValue;

protected:
    // Off: the observed value becomes writeLinkValue of itself; on: nothing.
    void toggleButton() override
    {
        if (m_value.get())
        {
            return;
        }
        const T current = m_linkValue.get();
        m_linkValue.edit(writeLinkValue(current));
    }
    virtual T writeLinkValue(const T& current) = 0;
    virtual bool readLinkValue(const T& current) = 0;
};

// On while the observed value equals its constant; a click while off sets the value to it, so buttons
// sharing one value behave like radio buttons.
template <class V>
class GaValueButton : public GaLinkButton<V>
{
public:
    using T = typename GaLinkButton<V>::T;

    explicit GaValueButton(const T& value) : m_buttonValue(value) {}
    ~GaValueButton() override = default;

protected:
    T writeLinkValue(const T&) override { return m_buttonValue; }
    bool readLinkValue(const T& current) override { return current == m_buttonValue; }

    T m_buttonValue;
};

// On while all the mask's bits are set in the observed value; every click flips them. Over a bool with
// the mask true it is a plain switch of the value.
template <class V>
class GaValueMaskOnOffButton : public GaValueButton<V>
{
public:
    using T = typename GaValueButton<V>::T;

    explicit GaValueMaskOnOffButton(const T& mask) : GaValueButton<V>(mask) {}
    ~GaValueMaskOnOffButton() override = default;

protected:
    void toggleButton() override
    {
        const T current = this->m_linkValue.get();
        if constexpr (std::is_same_v<T, bool>)
        {
            this->m_linkValue.edit(current != this->m_buttonValue);
        }
        else
        {
            this->m_linkValue.edit(current ^ this->m_buttonValue);
        }
    }
    bool readLinkValue(const T& current) override
    {
        if constexpr (std::is_same_v<T, bool>)
        {
            return (current && this->m_buttonValue) == this->m_buttonValue;
        }
        else
        {
            return (current & this->m_buttonValue) == this->m_buttonValue;
        }
    }
};

extern template class GaLinkButton<GfValue<bool, false, true>>;
extern template class GaLinkButton<GfValue<long, false, true>>;
extern template class GaLinkButton<GfValue<long, false, false>>;
extern template class GaValueButton<GfValue<bool, false, true>>;
extern template class GaValueButton<GfValue<long, false, true>>;
extern template class GaValueButton<GfValue<long, false, false>>;
extern template class GaValueMaskOnOffButton<GfValue<bool, false, true>>;
extern template class GaValueMaskOnOffButton<GfValue<long, false, false>>;
