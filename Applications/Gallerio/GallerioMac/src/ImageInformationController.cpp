/*
 * Shows label and value pairs in a two-column table inside a panel. The view keeps the pairs in
 * its Information object and serves as the table's data source: UpdateUI reloads the table, which
 * then asks back for the row count and cell texts. The controller builds the panel and shows or
 * hides it by a stored flag.
 */
#include "ImageInformationController.h"

#include "GaShellPalettes.h"
#include "nibs/ImageInformationNib.h"

// The information view with its adapter target, so that the target goes with it.
struct ImageInformationView::Information : HfViewInformation
{
    explicit Information(ImageInformationView* view) : m_link(view) {}
    GaPaletteLink<ImageInformationView> m_link;
};

ImageInformationView::ImageInformationView(std::unique_ptr<plat::TableView> table)
    : m_table(std::move(table)), m_pViewInformation(std::make_unique<Information>(this))
{
    // The link lives inside the heap-allocated Information, so its address stays valid until that
    // object is destroyed.
    m_pViewInformation->SetAdapterPointers(&PostNotificationProxy, &UpdateUIProxy, &m_pViewInformation->m_link);
    m_table->SetDataSource(this);
}

ImageInformationView::~ImageInformationView()
{
    // Both directions are unhooked before the members are destroyed, so neither the table nor the
    // information object calls into a view that is half gone.
    m_table->SetDataSource(nullptr);
    m_pViewInformation->SetAdapterPointers(nullptr, nullptr, nullptr);
    m_pViewInformation->m_link.Detach();
}

HfViewInformation* ImageInformationView::viewInformation() const
{
    return m_pViewInformation.get();
}

void ImageInformationView::setDataSet(const std::vector<TagDataPair>* dataSet)
{
    // Null leaves the current pairs in place; clearData is the way to empty them.
    if (dataSet != nullptr)
    {
        m_pViewInformation->SetDataSet(*dataSet);
    }
}

void ImageInformationView::clearData()
{
    m_pViewInformation->SetDataSet({});
}

void ImageInformationView::UpdateUI()
{
    m_table->ReloadData();
    m_table->SizeToFit();
}

long ImageInformationView::numberOfRowsInTableView()
{
    return static_cast<long>(m_pViewInformation->GetTagData().size());
}

std::optional<std::string> ImageInformationView::objectValueForTableColumn(const std::string& column, long row)
{
    const std::vector<TagDataPair> pairs = m_pViewInformation->GetTagData();
    // The pairs are fetched anew for each cell, so a row from an earlier count may no longer
    // exist; such a row gives no value.
    if (row < 0 || row >= static_cast<long>(pairs.size()))
    {
        return std::nullopt;
    }
    const TagDataPair& pair = pairs[static_cast<size_t>(row)];
    if (column == kColumnName)
    {
        return GaStdString(pair.m_label);
    }
    if (column == kColumnValue)
    {
        return GaStdString(pair.m_valueText);
    }
    return std::nullopt;
}

std::optional<plat::TableValue> ImageInformationView::ObjectValue(const std::string& column, long row)
{
    return GaTableText(objectValueForTableColumn(column, row));
}

std::unique_ptr<ImageInformationController> ImageInformationController::init()
{
    std::unique_ptr<ImageInformationController> controller(new ImageInformationController);
    // awakeFromNib uses the panel, so it runs only after a successful build; on failure the caller
    // gets null.
    if (!nib_imageinfo::Build(*controller))
    {
        return nullptr;
    }
    controller->awakeFromNib();
    return controller;
}

ImageInformationController::~ImageInformationController() = default;

void ImageInformationController::awakeFromNib()
{
    if (GaShellReadPaletteFlag(kFlag))
    {
        showWindow();
    }
    else
    {
        hideWindow();
    }
}

void ImageInformationController::showWindow()
{
    m_panel->OrderFront();
}

void ImageInformationController::hideWindow()
{
    m_panel->OrderOut();
}

void ImageInformationController::windowWillClose()
{
    // hideWindow leaves the flag alone. Clearing it here is what keeps the panel hidden when
    // awakeFromNib next reads it.
    GaShellEditPaletteFlag(kFlag, false);
    hideWindow();
}
