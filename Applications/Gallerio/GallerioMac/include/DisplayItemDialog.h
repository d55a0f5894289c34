#pragma once

// A modal check list of named rows (the information lines drawn under the thumbnails): the caller adds
// rows, runs the dialog and reads the states back by name.

#include <memory>
#include <optional>
#include <vector>

#include "GaNibKit.h"
#include "XpString.h"

struct DisplayDataPair
{
    XpStringT<char> m_name;
    bool m_state = false;
};

class DisplayItemDialog : private plat::TableDataSource
{
public:
    static std::unique_ptr<DisplayItemDialog> _createWindow();
    ~DisplayItemDialog();

    void SetDisplayItem(const XpStringT<char>* name, bool state); // SetDisplayItem:State:
    void setInfomationString(const XpStringT<char>* text);
    bool doModal();
    bool GetDisplayItem(const XpStringT<char>* name) const;
    void updateUI();
    void onOK();
    void onCancel();
    void windowWillClose();

    // Table data source: the "state" column as 0 or 1, the "item" column as the name.
    long numberOfRowsInTableView() { return NumberOfRows(); }
    std::optional<plat::TableValue> objectValue(const std::string& column, long row)
    {
        return ObjectValue(column, row);
    }
    void setObjectValue(const plat::TableValue& value, const std::string& column, long row)
    {
        SetObjectValue(column, row, value);
    }

    std::unique_ptr<plat::Panel> m_dialog;
    std::unique_ptr<plat::TableView> m_List_DisplayItem;
    std::unique_ptr<plat::TextField> m_static_Information;
    std::unique_ptr<GaControlOutlet> m_BtnOK, m_BtnCancel;
    std::unique_ptr<std::vector<DisplayDataPair>> m_DisplayDataPairArray;
    XpStringT<char> m_str_Infomation;

private:
    DisplayItemDialog();
    void awakeFromNib();
    long NumberOfRows() override;
    std::optional<plat::TableValue> ObjectValue(const std::string& column, long row) override;
    void SetObjectValue(const std::string& column, long row, const plat::TableValue& value) override;
};
