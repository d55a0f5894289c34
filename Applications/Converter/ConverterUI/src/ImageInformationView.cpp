/*
 * Shows an image's tag data as a table of labels and values. After Create, _initialize makes the
 * framework object, links it to this view and becomes the table's data source. UpdateUI then
 * copies the rows and posts them to the main thread, where reload stores them and the table reads
 * them back through NumberOfRows and ObjectValue.
 */
#include "ImageInformationView.h"

#include <algorithm>
#include <utility>

#include "HfApplication.h"
#include "HmAdapters.h"
#include "XfWholeView.h"
#include "plat/MainThreadQueue.h"

namespace
{

std::string Plain(const XpStringT<char>& text)
{
    // Building a std::string from a null pointer is undefined, so a null buffer becomes an empty
    // string.
    return text.GetBuffer() != nullptr ? std::string(text.GetBuffer()) : std::string();
}

bool HasColumn(const std::vector<std::string>& columns, const std::string& identifier)
{
    return std::find(columns.begin(), columns.end(), identifier) != columns.end();
}

} // namespace

// Returns null when the table can't be made. The column identifiers are kept because _initialize
// titles only those that exist.
std::unique_ptr<ImageInformationView> ImageInformationView::Create(plat::NativeView& parent,
                                                                   const plat::ViewRect& frame,
                                                                   const std::vector<std::string>& columns)
{
    std::unique_ptr<ImageInformationView> view(new ImageInformationView);
    view->m_table = plat::TableView::Create(parent, frame);
    if (!view->m_table)
        return nullptr;
    for (const std::string& column : columns)
        view->m_table->AddColumn(column, 120);
    view->m_columns = columns;
    return view;
}

ImageInformationView::~ImageInformationView()
{
    // Detached first, so the table can't ask a half-destroyed object for rows.
    if (m_table)
        m_table->SetDataSource(nullptr);
    if (m_pViewInformation != nullptr)
    {
        // Waits for an update under way; later ones find the link cut.
        m_link->Cut(m_pViewInformation);
        m_pViewInformation->DelayDelete();
        m_pViewInformation = nullptr;
    }
}

void ImageInformationView::_initialize()
{
    // A repeated call does nothing, which keeps a second framework object from replacing the
    // linked one.
    if (m_pViewInformation != nullptr || !m_table)
        return;
    m_pViewInformation = new XfWhole<HfViewInformation>();
    m_link = std::make_unique<HmAdapterLink>(*this);
    m_link->Install(*m_pViewInformation);
    // Only the columns the builder made get a header.
    if (HasColumn(m_columns, "Name"))
        m_table->SetColumnTitle("Name", Plain(HfFindString("Strings/ParametersView/Column1")));
    if (HasColumn(m_columns, "Value"))
        m_table->SetColumnTitle("Value", Plain(HfFindString("Strings/ParametersView/Column2")));
    // From here the table may ask for rows; m_rows is empty until the first reload, so it gets a
    // count of 0.
    m_table->SetDataSource(this);
}

bool ImageInformationView::PostNotification(const XpSharedPtr<HfNotification>&)
{
    return false;
}

void ImageInformationView::UpdateUI()
{
    if (m_pViewInformation == nullptr)
        return;
    // The framework swaps in a rebuilt list under its lock; this copy is the table's own from here on.
    std::vector<HfViewInformation::TagDataPair> rows = m_pViewInformation->GetTagData();
    // The view may be gone when the task runs, so this is used only if the weak token still
    // reports it alive. The lambda is mutable so that the rows can be moved on, not copied again.
    plat::MainThreadQueue::Instance().Post(
        [this, alive = std::weak_ptr<const bool>(m_link->Alive()), rows = std::move(rows)]() mutable
        {
            if (HmAdapterLink::IsAlive(alive))
                reload(std::move(rows));
        });
}

void ImageInformationView::reload(std::vector<HfViewInformation::TagDataPair> rows)
{
    // The rows must be replaced before ReloadData, since the table reads them through this object.
    m_rows = std::move(rows);
    m_table->ReloadData();
    m_table->SizeToFit();
}

long ImageInformationView::NumberOfRows()
{
    return static_cast<long>(m_rows.size());
}

std::optional<plat::TableValue> ImageInformationView::ObjectValue(const std::string& column, long row)
{
    // A row outside the current list, or an unknown column, yields no value instead of reading
    // past the vector.
    if (row < 0 || row >= NumberOfRows())
        return std::nullopt;
    const HfViewInformation::TagDataPair& pair = m_rows[static_cast<size_t>(row)];
    if (column == "Name")
        return Plain(pair.m_label);
    if (column == "Value")
        return Plain(pair.m_valueText);
    return std::nullopt;
}
