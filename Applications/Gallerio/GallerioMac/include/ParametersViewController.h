#pragma once

// The development-parameters palette: read-only, the settings of the active preview (or of a settings
// file): a name line, a table of 26 rows of names and values, and the four tone curves. The main frame
// keeps one as a palette ("PaletteDevelopmentInfo"); the batch dialog makes its own, usable over its
// modal run.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "GaNibKit.h"
#include "GaPalette.h"
#include "ParametersToneCurveView.h"
#include "ParamsData.h"
#include "XpString.h"

class HfDevelopmentParameters;

class ParametersViewController : private plat::TableDataSource
{
public:
    // Nothing when the palette cannot be built; the window starts hidden. Main thread.
    static std::unique_ptr<ParametersViewController> init();
    ~ParametersViewController();
    ParametersViewController(const ParametersViewController&) = delete;
    ParametersViewController& operator=(const ParametersViewController&) = delete;

    void setDataSet(const HfDevelopmentParameters* params);
    HfDevelopmentParameters* getDataSet() { return m_pParams.get(); }
    // The default settings of a new record.
    void clearData();

    plat::Panel* window() { return m_window.get(); }
    void showWindow();
    void hideWindow();
    // The name line, not the window's title.
    void setTitle(const XpStringT<char>& title);
    // Usable and on top while a modal dialog runs (the batch dialog's own window).
    void setForegroundWindow();

    long numberOfRowsInTableView() { return static_cast<long>(m_arrayParams.size()); }
    std::optional<std::string> objectValueForTableColumn(const std::string& column, long row);
    void tableViewColumnDidResize();
    // The user closed the window.
    void windowWillClose();

    const std::vector<ParamsData>& rows() const { return m_arrayParams; }

    static constexpr const char* kFlag = "PaletteDevelopmentInfo";
    static constexpr const char* kColumnName = "Name";
    static constexpr const char* kColumnValue = "Value";
    static constexpr long kRowCount = 26;

    std::unique_ptr<plat::Panel> m_window;
    std::unique_ptr<plat::TextField> m_textName;
    std::unique_ptr<plat::TableView> m_tableParameters;
    std::unique_ptr<ParametersToneCurveView> m_viewToneCurve;

private:
    ParametersViewController();

    long NumberOfRows() override { return numberOfRowsInTableView(); }
    std::optional<plat::TableValue> ObjectValue(const std::string& column, long row) override;

    std::unique_ptr<HfDevelopmentParameters> m_pParams;
    std::vector<ParamsData> m_arrayParams;
    // Only the main frame's palette is the configuration's: the batch dialog's window leaves the flag.
    bool m_editsFlag = true;
};
