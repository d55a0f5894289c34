#pragma once

// The version palette: the versions of the shown raw file with a thumbnail, a date and labels; a click or
// a key in the list makes the selected version the edited one; buttons create a version from the
// selected one, make it current or delete it. Everything goes through the development view as undoable
// commands; the palette keeps no version data of its own.

#include <memory>
#include <optional>
#include <string>

#include "DevPaletteView.h"
#include "XpPixmap.h"
#include "XpSharedPtr.h"
#include "plat/DialogControls.h"

class DevVersionPaletteView;
class HfVersionData;

// The list of versions, one 50-point row each, whose selection follows the edited version.
class VersionStackView final : public HmControl
{
public:
    static std::unique_ptr<VersionStackView> Create(plat::NativeView& parent, const plat::ViewRect& frame);
    ~VersionStackView() override;

    void _initialize(DevVersionPaletteView* parent, HfViewDevelopment* view);
    void reloadData();
    // The selection follows the edited version; a change of selection tells the application.
    void _updateControls();
    // The list keeps taking clicks and keys while disabled: they are how the edited version changes.
    void setEnabled(bool enabled) override;

    plat::TableView& table() { return *m_table; }
    long selectedRow() const { return m_table->SelectedRow(); }

    // The thumbnail a version's pixmap shows: a copy of a non-empty platform-image pixmap, else nothing.
    static std::shared_ptr<const plat::Bitmap> thumbnailOf(const XpSharedPtr<XpPixmapCache>& pixmap);

private:
    VersionStackView(std::unique_ptr<plat::NativeView> view, std::unique_ptr<plat::TableView> table);
    // After the table's own handling of a press or a key.
    void keyDown();
    void mouseDown();

    std::unique_ptr<plat::TableView> m_table;
    HfViewDevelopment* m_pViewDevelopment = nullptr;
    DevVersionPaletteView* m_parent = nullptr;
};

class DevVersionPaletteView final : public DevPaletteView, private plat::TableDataSource
{
public:
    static constexpr long kRowHeight = 50;
    // A document holds at most this many versions, the as-shot one included.
    static constexpr unsigned long kMaxVersions = 10;

    static std::unique_ptr<DevVersionPaletteView> Create(plat::NativeView* parent, plat::ViewPoint origin);
    ~DevVersionPaletteView() override;

    void awakeFromNib();
    void _initialize(void* parent, HfViewDevelopment* view) override;
    static std::string frameAutosaveName() { return "Version"; }
    void _updateControls() override;

    // The list's data source.
    long numberOfRowsInTableView();
    std::optional<plat::TableValue> tableView_objectValueForTableColumn_row(const std::string& column,
                                                                            long row);

    void onButtonVersionAdd(HmControl& sender);
    void onButtonVersionCurrent(HmControl& sender);
    void onButtonVersionDelete(HmControl& sender);
    void onButtonVersionEdit(HmControl& sender);

    HmControl* m_btnCreate = nullptr;
    HmControl* m_btnCurrent = nullptr;
    HmControl* m_btnDelete = nullptr;
    VersionStackView* m_versionList = nullptr;

private:
    explicit DevVersionPaletteView(plat::NativeView* parent, plat::ViewPoint origin);
    long NumberOfRows() override { return numberOfRowsInTableView(); }
    std::optional<plat::TableValue> ObjectValue(const std::string& column, long row) override
    {
        return tableView_objectValueForTableColumn_row(column, row);
    }
    // The id of the selected row's version; false without a document or a selected row.
    bool selectedVersionID(unsigned long& id);
};
