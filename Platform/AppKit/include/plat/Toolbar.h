#pragma once

// A window's toolbar: a row of items kept in order, each an image button or a view, built by the
// toolbar's delegate from identifiers, validated together and performing their actions when clicked.
// A toolbar placed in a window (Window::SetToolbar) fills itself from its autosaved arrangement or the
// delegate's default set; its context menu shows or hides the allowed items. Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plat/Bitmap.h"
#include "plat/ViewTypes.h"

namespace plat
{

class NativeView;
class Toolbar;

// The identifiers the toolbar makes items for itself.
inline constexpr char kToolbarSeparatorItemIdentifier[] = "NSToolbarSeparatorItem";
inline constexpr char kToolbarSpaceItemIdentifier[] = "NSToolbarSpaceItem";
inline constexpr char kToolbarFlexibleSpaceItemIdentifier[] = "NSToolbarFlexibleSpaceItem";
inline constexpr char kToolbarCustomizeToolbarItemIdentifier[] = "NSToolbarCustomizeToolbarItem";
inline constexpr char kToolbarPrintItemIdentifier[] = "NSToolbarPrintItem";

class ToolbarItem
{
public:
    explicit ToolbarItem(std::string identifier);
    ToolbarItem(const ToolbarItem&) = delete;
    ToolbarItem& operator=(const ToolbarItem&) = delete;

    const std::string& ItemIdentifier() const { return m_identifier; }
    long Tag() const { return m_tag; }
    void SetTag(long tag) { m_tag = tag; }
    const std::string& Label() const { return m_label; }
    void SetLabel(const std::string& label);
    const std::string& PaletteLabel() const { return m_paletteLabel; }
    void SetPaletteLabel(const std::string& label) { m_paletteLabel = label; }
    const std::string& ToolTip() const { return m_toolTip; }
    void SetToolTip(const std::string& toolTip);
    const std::shared_ptr<const Bitmap>& Image() const { return m_image; }
    void SetImage(std::shared_ptr<const Bitmap> image);
    // A view item: the view (not owned; it must outlive every toolbar that shows the item) at its size.
    NativeView* View() const { return m_view; }
    void SetView(NativeView* view) { m_view = view; }
    ViewSize MinSize() const { return m_minSize; }
    void SetMinSize(ViewSize size) { m_minSize = size; }
    ViewSize MaxSize() const { return m_maxSize; }
    void SetMaxSize(ViewSize size) { m_maxSize = size; }
    bool IsEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled);

    // What a click does, with the item.
    void SetAction(std::function<void(ToolbarItem&)> action) { m_action = std::move(action); }
    void PerformAction();
    // Asked by the validation pass; the answer becomes the enabled state.
    void SetValidator(std::function<bool(ToolbarItem&)> validator) { m_validator = std::move(validator); }
    const std::function<bool(ToolbarItem&)>& Validator() const { return m_validator; }

private:
    friend class Toolbar;
    void Changed();

    std::string m_identifier;
    long m_tag = 0;
    std::string m_label;
    std::string m_paletteLabel;
    std::string m_toolTip;
    std::shared_ptr<const Bitmap> m_image;
    NativeView* m_view = nullptr;
    ViewSize m_minSize{0, 0};
    ViewSize m_maxSize{0, 0};
    bool m_enabled = true;
    std::function<void(ToolbarItem&)> m_action;
    std::function<bool(ToolbarItem&)> m_validator;
    std::function<void()> m_changed; // the toolbar that shows it follows
};

class ToolbarDelegate
{
public:
    virtual std::vector<std::string> toolbarDefaultItemIdentifiers(Toolbar& toolbar) = 0;
    virtual std::vector<std::string> toolbarAllowedItemIdentifiers(Toolbar& toolbar) = 0;
    virtual std::vector<std::string> toolbarSelectableItemIdentifiers(Toolbar&) { return {}; }
    // A new item for the identifier, or null for one it does not know.
    virtual std::shared_ptr<ToolbarItem> toolbarItemForItemIdentifier(Toolbar& toolbar, const std::string& identifier,
                                                                       bool willBeInserted) = 0;

protected:
    ~ToolbarDelegate() = default;
};

enum class ToolbarDisplayMode
{
    iconAndLabel,
    iconOnly,
    labelOnly,
};

class Toolbar
{
public:
    static constexpr long kNotFound = 0x7FFFFFFF;

    // A toolbar row at `frame` in `parent` (its items laid out from the left).
    static std::unique_ptr<Toolbar> Create(NativeView& parent, const ViewRect& frame);
    // A toolbar for a window, named by `identifier` (the key of its autosaved arrangement).
    static std::unique_ptr<Toolbar> Create(const std::string& identifier);
    ~Toolbar();
    Toolbar(const Toolbar&) = delete;
    Toolbar& operator=(const Toolbar&) = delete;

    const std::string& Identifier() const;
    // Not owned; taken out before it goes.
    void SetDelegate(ToolbarDelegate* delegate);
    ToolbarDelegate* Delegate() const;
    void SetAllowsUserCustomization(bool allows);
    bool AllowsUserCustomization() const;
    // The arrangement is kept in plat::Defaults::Standard() under the identifier whenever it changes.
    void SetAutosavesConfiguration(bool autosaves);
    bool AutosavesConfiguration() const;
    void SetDisplayMode(ToolbarDisplayMode mode);
    ToolbarDisplayMode DisplayMode() const;
    void SetVisible(bool visible);
    bool IsVisible() const;

    // Once: the autosaved arrangement when there is one (entries the delegate cannot make are left
    // out), else the delegate's default set. The window does it when the toolbar is placed.
    void LoadConfiguration();
    std::vector<std::shared_ptr<ToolbarItem>> Items() const;
    // The delegate makes the item (the toolbar the separator and spaces); nothing when it makes none.
    // The index is clamped to 0 … count.
    void InsertItemWithItemIdentifier(const std::string& identifier, long index);
    void RemoveItemAtIndex(long index);
    // The index of the first item of that identifier, or kNotFound.
    long IndexOfItem(const std::string& identifier) const;
    // Where the item at `index` shows in the toolbar's row (y down); empty when it does not show.
    ViewRect ItemFrame(long index) const;
    // One of the selectable items shows as chosen; an empty identifier chooses none.
    void SetSelectedItemIdentifier(const std::string& identifier);
    const std::string& SelectedItemIdentifier() const;
    // The context menu at `globalPoint` (y down): the allowed items with a mark on those shown, and the
    // default set. Only while the user may customise.
    void RunCustomizationMenu(ViewPoint globalPoint);
    // Back to the delegate's default set.
    void UseDefaultSet();

    // Appends a view item without a delegate; the view's widget moves into the toolbar and goes with it
    // (the caller keeps the view, which must outlive the toolbar). An identifier that is there already
    // replaces that item.
    void InsertItem(const std::string& identifier, NativeView& view, std::function<void()> validator = {});
    NativeView* ItemView(const std::string& identifier) const;
    std::vector<std::string> ItemIdentifiers() const;
    // Asks the validator of every item that shows.
    void ValidateVisibleItems();
    // The row holding the items.
    NativeView& View();

private:
    struct State;
    explicit Toolbar(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

} // namespace plat
