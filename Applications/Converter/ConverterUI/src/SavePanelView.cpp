/*
 * Builds and runs the extra controls of a save panel: file type, quality, colour space, bit depth,
 * image area and output size. initWithFrame() makes and connects them, and _initialize() loads the
 * stored choices and fits the menus to the document and the operation. From then on each callback
 * writes its control's choice into m_pParams, which _storeParameter() saves for the next
 * loadParameters(). The size fields are used only for kSaveTo and are tied together by m_aspect,
 * which updateResultDimension() takes from the chosen area.
 */
#include "SavePanelView.h"

#include <algorithm>
#include <cmath>

#include "GaNibKit.h"
#include "GaPreferenceFolders.h"
#include "HfApplication.h"
#include "HfDocument.h"
#include "HfImage.h"
#include "SettingsTabs.h"
#include "XpPathUtil.h"
#include "plat/DialogControls.h"

namespace
{

// The limit applies to the side being typed; the other side follows from the aspect and may be
// larger. The minimum is applied only when editing ends.
constexpr long kSizeLimit = 10000;
constexpr long kSizeMinimum = 100;
// Either bit makes the 16:9 area available; the second also makes it the first choice when the
// image is not trimmed.
constexpr unsigned long kAspectModeSixteenNine = 0x01000000;
constexpr unsigned long kAspectModeSixteenNineMasked = 0x02000000;
// The image areas as the converter's writers number them.
constexpr long kAreaWhole = 0;
constexpr long kAreaTrimmed = 1;
constexpr long kArea16By9 = 2;

std::string Text(const char* key)
{
    return GaStdString(HfFindString(key));
}

// Null marks a type that cannot be saved here, and _updateControls() then leaves everything as it
// is.
const char* ExtensionKey(long type)
{
    switch (type)
    {
    case hfDocumentTypeRaw:
        return "Strings/FileFilter/Zrw/Extension";
    case hfDocumentTypeJPEG:
        return "Strings/FileFilter/Jpeg/Extension";
    case hfDocumentTypeTIFF:
        return "Strings/FileFilter/Tiff/Extension";
    default:
        return nullptr;
    }
}

// The integer part of x + 0.5, kept within the output sizes' range so that no conversion is undefined.
long Near(double x)
{
    // Only NaN differs from itself. It would pass through clamp unchanged and make the cast
    // undefined.
    if (!(x == x))
        return 0;
    // 66.67 becomes 67.17 and is cut to 67; 66.4 becomes 66.9 and is cut to 66.
    return static_cast<long>(std::clamp(x + 0.5, -1e15, 1e15));
}

// At most the first five digits of the text, other characters skipped; none: 0.
long TypedNumber(const std::string& text)
{
    // "12a34" gives 1234 and "1234567" gives 12345. Leading zeros count as digits, so "000123"
    // gives 12. Five digits keep the value at 99999 or less, so it cannot overflow.
    long value = 0;
    int digits = 0;
    for (char c : text)
    {
        if (c < '0' || c > '9')
            continue;
        if (digits == 5)
            break;
        value = value * 10 + (c - '0');
        ++digits;
    }
    return value;
}

// With nothing selected the tag is 0.
long SelectedTag(HmSettingsControl& popup)
{
    plat::NativeControl& control = popup.control();
    const long index = control.SelectedIndex();
    return index >= 0 ? control.ItemTag(index) : 0;
}

// The tag goes on the item just added, the last one. Choices are read by tag because the menus
// differ from one document to another and positions shift.
void AddTaggedItem(plat::NativeControl& popup, const std::string& title, long tag)
{
    popup.AddItem(title);
    popup.SetItemTag(popup.ItemCount() - 1, tag);
}

// Holds the document's read lock for one scope and releases it on every way out, early returns and
// exceptions included. It keeps a reference, so the document must outlive it.
struct ReadLocked
{
    explicit ReadLocked(HfDocument& document) : document(document) { document.ReadLock(); }
    ~ReadLocked() { document.ReadUnlock(); }
    HfDocument& document;
};

} // namespace

// Returns null when the nib does not load. Controls are placed from the top in y-up coordinates:
// in a frame 200 high the type label starts at 200 - 34 = 166 and ends at 186.
std::unique_ptr<SavePanelView> SavePanelView::initWithFrame(const plat::ViewRect& frame)
{
    if (!GaNibLoads("SavePanelView"))
        return nullptr;
    std::unique_ptr<SavePanelView> v(new SavePanelView);
    // The callbacks keep this raw pointer; it stays good because the object does not move when the
    // unique_ptr is returned.
    SavePanelView* self = v.get();
    v->m_view = plat::NativeView::Create(nullptr, nullptr, frame);
    v->m_view->SetUnflipped(true);
    // It draws nothing itself: the panel's own colours show behind the labels, whose ink is made for them.
    v->m_view->SetOpaque(false);
    plat::NativeView& content = *v->m_view;
    using K = plat::ControlKind;
    const long top = frame.height;
    auto label = [&](const plat::ViewRect& rect) { return plat::Label::Create(content, rect, true); };
    v->m_labelType = label({10, top - 34, 110, 20});
    v->m_popupType = HmSettingsControl::Create(K::popUpButton, content, {125, top - 37, 170, 26}, "",
                                               [self] { self->receivePopupType(nullptr); });
    v->m_labelQuality = label({300, top - 34, 90, 20});
    v->m_popupQuality = HmSettingsControl::Create(K::popUpButton, content, {395, top - 37, 140, 26}, "",
                                                  [self] { self->receivePopupQuality(nullptr); });
    v->m_labelColorSpace = label({10, top - 68, 110, 20});
    v->m_popupColorSpace = HmSettingsControl::Create(K::popUpButton, content, {125, top - 71, 170, 26}, "",
                                                     [self] { self->receivePopupColorSpace(nullptr); });
    // One row of two cells: column 0 is 8 bits and column 1 is 16, as _bitCount() reads them.
    v->m_radioBitCount = plat::RadioMatrix::Create(content, {300, top - 70, 235, 24}, 1, 2);
    v->m_radioBitCount->SetAction([self] { self->receiveRadioBitCount(nullptr); });
    v->m_labelStoreImageArea = label({10, top - 102, 110, 20});
    v->m_popupStoreImageArea =
        HmSettingsControl::Create(K::popUpButton, content, {125, top - 105, 170, 26}, "",
                                  [self] { self->receivePopupStoreImageArea(nullptr); });
    v->m_labelResultW = label({10, top - 136, 110, 20});
    v->m_editResultW = plat::TextField::Create(content, {125, top - 138, 80, 24}, true);
    v->m_labelResultH = label({210, top - 136, 80, 20});
    v->m_editResultH = plat::TextField::Create(content, {295, top - 138, 80, 24}, true);
    v->m_labelComment = plat::Label::Create(content, {10, top - 166, 525, 20});
    // The view is the size fields' delegate from the start: nothing else sets one.
    v->m_editResultW->SetChangeDelegate([self] { self->controlTextDidChange(self->m_editResultW.get()); });
    v->m_editResultH->SetChangeDelegate([self] { self->controlTextDidChange(self->m_editResultH.get()); });
    v->m_editResultW->SetEndEditingAction([self]
                                          { self->controlTextDidEndEditing(self->m_editResultW.get()); });
    v->m_editResultH->SetEndEditingAction([self]
                                          { self->controlTextDidEndEditing(self->m_editResultH.get()); });
    // Sets texts on the labels and radio cells, so all of them must exist by now.
    v->awakeFromNib();
    return v;
}

SavePanelView::~SavePanelView() = default;

void SavePanelView::awakeFromNib()
{
    m_labelType->SetText(Text("SaveDialog/Prop1"));
    m_labelQuality->SetText(Text("SaveDialog/Prop2"));
    m_labelColorSpace->SetText(Text("SaveDialog/Prop3"));
    m_labelStoreImageArea->SetText(Text("SaveDialog/Prop4"));
    m_labelResultW->SetText(Text("SaveDialog/Prop5"));
    m_labelResultH->SetText(Text("SaveDialog/Prop6"));
    m_labelComment->SetText(Text("SaveDialog/Annotation1"));
    m_radioBitCount->SetCellTitle(0, 0, Text("SaveDialog/Prop3Bit8"));
    m_radioBitCount->SetCellTitle(0, 1, Text("SaveDialog/Prop3Bit16"));
}

// Empty when there is no preferences folder; loading and storing then do nothing.
std::string SavePanelView::parameterFilePath()
{
    const std::string folder = GaStdString(GaPreferenceFolders::getPreferencePath(false));
    if (folder.empty())
        return {};
    return GaStdString(XpPathUtil::Concatenate(folder.c_str(), kParameterFileName));
}

void SavePanelView::loadParameters()
{
    const std::string path = parameterFilePath();
    // The file is read into a copy, so a failed or partial read leaves the current parameters
    // untouched.
    HfExportParameters read = *m_pParams;
    if (path.empty() || read.LoadFromFile(path.c_str()) != 0)
        return;
    // The file is anyone's to edit: a value the controls do not offer takes the record's default.
    const HfExportParameters defaults;
    const long type = read.GetType();
    if (type < hfDocumentTypeRaw || type > hfDocumentTypeTIFF)
        read.SetType(defaults.GetType());
    // 1 to 3 are the tags the colour space menu is filled with.
    const long space = read.GetColorSpace();
    if (space < 1 || space > 3)
        read.SetColorSpace(defaults.GetColorSpace());
    if (read.GetBitCount() != 8 && read.GetBitCount() != 16)
        read.SetBitCount(defaults.GetBitCount());
    // 0 to 3 are the positions of the four entries in the quality menu.
    const long quality = read.GetQuality();
    if (quality < 0 || quality > 3)
        read.SetQuality(defaults.GetQuality());
    // 0 to 2 are the whole, trimmed and 16:9 areas.
    const long area = read.GetStoreImageArea();
    if (area < 0 || area > 2)
        read.SetStoreImageArea(defaults.GetStoreImageArea());
    // The cast limits the assignment to the part that was read, leaving the target size and its
    // flag alone.
    static_cast<HfExportParameters&>(*m_pParams) = read;
}

// Loading comes first because the caller's colour space and the area found below must override
// what the file held. The document and the panel may both be null; the steps that need them are
// then skipped.
void SavePanelView::_initialize(plat::SavePanel* panel, const XpSharedPtr<HfDocument>* document,
                                int colorSpace, int saveOpType)
{
    loadParameters();
    m_pParams->m_useTargetSize = saveOpType == kSaveTo;
    m_savePanel = panel;
    m_pDocument = document != nullptr ? *document : XpSharedPtr<HfDocument>();
    m_documentIsKxf = m_pDocument && m_pDocument->GetDocumentType() == hfDocumentTypeRaw;
    // Replaces the loaded colour space, so the one in the file has no effect on a new panel.
    m_pParams->SetColorSpace(static_cast<hfColorSpace>(colorSpace));
    if (m_savePanel != nullptr)
        m_savePanel->SetTitle(Text("Strings/ToolTips/FileSaveAs"));

    plat::NativeControl& type = m_popupType->control();
    type.RemoveAllItems();
    // A raw document under kSaveAs can only stay raw; every other case offers JPEG and TIFF.
    if (m_documentIsKxf && saveOpType == kSaveAs)
    {
        AddTaggedItem(type, Text("Strings/FileFilter/Zrw/Name"), hfDocumentTypeRaw);
        type.SelectItem(0);
    }
    else
    {
        AddTaggedItem(type, Text("Strings/FileFilter/Jpeg/Name"), hfDocumentTypeJPEG);
        AddTaggedItem(type, Text("Strings/FileFilter/Tiff/Name"), hfDocumentTypeTIFF);
        // Any type but TIFF selects JPEG, which also covers a stored raw type that this menu does
        // not offer.
        type.SelectItem(m_pParams->GetType() == hfDocumentTypeTIFF ? 1 : 0);
        if (m_documentIsKxf && m_savePanel != nullptr)
            m_savePanel->SetTitle(Text("Strings/DevelopTitle"));
    }

    plat::NativeControl& quality = m_popupQuality->control();
    quality.RemoveAllItems();
    // The position is the quality value itself, so the order of the keys must not change.
    for (const char* key : {"Strings/Quality/LowName", "Strings/Quality/MiddleName",
                            "Strings/Quality/HighName", "Strings/Quality/MaxName"})
        quality.AddItem(Text(key));
    quality.SelectItem(static_cast<long>(m_pParams->GetQuality()));

    // Tags are the colour space numbers, so the menu can be searched by value.
    plat::NativeControl& space = m_popupColorSpace->control();
    space.RemoveAllItems();
    for (long tag = 1; tag <= 3; ++tag)
        AddTaggedItem(space, GaStdString(HfFindColorSpaceString(static_cast<hfColorSpace>(tag))), tag);
    // An original colour space that is not offered (wide gamut D65) leaves nothing chosen: the document
    // then writes in the image's own space.
    const long spaceIndex = space.IndexOfTag(static_cast<long>(m_pParams->GetColorSpace()));
    if (spaceIndex >= 0)
        space.SelectItem(spaceIndex);
    else
        space.DeselectItem(space.SelectedIndex());

    // Everything except 8 shows as 16 bits.
    m_radioBitCount->SelectCell(0, m_pParams->GetBitCount() == 8 ? 0 : 1);

    bool trimmed = false;
    unsigned long aspectMode = 0;
    if (m_pDocument)
    {
        // Held while the image and its information are read, and released before the menu is
        // filled.
        ReadLocked lock(*m_pDocument);
        HfImage* image = m_pDocument->GetImage(hfImageTypeMain);
        HfImageInformation* information = m_pDocument->GetImageInformation();
        if (image != nullptr && information != nullptr)
        {
            const XpRectTemplate<long> valid =
                image->GetValidImageRectNoRotate(hfImageResolutionConverterFull);
            const XpRectTemplate<long> original = information->GetOriginalValidImageRect();
            // One differing edge is enough: an original of 0, 0, 6000, 4000 against a valid area
            // of 0, 0, 6000, 3990 counts as trimmed.
            trimmed = valid.left != original.left || valid.top != original.top ||
                      valid.right != original.right || valid.bottom != original.bottom;
        }
        if (information != nullptr)
            aspectMode = static_cast<unsigned long>(information->GetImageAspectMode());
    }
    plat::NativeControl& area = m_popupStoreImageArea->control();
    area.RemoveAllItems();
    AddTaggedItem(area, Text("Strings/StoreImageArea/WholeSize"), kAreaWhole);
    if (trimmed)
        AddTaggedItem(area, Text("Strings/StoreImageArea/TrimmedArea"), kAreaTrimmed);
    if ((aspectMode & (kAspectModeSixteenNine | kAspectModeSixteenNineMasked)) != 0)
        AddTaggedItem(area, Text("Strings/StoreImageArea/Aspect16_9"), kArea16By9);
    // A trimmed area wins over 16:9, and the whole image is the fallback. Each choice is made
    // under a condition that also added its item, so IndexOfTag() finds it. The area read from the
    // file is replaced.
    long chosen = kAreaWhole;
    if (trimmed)
        chosen = kAreaTrimmed;
    else if ((aspectMode & kAspectModeSixteenNineMasked) != 0)
        chosen = kArea16By9;
    area.SelectItem(area.IndexOfTag(chosen));
    m_pParams->SetStoreImageArea(static_cast<hfStoreImageArea>(chosen));
    // Depends on m_useTargetSize having been set above; outside kSaveTo it returns at once.
    updateResultDimension(static_cast<int>(chosen));

    const bool exporting = saveOpType == kSaveTo;
    for (plat::NativeView* view : {&m_labelComment->View(), &m_labelResultW->View(), &m_labelResultH->View(),
                                   &m_editResultW->View(), &m_editResultH->View()})
        view->SetHidden(!exporting);
    // Comes last because it reads the selected type back from the menu.
    _updateControls();
}

// Quality applies to JPEG only and bit depth to TIFF only, while raw allows neither a colour space
// nor an area. The panel's required file type follows the same choice.
void SavePanelView::_updateControls()
{
    const long type = _documentType();
    const char* extension = ExtensionKey(type);
    if (extension == nullptr)
        return;
    const bool raw = type == hfDocumentTypeRaw;
    m_popupQuality->control().SetEnabled(type == hfDocumentTypeJPEG);
    m_popupColorSpace->control().SetEnabled(!raw);
    m_radioBitCount->View().SetEnabled(type == hfDocumentTypeTIFF);
    m_popupStoreImageArea->control().SetEnabled(!raw);
    if (m_savePanel != nullptr)
        m_savePanel->SetRequiredFileType(Text(extension));
}

int SavePanelView::_documentType() const
{
    return static_cast<int>(SelectedTag(*m_popupType));
}

// 0 when nothing is selected, as after a colour space that the menu does not offer.
int SavePanelView::_colorSpace() const
{
    return static_cast<int>(SelectedTag(*m_popupColorSpace));
}

int SavePanelView::_quality() const
{
    return static_cast<int>(m_popupQuality->control().SelectedIndex());
}

// Column 1 gives 8 + 8 = 16; column 0, or no selection, gives 8.
int SavePanelView::_bitCount() const
{
    return 8 + 8 * static_cast<int>(m_radioBitCount->SelectedColumn() == 1 ? 1 : 0);
}

int SavePanelView::_storeImageArea() const
{
    return static_cast<int>(SelectedTag(*m_popupStoreImageArea));
}

// Null means that no target size applies. The pointer leads into m_pParams, so it shows later
// edits and must not be kept beyond this view's parameters.
const XpSizeTemplate<long>* SavePanelView::_targetSize() const
{
    return m_pParams->m_useTargetSize ? &m_pParams->m_targetSize : nullptr;
}

void SavePanelView::_storeParameter()
{
    const std::string path = parameterFilePath();
    if (!path.empty())
        m_pParams->StoreToFile(path.c_str());
}

// The parameter is stored before the other controls are enabled or disabled to suit it.
void SavePanelView::receivePopupType(void*)
{
    m_pParams->SetType(static_cast<hfDocumentType>(_documentType()));
    _updateControls();
}

void SavePanelView::receivePopupColorSpace(void*)
{
    m_pParams->SetColorSpace(static_cast<hfColorSpace>(_colorSpace()));
}

void SavePanelView::receivePopupQuality(void*)
{
    m_pParams->SetQuality(static_cast<hfQuality>(_quality()));
}

void SavePanelView::receiveRadioBitCount(void*)
{
    m_pParams->SetBitCount(_bitCount());
}

// Choosing an area also replaces any size typed before, since the new area brings its own size and
// aspect.
void SavePanelView::receivePopupStoreImageArea(void*)
{
    const int area = _storeImageArea();
    m_pParams->SetStoreImageArea(static_cast<hfStoreImageArea>(area));
    updateResultDimension(area);
}

// Takes the size and aspect of the chosen area. Without a document, or without the image data the
// area needs, the rectangle stays empty.
void SavePanelView::updateResultDimension(int area)
{
    if (!m_pParams->m_useTargetSize)
        return;
    XpRectTemplate<long> rect;
    if (m_pDocument)
    {
        ReadLocked lock(*m_pDocument);
        HfImage* image = m_pDocument->GetImage(hfImageTypeMain);
        HfImageInformation* information = m_pDocument->GetImageInformation();
        if (area == kAreaWhole && information != nullptr)
            rect = information->GetOriginalValidImageRect();
        else if (area == kAreaTrimmed && image != nullptr)
            rect = image->GetValidImageRectNoRotate(hfImageResolutionConverterFull);
        else if (area == kArea16By9 && image != nullptr)
            rect = image->GetHDImageRectNoRotate(hfImageResolutionConverterFull);
    }
    XpSizeTemplate<long> size = rect.Size();
    // An empty area has no aspect: it counts as square, and its size 0 x 0 asks for the area's own size.
    if (size.w <= 0 || size.h <= 0)
        size = XpSizeTemplate<long>();
    m_pParams->m_targetSize = size;
    m_tgtSizeInit = size;
    m_editResultW->SetStringValue(std::to_string(size.w));
    m_editResultH->SetStringValue(std::to_string(size.h));
    // Height over width: 6000 x 4000 gives about 0.667. The test avoids a division by zero, and
    // 1.0 lets controlTextDidChange() divide by the aspect without a check.
    m_aspect = size.w > 0 ? static_cast<double>(size.h) / static_cast<double>(size.w) : 1.0;
}

// Runs while the user types. It corrects the edited field and works out the other side in
// m_targetSize, but the other field keeps its old text until editing ends. An object that is
// neither field is ignored.
void SavePanelView::controlTextDidChange(void* object)
{
    const bool width = object == m_editResultW.get();
    if (!width && object != m_editResultH.get())
        return;
    plat::TextField& field = width ? *m_editResultW : *m_editResultH;
    // "12000 px" is read as 12000 and becomes 10000. The cleaned number is written back, so the
    // field and the parameters agree.
    const long value = std::min(TypedNumber(field.StringValue()), kSizeLimit);
    field.SetStringValue(std::to_string(value));
    // With an aspect of 0.667 from 6000 x 4000, a width of 3000 gives a height of 2000, and a
    // height of 1000 gives a width of 1500.
    if (width)
        m_pParams->m_targetSize = XpSizeTemplate<long>(value, Near(static_cast<double>(value) * m_aspect));
    else
        m_pParams->m_targetSize = XpSizeTemplate<long>(Near(static_cast<double>(value) / m_aspect), value);
}

// The minimum waits until here because a number such as 3000 passes through 3 and 30 while it is
// typed. The field left is raised if needed, and the other one then catches up with m_targetSize.
void SavePanelView::controlTextDidEndEditing(void* object)
{
    if (object == m_editResultW.get())
    {
        // With 6000 x 4000, a width of 50 becomes 100 and the height becomes 67, from 66.67. The
        // minimum is not applied to the derived side.
        if (m_editResultW->IntValue() < kSizeMinimum)
        {
            m_editResultW->SetStringValue(std::to_string(kSizeMinimum));
            m_pParams->m_targetSize = XpSizeTemplate<long>(kSizeMinimum, Near(kSizeMinimum * m_aspect));
        }
        // Written only when it differs, so a field that already agrees is not touched.
        if (m_editResultH->IntValue() != m_pParams->m_targetSize.h)
            m_editResultH->SetStringValue(std::to_string(m_pParams->m_targetSize.h));
    }
    else if (object == m_editResultH.get())
    {
        // The same rule with the roles swapped: a height of 100 at that aspect gives a width of
        // 150.
        if (m_editResultH->IntValue() < kSizeMinimum)
        {
            m_editResultH->SetStringValue(std::to_string(kSizeMinimum));
            m_pParams->m_targetSize = XpSizeTemplate<long>(Near(kSizeMinimum / m_aspect), kSizeMinimum);
        }
        if (m_editResultW->IntValue() != m_pParams->m_targetSize.w)
            m_editResultW->SetStringValue(std::to_string(m_pParams->m_targetSize.w));
    }
}
