#pragma once

// The table of the image-information panel: a label and a value column over the framework's information
// view, which it makes and owns. The framework rebuilds the rows on its dispatch thread; the table takes
// a copy when the update arrives and reads only that copy, on the main thread.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "GaDialogAdapters.h"
#include "HfViewInformation.h"
#include "HmNavigatorPanel.h"
#include "plat/DialogControls.h"

class HmAdapterLink;

class ImageInformationView final : public HmInformationView,
                                   public GaUIAdapterTarget,
                                   public plat::TableDataSource
{
public:
    // The table in `parent` with the columns named by `columns`, left to right (the builder's part).
    static std::unique_ptr<ImageInformationView> Create(plat::NativeView& parent, const plat::ViewRect& frame,
                                                        const std::vector<std::string>& columns = {"Name",
                                                                                                   "Value"});
    ~ImageInformationView() override;
    ImageInformationView(const ImageInformationView&) = delete;
    ImageInformationView& operator=(const ImageInformationView&) = delete;

    void _initialize() override;
    plat::NativeView& view() override { return m_table->View(); }
    plat::TableView& table() { return *m_table; }
    // Null until _initialize.
    HfViewInformation* viewInformation() const { return m_pViewInformation; }

    // Any thread: nothing to do.
    bool PostNotification(const XpSharedPtr<HfNotification>& notification) override;
    // Any thread: takes the rows and hands them to the main thread, which reloads and fits the table.
    void UpdateUI() override;

    long NumberOfRows() override;
    std::optional<plat::TableValue> ObjectValue(const std::string& column, long row) override;

private:
    ImageInformationView() = default;
    void reload(std::vector<HfViewInformation::TagDataPair> rows);

    std::unique_ptr<plat::TableView> m_table;
    std::vector<std::string> m_columns;
    HfViewInformation* m_pViewInformation = nullptr;
    std::unique_ptr<HmAdapterLink> m_link;
    std::vector<HfViewInformation::TagDataPair> m_rows; // main thread only
};
