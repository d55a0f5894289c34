#pragma once

// The parameters window: one set of development settings shown read-only in a modal window, its name,
// a two-column table of settings in a fixed order with indented sub-rows, and its tone curves. A
// controller serves one showing: made by _create, filled once, its window run modally; closing the window
// in any way ends the run.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ParamsData.h"
#include "plat/DialogControls.h"

class HfDevelopmentParameters;
class HmControl;
class ParametersToneCurveView;

namespace plat
{
class Panel;
}

class ParametersViewController final : private plat::TableDataSource
{
public:
    static constexpr long kRowCount = 26;
    static constexpr const char* kColumnName = "Name";
    static constexpr const char* kColumnValue = "Value";

    // Null when the window cannot be built.
    static std::unique_ptr<ParametersViewController> _create();
    ~ParametersViewController();
    ParametersViewController(const ParametersViewController&) = delete;
    ParametersViewController& operator=(const ParametersViewController&) = delete;

    void _initialize(const HfDevelopmentParameters* params);
    plat::Panel& window() { return *m_window; }
    void windowWillClose();
    void tableViewColumnDidResize();
    long numberOfRowsInTableView() const { return static_cast<long>(m_arrayParams.size()); }
    std::optional<std::string> objectValueForTableColumn(const std::string& column, long row) const;

    std::unique_ptr<plat::Panel> m_window;
    std::unique_ptr<HmControl> m_buttonOk;
    std::unique_ptr<plat::TableView> m_tableParameters;
    std::unique_ptr<plat::TextField> m_textName;
    std::unique_ptr<ParametersToneCurveView> m_viewToneCurve;
    // Each redraw of the window a column resize asked for, for tests.
    long m_redraws = 0;

private:
    ParametersViewController();
    long NumberOfRows() override { return numberOfRowsInTableView(); }
    std::optional<plat::TableValue> ObjectValue(const std::string& column, long row) override;

    std::unique_ptr<HfDevelopmentParameters> m_pParams;
    std::vector<ParamsData> m_arrayParams;
};
