#pragma once

// The image-information palette: the Exif and file information of the selected item as a table of
// names and values, made by the framework's information view. A non-modal tool window; its visibility
// is the configuration's "PaletteImageInfo" flag.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "GaNibKit.h"
#include "GaPalette.h"
#include "HfViewInformation.h"
#include "plat/DialogControls.h"
#include "plat/Panel.h"

class ImageInformationView : private plat::TableDataSource
{
public:
    using TagDataPair = HfViewInformation::TagDataPair;

    // Set-up on creation: the information view with its adapters, and the table's data source.
    explicit ImageInformationView(std::unique_ptr<plat::TableView> table);
    ~ImageInformationView();
    ImageInformationView(const ImageInformationView&) = delete;
    ImageInformationView& operator=(const ImageInformationView&) = delete;

    // Null leaves the table as it is.
    void setDataSet(const std::vector<TagDataPair>* dataSet);
    void clearData();

    static bool PostNotification(const XpSharedPtr<HfNotification>&) { return false; }
    // Reloads the table and sizes its columns to fit. Main thread (the adapter brings it there).
    void UpdateUI();

    long numberOfRowsInTableView();
    // The row's name or value; nothing for another column or a row the pairs no longer hold (another
    // thread may have replaced them since the table counted its rows).
    std::optional<std::string> objectValueForTableColumn(const std::string& column, long row);

    HfViewInformation* viewInformation() const;
    plat::TableView& Table() { return *m_table; }

    static constexpr const char* kColumnName = "Name";
    static constexpr const char* kColumnValue = "Value";

private:
    long NumberOfRows() override { return numberOfRowsInTableView(); }
    std::optional<plat::TableValue> ObjectValue(const std::string& column, long row) override;

    std::unique_ptr<plat::TableView> m_table;
    struct Information;
    std::unique_ptr<Information> m_pViewInformation;
};

class ImageInformationController
{
public:
    // Nothing when the palette cannot be built. Main thread.
    static std::unique_ptr<ImageInformationController> init();
    ~ImageInformationController();
    ImageInformationController(const ImageInformationController&) = delete;
    ImageInformationController& operator=(const ImageInformationController&) = delete;

    void setDataSet(const std::vector<ImageInformationView::TagDataPair>* dataSet) { m_view->setDataSet(dataSet); }
    void clearData() { m_view->clearData(); }
    void showWindow();
    void hideWindow();
    // The user closed the palette.
    void windowWillClose();

    static constexpr const char* kFlag = "PaletteImageInfo";

    std::unique_ptr<plat::Panel> m_panel;
    std::unique_ptr<ImageInformationView> m_view;

private:
    ImageInformationController() = default;
    void awakeFromNib();
};
