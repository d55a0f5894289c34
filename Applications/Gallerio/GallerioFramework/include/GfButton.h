#pragma once

// A push button that fires a click event, and a check box whose checked state is an observable value:
// a click asks the value to flip, and every stored change of the value is shown by the native check box,
// whose state never changes by itself.

#include "GfAttachedControl.h"
#include "GfEvent.h"

class GfButton : public GfBaseUIObjectHandle<GfBaseUIButton, GfAttachedControl>
{
public:
    explicit GfButton(const XpStringT<char>& text);

    XpSizeTemplate<long> getPreferredSize() override { return XpSizeTemplate<long>(-1, 32); }
    // The native button only: getEnabled keeps the view's flag.
    void setEnabled(bool enabled) override;

    virtual void OnClick();

    GfEvent<void> m_onClick;

protected:
    void createLocalInstance() override;
    void finishAttach() override;
};

class GfCheckBox : public GfBaseUIObjectHandle<GfBaseUICheckBox, GfAttachedControl>
{
public:
    explicit GfCheckBox(const XpStringT<char>& text);

    XpSizeTemplate<long> getPreferredSize() override { return XpSizeTemplate<long>(-1, 18); }
    // Before creation nothing changes, not even the view's flag.
    void setEnabled(bool enabled) override;

    virtual bool isHighlighted();
    // Edits the value with its negation: edit links decide.
    virtual void toggleButton();
    virtual void updateControl();
    virtual void OnClick();

    GfEvent<void> m_onClick;
    GfValue<bool, false, true> m_checked;

protected:
    void createLocalInstance() override;
    void finishAttach() override;

private:
    void refreshState() { updateControl(); }
};
