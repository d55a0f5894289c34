#pragma once

// The parameter pool palette: the configuration's named sets of development settings in a table, with
// buttons that apply the selected set to the current picture, delete it, show it in the parameters
// window, or add the current settings under a typed name; and the small modal window the name is typed in.

#include <memory>
#include <optional>
#include <string>

#include "DevPalettePanel.h"
#include "plat/DialogControls.h"

namespace plat
{
class Panel;
}

class DevParameterPoolSaveWindow
{
public:
    static constexpr size_t kMaxNameLength = 60; // characters

    // Null when the window cannot be built.
    static std::unique_ptr<DevParameterPoolSaveWindow> Build();
    ~DevParameterPoolSaveWindow();

    void _initialize();
    std::string _name() const;
    void controlTextDidChange();
    void receiveOk(HmControl& sender);
    void close();
    // The modal run: 1 when OK closed the window, 0 otherwise.
    long runModal();

    plat::Panel& window() { return *m_window; }
    std::unique_ptr<plat::Panel> m_window;
    std::unique_ptr<HmControl> m_buttonOk;
    std::unique_ptr<plat::TextField> m_editName;
    int m_endCode = 0;

private:
    DevParameterPoolSaveWindow() = default;
};

class DevParameterPoolPalettePanel final : public DevPalettePanel, private plat::TableDataSource
{
public:
    // Built in code: the table and the four buttons. `frame` as for every palette panel.
    explicit DevParameterPoolPalettePanel(const plat::ViewRect& frame);
    ~DevParameterPoolPalettePanel() override;

    void _initialize(HmPaletteOwner* owner, HfViewDevelopment* view);
    void _updateControls() override;
    void tableViewSelectionDidChange() { _updateControls(); }
    long numberOfRowsInTableView();
    std::optional<std::string> objectValueForTableColumn(const std::string& column, long row);
    void _updateTableColumnWidth();
    void receiveApply(HmControl& sender);
    void receiveDelete(HmControl* sender);
    void receiveSave(HmControl& sender);
    void receiveView(HmControl& sender);
    // Keys that reach the panel; only the delete keys over the table act.
    bool keyDown(const plat::KeyEvent& event) override;

    static constexpr const char* kColumnName = "Name";
    HmControl* m_buttonApply;
    HmControl* m_buttonDelete;
    HmControl* m_buttonSave;
    HmControl* m_buttonView;
    std::unique_ptr<DevParameterPoolSaveWindow> m_saveWindow;
    std::unique_ptr<plat::TableView> m_tableParameters;

private:
    long NumberOfRows() override { return numberOfRowsInTableView(); }
    std::optional<plat::TableValue> ObjectValue(const std::string& column, long row) override;
    // A clone of the current picture's settings under the name, added to the configuration's pool.
    void addToPool(const std::string& name);
};
