#pragma once

// Controls whose peer is a standard native control (buttons, check boxes, pop-up and combo boxes). The
// native control draws itself and tracks its own input; what it reports reaches the framework as links
// registered under selector names ("action:", "controlTextDidChange:" …) with the control's delegate
// manager.

#include <concepts>
#include <memory>

#include "GfControl.h"
#include "GfLink.h"
#include "GfUtil.h"
#include "XpSharedPtr.h"
#include "XpString.h"
#include "plat/Controls.h"

class GfAttachedControlDelegateManager;

// The object the native control reports to. Answers for every registered selector name and forwards it
// to the link; an unknown name, or one whose link's target has died, is not understood.
class GfAttachedControlDelegate : public plat::ControlTarget
{
public:
    void setOwnerGfAttachedControlDelegateManager(GfAttachedControlDelegateManager* owner)
    {
        m_owner = owner;
    }

    // With execute, fires the link; without, only tells whether one is registered.
    bool genericDelegateActionWithSelector(const XpStringT<char>& selector, bool execute);
    // Traced "[true]" or "[false]".
    bool respondsToSelector(const XpStringT<char>& selector);

    // The native control sends a selector: asked first whether it is understood, then forwarded.
    bool Perform(const char* selector) override;

private:
    GfAttachedControlDelegateManager* m_owner = nullptr; // not owned: the manager owns this object
};

class GfAttachedControlDelegateManager
{
public:
    GfAttachedControlDelegateManager();
    ~GfAttachedControlDelegateManager();
    GfAttachedControlDelegateManager(const GfAttachedControlDelegateManager&) = delete;
    GfAttachedControlDelegateManager& operator=(const GfAttachedControlDelegateManager&) = delete;

    // One link per name: a name already present keeps its link and the new one is dropped.
    void registerCommandLink(const XpStringT<char>& name, const GfLink<void>& link);
    bool containsCommandLink(const XpStringT<char>& name) const;
    void removeCommandLink(const XpStringT<char>& name);
    // Invokes the name's link; a link whose target is gone is removed and false answered.
    bool fireDelegateSelector(const XpStringT<char>& name);
    GfAttachedControlDelegate* getDelegate() { return m_pDelegate.get(); }

private:
    GfUtil::StringMap<XpSharedPtr<GfLink<void>>> m_links;
    std::unique_ptr<GfAttachedControlDelegate> m_pDelegate;
};

// The handle object of an attached control. m_pObject is the plat::NativeControl, m_pView the view over it.
class GfBaseUIAttachedControl : public GfBaseUIControl
{
public:
    explicit GfBaseUIAttachedControl(GfControl* owner) : GfBaseUIControl(owner) {}

    GfAttachedControlDelegateManager& getDelegateManager() { return m_delegateManager; }
    // Null before creation and once the control has let go of it.
    plat::NativeControl* nativeControl() const { return static_cast<plat::NativeControl*>(m_pObject); }

    std::unique_ptr<plat::NativeControl> m_control; // the operations on a native control this control made

private:
    GfAttachedControlDelegateManager m_delegateManager;
};

class GfBaseUIButton : public GfBaseUIAttachedControl
{
public:
    using GfBaseUIAttachedControl::GfBaseUIAttachedControl;
};

class GfBaseUIComboBox : public GfBaseUIAttachedControl
{
public:
    using GfBaseUIAttachedControl::GfBaseUIAttachedControl;
};

class GfBaseUIEditCombo : public GfBaseUIAttachedControl
{
public:
    using GfBaseUIAttachedControl::GfBaseUIAttachedControl;
};

class GfBaseUICheckBox : public GfBaseUIAttachedControl
{
public:
    using GfBaseUIAttachedControl::GfBaseUIAttachedControl;
};

// Over a control class: one more typed pointer to the same handle object, which the first level (over
// GfView) owns and deletes.
template <class Handle, class Base>
requires std::derived_from<Base, GfControl>
class GfBaseUIObjectHandle<Handle, Base> : public Base
{
public:
    Handle* getHandle() const { return m_typedHandle; }

    Handle* createPrivateHandleLocal(Handle* handle)
    {
        if (handle == nullptr)
        {
            handle = new Handle(this);
        }
        m_typedHandle = handle;
        Base::createPrivateHandleLocal(handle);
        return handle;
    }
    Handle* createPrivateHandle() override { return createPrivateHandleLocal(nullptr); }

protected:
    Handle* m_typedHandle = nullptr; // not owned
};

class GfAttachedControl : public GfBaseUIObjectHandle<GfBaseUIAttachedControl, GfControl>
{
public:
    GfAttachedControl();
    ~GfAttachedControl() override;

    // Binds the control to an existing native control (m_pObject a plat::NativeControl, m_pView the view
    // over it) before it is created; with addToParent the native control moves into the parent's peer.
    // Both stay the caller's and must outlive the control.
    bool privateAttach(const GfBaseUIBase& handle, bool addToParent);

    // The native control draws itself.
    void paint(GfPainter*) override {}

protected:
    void privateHandlePreCreate() override;
    void privateHandleAttach() override;
    void privateHandleFinishCreate() override {}
    // No Destroy message: only a native control this control made is destroyed.
    void privateHandlePreDetach() override;
    void privateHandleDetach() override;
    // The frame, then the caption as the native title.
    void privateHandleValidate() override;

    // Each kind makes its own native control, through createNativeControl.
    virtual void createLocalInstance() = 0;
    // Every kind destroys and binds its native control alike.
    virtual void destroyLocalInstance() { destroyNativeControl(); }
    virtual void attachLocalHandle(const GfBaseUIBase& handle) { attachNativeControl(handle); }
    // Registers the control's links with the delegate manager.
    virtual void finishAttach() = 0;

    void createNativeControl(plat::ControlKind kind);
    void destroyNativeControl();
    void attachNativeControl(const GfBaseUIBase& handle);

    // Null before creation and after destruction: callers then do nothing.
    plat::NativeControl* nativeControl() const;

    bool m_attached = false;
    bool m_addToParent = false;
    bool m_create = false;
    bool m_localInstance = false;
    GfBaseUIBase m_attachedHandle;
};
