#pragma once

// The thumbnail pane's control: the base view over the controller's contents view, with the pane's own
// context menus, the drag of tiles out of the pane, the drop of files into it, Tab for the palettes, the
// rubber band, and the calls the controller posts to it. Main thread only.

#include <memory>
#include <vector>

#include "GaBaseView.h"
#include "GaMessage.h"
#include "GfMenu.h"

class BrowserViewManager;
class GfConfiguration;
class GaDragDropData;

// A drop into the thumbnail pane. The message owns what was read from the pasteboard, so a drop that is
// never delivered (or fails on the way) frees it with the message.
class GaDropMessage : public GfDropMessage
{
public:
    explicit GaDropMessage(std::unique_ptr<GaDragDropData> data);
    ~GaDropMessage() override;

    std::unique_ptr<GaDragDropData> m_owned;
};

class GaBrowserView : public GaBaseView
{
public:
    // Made with GfNew by the controller, which owns the control.
    GaBrowserView(XpSharedPtr<HbUIView> view, BrowserViewManager* manager);
    ~GaBrowserView() override;

    void paint(GfPainter* painter) override;
    // The controller is going; the control then acts on nothing.
    void detachManager() { m_manager = nullptr; }

    // Each answers whether a menu was built.
    bool makeMenuOnItem(GfPopupMenu& popup);
    bool makeMenu(GfPopupMenu& popup);
    bool makeFilterMenu(GfPopupMenu& popup, long item, GfMutableMenu& filter, GfMutableMenu& rating,
                        GfMutableMenu& model, GfMutableMenu& lens);
    static void drawRubberBand(GfPainter* painter, const XpRectTemplate<long>& rect);

    void OnFileOpenMRCKX();
    void OnFileOpenRemote();
    void OnFileCopy();
    void OnFileDelete();
    void OnFileRemove();
    void OnChangeCurrentVersion();
    void OnSetRatingNon();
    void OnSetRating0();
    void OnSetRating1();
    void OnSetRating2();
    void OnSetRating3();
    void OnSetRating4();
    void OnToggleLabelRed();
    void OnToggleLabelGreen();
    void OnToggleLabelBlue();
    void OnViewPreview();
    void OnChangeRating();
    // The batch development of the selection belongs to the main window; without it nothing runs.
    void OnTmbBatchDevelopment();

protected:
    void internalDoMessageHandler(GfMessage* message) override;
    void OnMouseLDown(GfMouseMessage* message) override;
    void OnMouseLUp(GfMouseMessage* message) override;
    void OnMouseRDown(GfMouseMessage* message) override;
    void OnMouseMove(GfMouseMessage* message) override;
    void OnKeyDown(GfKeyMessage* message) override;
    void OnDrop(GfDropMessage* message) override;
    void OnUpdateSelectChanged(GaMessage<HbUIObject*>* message) override;
    void OnUpdateSelectChangedCompletely(GaMessage<HbUIObject*>* message) override;
    void OnUpdateEnumerateEnd(GaMessage<HbUIObject*>* message) override;
    virtual void OnDelegateCommand(GaDelegateCommandMessage* message);

private:
    void setRating(long rating);
    void toggleLabel(long label);
    // The configuration when every collaborator of the menus is there, else empty.
    XpSharedPtr<GfConfiguration> menuSettings(bool needsMainFrame) const;
    // The settings both context menus read, the selection's flags brought up to date first; empty: no menu.
    XpSharedPtr<GfConfiguration> beginMenu();
    // The raw-file filter, the version display and the filter submenu under `filterItem`.
    void addViewItems(GfPopupMenu& popup, const GfConfiguration& c, long filterItem);
    // A submenu of the menu being built; they live until the next menu is built or the control goes.
    GfMutableMenu& newSubmenu();

    BrowserViewManager* m_manager; // not owned: the controller owns this control
    std::vector<std::unique_ptr<GfMutableMenu>> m_submenus;
};
