/*
 * Lists a document's versions with thumbnail, date and state, and turns clicks into commands on
 * the development view. The palette is the table's data source, while the list control owns the
 * table and forwards its input. A click or key ends in onButtonVersionEdit, which makes the
 * selected row the edited version; a refresh then reloads the rows, selects the edited version's
 * row and sets the buttons from it. Rows are mere positions in the version manager, so a command
 * first turns the selected row into a version ID.
 */
#include "DevVersionPaletteView.h"

#include <cstring>
#include <typeinfo>

#include "HfApplication.h"
#include "HfCommand.h"
#include "HfDocument.h"
#include "HfNotification.h"
#include "HfNotificationCodes.h"
#include "HfVersion.h"
#include "HfViewDevelopment.h"
#include "HmApplicationInterfaces.h"
#include "XpBitmapImage.h"
#include "plat/Bitmap.h"

namespace
{

// The document's versions are read under its read lock.
class ReadHold
{
public:
    // The hold keeps a plain reference, so the shared pointer to the document must be declared
    // before it and outlive it. Unlocking in the destructor also covers the early returns inside a
    // locked block.
    explicit ReadHold(HfDocument& document) : m_document(document) { m_document.ReadLock(); }
    ~ReadHold() { m_document.ReadUnlock(); }
    ReadHold(const ReadHold&) = delete;
    ReadHold& operator=(const ReadHold&) = delete;

private:
    HfDocument& m_document;
};

XpSharedPtr<HfDocument> DocumentOf(HfViewDevelopment* view)
{
    return view != nullptr ? view->GetDocument() : XpSharedPtr<HfDocument>();
}

// Versions changed for the shown document: the application's views and commands catch up.
void PostVersionsChanged(const XpSharedPtr<HfDocument>& document)
{
    HfPostNotify(XpSharedPtr<HfNotification>(
        new HfNotificationInternal(document, hfNotifyVersionsChanged, XpSharedPtr<HfObject>(), false, true)));
}

// A std::string must not be built from a null pointer, so a text without a buffer becomes an empty
// string.
std::string Found(const char* key)
{
    const XpStringT<char> text = HfFindString(key);
    return text.GetBuffer() != nullptr ? text.GetBuffer() : "";
}

} // namespace

// ---- the list --------------------------------------------------------------------------------------------

VersionStackView::VersionStackView(std::unique_ptr<plat::NativeView> view,
                                   std::unique_ptr<plat::TableView> table)
    : HmControl(HmControlKind::tableView, std::move(view)), m_table(std::move(table))
{
}

std::unique_ptr<VersionStackView> VersionStackView::Create(plat::NativeView& parent,
                                                           const plat::ViewRect& frame)
{
    // The list fills a view of its own, which stands for it among the palette's controls.
    std::unique_ptr<plat::NativeView> holder = plat::NativeView::Create(&parent, nullptr, frame);
    std::unique_ptr<plat::TableView> table =
        plat::TableView::Create(*holder, {0, 0, frame.width, frame.height});
    std::unique_ptr<VersionStackView> list(new VersionStackView(std::move(holder), std::move(table)));
    list->m_superview = &parent;
    plat::TableView& made = *list->m_table;
    made.AddColumn("VersionID", 14);
    made.AddColumn("Thumbnail", 56);
    // The date takes what the other columns leave, less 20: in a frame 278 wide that is 278 - 14 -
    // 56 - 20 = 188.
    made.AddColumn("DateTime", frame.width - 14 - 56 - 20);
    made.SetCellWraps("DateTime", true);
    made.SetRowHeight(DevVersionPaletteView::kRowHeight);
    // The hook keeps a raw pointer to the list. It stays valid when the unique_ptr is returned,
    // because the object itself does not move, and the destructor removes the hook.
    VersionStackView* self = list.get();
    made.SetInputHook(
        [self](plat::TableView::InputKind kind)
        {
            if (kind == plat::TableView::InputKind::keyDown)
                self->keyDown();
            else
                self->mouseDown();
        });
    return list;
}

// The hook and the data source are raw links to this list and to the palette, so both are cut
// before the table goes away.
VersionStackView::~VersionStackView()
{
    m_table->SetInputHook(nullptr);
    m_table->SetDataSource(nullptr);
}

void VersionStackView::_initialize(DevVersionPaletteView* parent, HfViewDevelopment* view)
{
    m_parent = parent;
    m_pViewDevelopment = view;
}

void VersionStackView::reloadData()
{
    m_table->ReloadData();
}

// Only the control's own state follows the flag. The native view is switched back on each time, so
// the list is not shut off along with the palette's other controls and another version can still
// be picked.
void VersionStackView::setEnabled(bool enabled)
{
    HmControl::setEnabled(enabled);
    m_view->SetEnabled(true);
}

// Keys and clicks take the same path: the palette edits the version of the row now selected, then
// refreshes. Without a palette or a document nothing happens.
void VersionStackView::keyDown()
{
    if (m_parent != nullptr && DocumentOf(m_pViewDevelopment))
    {
        m_parent->onButtonVersionEdit(*this);
        m_parent->_updateControls();
    }
}

void VersionStackView::mouseDown()
{
    keyDown();
}

// Moves the selection to the row of the version being edited; if no version has that ID, the row
// selected before stays. With row 0 selected and the edited version at index 2, row 2 is selected
// and the change is posted. A refresh that finds row 2 already selected posts nothing, so repeated
// refreshes do not flood the application with notifications.
void VersionStackView::_updateControls()
{
    const XpSharedPtr<HfDocument> document = DocumentOf(m_pViewDevelopment);
    if (!document)
    {
        return;
    }
    const long remembered = m_table->SelectedRow();
    long row = -1;
    {
        ReadHold hold(*document);
        HfVersionManager& versions = *document->GetVersionManager();
        const unsigned long editing = versions.GetEditingVersionID();
        for (unsigned long i = 0; i < versions.GetVersionCount(); ++i)
        {
            const XpSharedPtr<HfVersionData> version = versions.GetVersionByIndex(i);
            if (version && version->GetVersionID() == editing)
            {
                row = static_cast<long>(i);
            }
        }
    }
    if (row < 0)
    {
        row = remembered;
    }
    m_table->SelectRow(row);
    if (row != remembered)
    {
        PostVersionsChanged(document);
        if (m_parent != nullptr)
        {
            m_parent->_updateCommandUI();
        }
    }
}

std::shared_ptr<const plat::Bitmap> VersionStackView::thumbnailOf(const XpSharedPtr<XpPixmapCache>& pixmap)
{
    // Only the platform-image pixmap itself has an image behind its private handle; a pixmap of another
    // allocator may answer anything there.
    if (!pixmap || typeid(*pixmap.get()) != typeid(XpPixmapCache) || pixmap->m_data == nullptr ||
        pixmap->Width() < 1 || pixmap->Height() < 1)
    {
        return nullptr;
    }
    // The cast holds only because the exact type was tested above. A row must cover four bytes a
    // pixel, so an image 100 wide needs at least 400 bytes a row, or the copy below would read
    // past its end.
    const auto* image = static_cast<const XpBitmapImage*>(pixmap->GetPrivateHandle());
    if (image == nullptr || image->m_data == nullptr || image->m_width != pixmap->Width() ||
        image->m_height != pixmap->Height() || image->m_rowBytes < image->m_width * 4)
    {
        return nullptr;
    }
    // A copy: the version and its pixmap may go while the list still shows the row.
    std::unique_ptr<plat::Bitmap> copy =
        plat::Bitmap::Create(image->m_width, image->m_height, image->m_width * 4L, image->m_premultiplied);
    if (!copy)
    {
        return nullptr;
    }
    // Rows are copied one by one because the two images may pad their rows differently; only the
    // pixels, width times 4 bytes, are taken.
    for (long y = 0; y < image->m_height; ++y)
    {
        std::memcpy(copy->Data() + y * copy->RowBytes(), image->m_data + y * image->m_rowBytes,
                    static_cast<size_t>(image->m_width) * 4);
    }
    return std::shared_ptr<const plat::Bitmap>(std::move(copy));
}

// ---- the palette -----------------------------------------------------------------------------------------

DevVersionPaletteView::DevVersionPaletteView(plat::NativeView* parent, plat::ViewPoint origin)
    : DevPaletteView(parent, {origin.x, origin.y, 294, 230})
{
}

std::unique_ptr<DevVersionPaletteView> DevVersionPaletteView::Create(plat::NativeView* parent,
                                                                     plat::ViewPoint origin)
{
    std::unique_ptr<DevVersionPaletteView> palette(new DevVersionPaletteView(parent, origin));
    // The handlers capture the palette's heap object, not the local unique_ptr, so they stay valid
    // after the return.
    DevVersionPaletteView& p = *palette;
    p.m_btnCreate = &p.Make(HmControlKind::pushButton, {8, 6, 28, 22},
                            [&p](HmControl& sender) { p.onButtonVersionAdd(sender); });
    p.m_btnCurrent = &p.Make(HmControlKind::pushButton, {40, 6, 150, 22},
                             [&p](HmControl& sender) { p.onButtonVersionCurrent(sender); });
    p.m_btnDelete = &p.Make(HmControlKind::pushButton, {194, 6, 28, 22},
                            [&p](HmControl& sender) { p.onButtonVersionDelete(sender); });
    p.m_btnCreate->setTitle("+");
    p.m_btnDelete->setTitle("-");
    std::unique_ptr<VersionStackView> list = VersionStackView::Create(p.view(), {8, 34, 278, 190});
    p.m_versionList = list.get();
    p.Adopt(std::move(list));
    p.awakeFromNib();
    return palette;
}

// The palette is the table's data source, but the list was handed to the base class and outlives
// this destructor, so the link is cut here while the list still exists.
DevVersionPaletteView::~DevVersionPaletteView()
{
    if (m_versionList != nullptr)
    {
        m_versionList->table().SetDataSource(nullptr);
    }
}

void DevVersionPaletteView::awakeFromNib()
{
    m_btnCurrent->setTitle(Found("Strings/PaletteFixedString/SetToCurrentVersion"));
    m_btnCreate->view().SetToolTip(Found("Strings/ToolTips/VersionNew"));
    m_btnDelete->view().SetToolTip(Found("Strings/ToolTips/VersionDelete"));
    m_sliders.clear();
    m_textFieldReads.clear();
    m_textFieldWrites.clear();
    m_plusminus.clear();
    m_otherControls = {m_btnCreate, m_btnCurrent, m_btnDelete, m_versionList};
}

void DevVersionPaletteView::_initialize(void* parent, HfViewDevelopment* view)
{
    DevPaletteView::_initialize(parent, view);
    m_versionList->_initialize(this, view);
    // The data source must be in place before the refresh below, which reloads the table and reads
    // its selected row.
    m_versionList->table().SetDataSource(this);
    m_versionList->table().SetRowHeight(kRowHeight);
    _updateControls();
}

long DevVersionPaletteView::numberOfRowsInTableView()
{
    const XpSharedPtr<HfDocument> document = DocumentOf(m_pViewDevelopment);
    if (!document)
    {
        return 0;
    }
    ReadHold hold(*document);
    return static_cast<long>(document->GetVersionManager()->GetVersionCount());
}

std::optional<plat::TableValue>
DevVersionPaletteView::tableView_objectValueForTableColumn_row(const std::string& column, long row)
{
    const XpSharedPtr<HfDocument> document = DocumentOf(m_pViewDevelopment);
    if (!document || row < 0)
    {
        return std::nullopt;
    }
    // The shared pointer keeps the version alive after the lock is released, so the thumbnail copy
    // and the date text are made without holding it. The IDs are read in the same hold and belong
    // to the same moment.
    XpSharedPtr<HfVersionData> version;
    unsigned long current = 0;
    unsigned long asShot = 0;
    bool dirty = false;
    {
        ReadHold hold(*document);
        HfVersionManager& versions = *document->GetVersionManager();
        version = versions.GetVersionByIndex(static_cast<unsigned long>(row));
        if (!version)
        {
            return std::nullopt;
        }
        current = versions.GetCurrentVersionID();
        asShot = versions.GetAsShotVersionID();
        if (column == "VersionID")
        {
            dirty = document->GetCommandHistory()->IsDirtyVersion(version->GetVersionID());
        }
    }
    if (column == "VersionID")
    {
        return plat::TableValue(std::string(dirty ? "*" : ""));
    }
    if (column == "Thumbnail")
    {
        std::shared_ptr<const plat::Bitmap> image = VersionStackView::thumbnailOf(version->GetPixmap());
        return image ? std::optional<plat::TableValue>(plat::TableValue(std::move(image))) : std::nullopt;
    }
    if (column == "DateTime")
    {
        const XpStringT<char> when = version->GetDateTime().GetLocalizedDateTimeString(
            XpDateTime::DateFormatShort, XpDateTime::TimeFormatLong, false);
        std::string text = when.GetBuffer() != nullptr ? when.GetBuffer() : "";
        // A version can carry both marks: the as-shot version that is also current shows the date,
        // then the as-shot text, then the current text, each starting a new line.
        if (version->GetVersionID() == asShot)
        {
            text += "\n" + Found("Strings/VersionStack/AsShot");
        }
        if (version->GetVersionID() == current)
        {
            text += "\n" + Found("Strings/VersionStack/Current");
        }
        return plat::TableValue(std::move(text));
    }
    return std::nullopt;
}

void DevVersionPaletteView::_updateControls()
{
    DevPaletteView::_updateControls();
    if (m_LockControles)
    {
        return;
    }
    // Rows are reloaded first, then the list selects the edited version, and only then is the row
    // read. The buttons below therefore describe the edited version whenever it is in the list.
    m_versionList->reloadData();
    m_versionList->_updateControls();
    const long row = m_versionList->selectedRow();
    const XpSharedPtr<HfDocument> document = DocumentOf(m_pViewDevelopment);
    if (!document || row < 0)
    {
        m_btnCreate->setEnabled(false);
        m_btnCurrent->setEnabled(false);
        m_btnDelete->setEnabled(false);
        return;
    }
    unsigned long id = 0;
    unsigned long asShot = 0;
    unsigned long current = 0;
    bool canVersion = false;
    unsigned long count = 0;
    {
        ReadHold hold(*document);
        HfVersionManager& versions = *document->GetVersionManager();
        const XpSharedPtr<HfVersionData> version =
            versions.GetVersionByIndex(static_cast<unsigned long>(row));
        if (!version)
        {
            m_btnCreate->setEnabled(false);
            m_btnCurrent->setEnabled(false);
            m_btnDelete->setEnabled(false);
            return;
        }
        id = version->GetVersionID();
        asShot = versions.GetAsShotVersionID();
        current = versions.GetCurrentVersionID();
        canVersion = versions.CanVersioning();
        count = versions.GetVersionCount();
    }
    HmApplicationServices* application = HmGetApplicationServices();
    HmMainWindowController* controller =
        application != nullptr ? application->mainWindowController() : nullptr;
    if (controller != nullptr)
    {
        if (id == asShot)
        {
            controller->_enablePalettesByAsShot(true);
            controller->_updatePalettes();
        }
        else
        {
            controller->_updatePalettes();
            controller->_enablePalettesByAsShot(false);
        }
    }
    // A new version needs both the manager's consent and a count still below kMaxVersions. The
    // version already current cannot be made current again, and the as-shot version cannot be
    // deleted from here.
    m_btnCreate->setEnabled(canVersion && count < kMaxVersions);
    m_btnCurrent->setEnabled(id != current);
    m_btnDelete->setEnabled(id != asShot);
}

// Turns the selected row into a version ID. On false, id is left as it was. The lock ends with the
// return, so callers can change the versions without still holding it for reading.
bool DevVersionPaletteView::selectedVersionID(unsigned long& id)
{
    const XpSharedPtr<HfDocument> document = DocumentOf(m_pViewDevelopment);
    const long row = m_versionList->selectedRow();
    if (!document || row < 0)
    {
        return false;
    }
    ReadHold hold(*document);
    const XpSharedPtr<HfVersionData> version =
        document->GetVersionManager()->GetVersionByIndex(static_cast<unsigned long>(row));
    if (!version)
    {
        return false;
    }
    id = version->GetVersionID();
    return true;
}

void DevVersionPaletteView::onButtonVersionAdd(HmControl&)
{
    unsigned long id = 0;
    if (selectedVersionID(id))
    {
        // A true result means a document was reached through the view, so m_pViewDevelopment is
        // not null here; the same holds in the handlers below.
        m_pViewDevelopment->AddVersion(id);
        _updateControls();
    }
}

void DevVersionPaletteView::onButtonVersionCurrent(HmControl&)
{
    unsigned long id = 0;
    if (selectedVersionID(id))
    {
        m_pViewDevelopment->ChangeCurrentVersion(id);
        _updateControls();
    }
}

void DevVersionPaletteView::onButtonVersionDelete(HmControl&)
{
    unsigned long id = 0;
    if (selectedVersionID(id))
    {
        m_pViewDevelopment->DeleteVersion(id);
        _updateControls();
    }
}

void DevVersionPaletteView::onButtonVersionEdit(HmControl&)
{
    unsigned long id = 0;
    if (!selectedVersionID(id))
    {
        return;
    }
    // Every key and click in the list comes here, a lone Shift as well: only a change of the edited
    // version is an edit, or the history fills with steps the user never made.
    bool changes = false;
    // The edited ID is compared under the lock, but the command runs after it is released.
    // Choosing a row whose version is already being edited gives false and skips the command,
    // while the refresh and the notification still follow.
    if (const XpSharedPtr<HfDocument> document = DocumentOf(m_pViewDevelopment))
    {
        ReadHold hold(*document);
        changes = document->GetVersionManager()->GetEditingVersionID() != id;
    }
    if (changes)
    {
        m_pViewDevelopment->EditVersion(id);
    }
    _updateControls();
    PostVersionsChanged(DocumentOf(m_pViewDevelopment));
    _updateCommandUI();
}
