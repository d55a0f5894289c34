/*
 * Serves a settings panel with a document's development parameters and turns the panel's edits
 * into commands. Update receives notifications and, on several of them, clones the main image's
 * parameters into m_workingParameters, which most getters read and most setters compare against. A
 * setter then clones the document's own parameters, changes that clone and hands it to execute, so
 * the document itself changes only through a command. m_lock guards the working copy and the
 * retired copies, while m_histogramLock guards the tone-curve histogram; where the document's read
 * lock is needed too, it is taken before either of them. Tone curves are the exception: callers
 * edit them in place in the working copy, and pushToneCurves carries them over to the document.
 */
#include "HfViewDevelopment.h"

#include <iterator>
#include <memory>
#include <utility>

#include "Adjuster.h"
#include "HfApplication.h"
#include "HfCommand.h"
#include "HfConfiguration.h"
#include "HfConverterCommands.h"
#include "HfDocument.h"
#include "HfDocumentCommands.h"
#include "HfDocumentManager.h"
#include "HfImage.h"
#include "HfObject.h"
#include "HfPixmap.h"
#include "HfVersion.h"
#include "HfViewSettings.h"
#include "XpDateTime.h"

namespace
{

using tavu_morvane::Adjuster;

// Curve types run from 0 to 3. pushToneCurves loops over them, and the constructor lists the same
// four numbers in m_toneCurveOrder, so the two have to stay in step.
constexpr long kToneCurveTypes = 4;
// CanAddToneCurvePoint compares with a strict less-than: a curve with 8 points may take another,
// one with 9 may not.
constexpr long kMaxToneCurvePoints = 9;
// Both reset markers are negative so that they can't match a curve type in pushToneCurves, where a
// value from 0 to 3 resets just that one curve.
constexpr long kResetNoCurve = -1;
constexpr long kResetAllCurves = -2;

// Mode 0 to 14 → preset pop-up index; pop-up index 0 to 13 → mode.
constexpr long kModeToPopup[] = {4, 4, 4, 4, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 13};
// The first five pop-up positions all give mode 4, so the way back is not exact: position 2 gives
// mode 4, and kModeToPopup turns that into position 4. Positions 5 to 13 map to the mode of the
// same number and back unchanged.
constexpr long kPopupToMode[] = {4, 4, 4, 4, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
// GetWhiteBalancePreset and both white balance setters rely on these positions, so a changed table
// length has to be noticed at build time.
static_assert(std::size(kPopupToMode) == 14);

// These are values of userWhiteBalanceMode in the parameters. They are not the radio numbers
// below: as shot is mode 1 but radio 0.
constexpr long kWhiteBalanceAsShot = 1;
constexpr long kWhiteBalanceColorTemp = 2;

// Radio numbers as the panel passes them to SetWhiteBalanceMode and gets them from
// GetWhiteBalanceMode. The getter writes them as plain numbers, so a change here must be made
// there too.
constexpr long kRadioAsShot = 0;
constexpr long kRadioColorTemp = 1;
constexpr long kRadioGrayPoint = 2;
constexpr long kRadioPreset = 3;

// Armed is set by the grey point radio in SetWhiteBalanceMode; the point and area values are set
// by BeginPickUpWhiteBalance.
constexpr auto kPickUpArmed = static_cast<hfPickUpColorMode>(1);
constexpr auto kPickUpPoint = static_cast<hfPickUpColorMode>(2);
constexpr auto kPickUpArea = static_cast<hfPickUpColorMode>(3);

// Returned by SetColorMode when the question was answered with anything but yes, to set that case
// apart from its other results, which are 0.
constexpr long kNotChanged = 0x8000;

// Holds a document's read lock for the length of a scope, so early returns release it as well. It
// keeps a plain reference, so the caller must hold the document alive for that scope. Declare it
// before any XpSingleLock on the view's locks, to keep the order in which locks are taken.
struct DocumentReadLock
{
    explicit DocumentReadLock(HfDocument& document) : m_document(document) { m_document.ReadLock(); }
    ~DocumentReadLock() { m_document.ReadUnlock(); }
    DocumentReadLock(const DocumentReadLock&) = delete;
    DocumentReadLock& operator=(const DocumentReadLock&) = delete;
    HfDocument& m_document;
};

// Gives the caller its own copy of the document's parameters to change. A result that is not null
// has a current adjuster, which is why the setters use GetCurrentAdjuster on it without a test.
// Null means there is no main image, or no adjuster to edit, and the setters then return without a
// command.
std::unique_ptr<HfDevelopmentParameters> cloneOfDocument(HfDocument& document)
{
    HfImage* image = document.GetImage(hfImageTypeMain);
    if (image == nullptr)
    {
        return nullptr;
    }
    std::unique_ptr<HfDevelopmentParameters> clone(image->GetDevelopmentParameters().Clone());
    if (clone && clone->GetCurrentAdjuster() == nullptr)
    {
        clone.reset();
    }
    return clone;
}

// The common end of the parameter setters. With finished false the command is wrapped in
// HfCommandUnfinished, as for a slider still being moved; ApplyDevelopment or a finishing
// tone-curve call later strips that state from the command history. With finished true the command
// stands on its own.
void execute(const XpSharedPtr<HfDocument>& document, hfNotificationCode code,
             const HfDevelopmentParameters& parameters, bool finished)
{
    XpSharedPtr<HfCommand> command(new HfCommandDevelopment(document, code, parameters));
    if (!finished)
    {
        command = XpSharedPtr<HfCommand>(new HfCommandUnfinished(command));
    }
    HfExecuteCommand(command);
}

} // namespace

// Posted without a document on purpose: Update posts this code itself while handling
// hfNotifyOperationModeChanged, and its branch returns at once when the document is null. With a
// document attached, each delivery would cause the next one.
void PostPickUpColorModeChanged()
{
    HfPostNotify(XpSharedPtr<HfNotification>(
        new HfNotificationInternal(XpSharedPtr<HfDocument>(), hfNotifyOperationModeChanged,
                                   XpSharedPtr<HfObject>(), false, false)));
}

// The front entry of m_toneCurveOrder is the current curve, so type 0 is current at the start.
// Each entry holds a type and the colour GetToneCurveColor reports; the histogram types use the
// same four numbers with paler colours, and SelectToneCurve relies on the numbers matching.
HfViewDevelopment::HfViewDevelopment()
    : m_toneCurveOrder{{0, 255, 0, 0}, {1, 0, 255, 0}, {2, 0, 0, 255}, {3, 0, 0, 0}}
{
    m_toneCurveHistogram.AddHistogramType(xpHistogramType0, 255, 120, 120);
    m_toneCurveHistogram.AddHistogramType(xpHistogramType1, 120, 255, 120);
    m_toneCurveHistogram.AddHistogramType(xpHistogramType2, 120, 120, 255);
    m_toneCurveHistogram.AddHistogramType(xpHistogramType3, 120, 120, 120);
}

// Both the current working copy and the copies no later call has collected are owned here through
// raw pointers, so each must be deleted.
HfViewDevelopment::~HfViewDevelopment()
{
    // XfWhole has stopped the deliveries: nothing refreshes any more.
    delete m_workingParameters;
    for (HfDevelopmentParameters* retired : m_retired)
    {
        delete retired;
    }
}

// Frees the working copies that refreshWorkingParameters has put aside. Nearly every public method
// starts with it, so a curve pointer from GetToneCurve or GetCurrentToneCurve must not be kept
// across a later call on this view: if a refresh came in between, that call frees the copy the
// curve belongs to.
void HfViewDevelopment::reclaimRetired()
{
    std::vector<HfDevelopmentParameters*> retired;
    {
        XpSingleLock lock(&m_lock);
        // The list is emptied under the lock but the copies are deleted after it, so a refresh on
        // the dispatch thread does not wait for the deletions.
        retired.swap(m_retired);
    }
    for (HfDevelopmentParameters* parameters : retired)
    {
        delete parameters;
    }
}

// Gives an empty pointer both when the view has no document and when the document reports itself
// as not valid, so callers need a single test.
XpSharedPtr<HfDocument> HfViewDevelopment::validDocument() const
{
    XpSharedPtr<HfDocument> document = GetDocument();
    return document && document->IsValid() ? document : XpSharedPtr<HfDocument>();
}

// Working parameters ---------------------------------------------------------------------------------

void HfViewDevelopment::refreshWorkingParameters(const XpSharedPtr<HfDocument>& document)
{
    // Without a document the old working copy stays as it is. It is replaced only once there is a
    // document to read from.
    if (!document)
    {
        return;
    }
    // The document's lock comes first, then the view's. SetWhiteBalanceMode takes both in the same
    // order; the reverse order in one place could leave two threads waiting for each other.
    DocumentReadLock documentLock(*document);
    XpSingleLock lock(&m_lock);
    // The main thread may still hold a curve of the old copy: it frees it on its next call.
    if (m_workingParameters != nullptr)
    {
        m_retired.push_back(m_workingParameters);
        m_workingParameters = nullptr;
    }
    // With no main image the working copy stays null, and the getters fall back to their defaults.
    // The clone is not tested for a current adjuster here, unlike in cloneOfDocument, so readers
    // of the working copy must test for it themselves.
    if (HfImage* image = document->GetImage(hfImageTypeMain))
    {
        m_workingParameters = image->GetDevelopmentParameters().Clone();
    }
}

// Reduces four noise reduction fields to one option. With userEnableNR at 0 the result is 0; at 1
// it is 2, or 1 if amount, chroma and edge are all 0. So enabled with amount 5 gives 2, and
// enabled with three zeros gives 1.
long HfViewDevelopment::computeNrOption()
{
    XpSingleLock lock(&m_lock);
    long option = 0;
    if (m_workingParameters != nullptr)
    {
        if (const Adjuster* adjuster = m_workingParameters->GetCurrentAdjuster())
        {
            option = 2 * adjuster->userEnableNR;
            if (adjuster->userEnableNR != 0 && adjuster->userNRAmount == 0 && adjuster->userNRChroma == 0 &&
                adjuster->userNREdge == 0)
            {
                option = 1;
            }
        }
    }
    return option;
}

// Stores the option worked out from the working copy. Update does the same on
// hfNotifyVersionsChanged, so m_viewNrOption follows a change of version without this call.
void HfViewDevelopment::UpdateNrOption()
{
    reclaimRetired();
    m_viewNrOption = computeNrOption();
}

// Changes the working copy only and executes no command. SetNoiseReduction later finds that this
// option differs from the document's and carries it over; a refresh before that call discards it.
void HfViewDevelopment::SetWorkingNrOption(long option)
{
    reclaimRetired();
    XpSingleLock lock(&m_lock);
    if (m_workingParameters != nullptr)
    {
        m_workingParameters->SetNrOption(option);
    }
}

// Histogram ------------------------------------------------------------------------------------------

void HfViewDevelopment::setHistogramSource(XpSharedPtr<HfDocument> document, hfImageType type, bool selectedArea)
{
    XpSingleLock lock(&m_histogramLock);
    m_toneCurveHistogram.SetSource(std::move(document), type, selectedArea);
}

// Draws under the document's read lock and then the histogram's. Without a document, or before the
// histogram has been created, nothing is drawn. The source is set by an earlier call to
// setHistogramSource, so that call has to come first.
void HfViewDevelopment::redrawHistogram(const XpSharedPtr<HfDocument>& document)
{
    if (!document)
    {
        return;
    }
    DocumentReadLock documentLock(*document);
    XpSingleLock lock(&m_histogramLock);
    if (m_toneCurveHistogram.IsValid())
    {
        m_toneCurveHistogram.Draw();
    }
}

// Null as long as the histogram is not valid. Otherwise the pixmap belongs to the view, and the
// caller must not delete it.
HfPixmapCache* HfViewDevelopment::GetToneCurveHistogramImage()
{
    reclaimRetired();
    XpSingleLock lock(&m_histogramLock);
    return m_toneCurveHistogram.IsValid() ? &m_toneCurveHistogram.GetPixmap() : nullptr;
}

long HfViewDevelopment::CreateToneCurveHistogram(long width, long height)
{
    reclaimRetired();
    XpSingleLock lock(&m_histogramLock);
    // A second call keeps the existing histogram and returns 0, so a new width and height have no
    // effect once it is valid.
    if (m_toneCurveHistogram.IsValid())
    {
        return 0;
    }
    return m_toneCurveHistogram.Create(width, height);
}

// Getters --------------------------------------------------------------------------------------------

long HfViewDevelopment::readField(AdjusterField field)
{
    XpSingleLock lock(&m_lock);
    if (m_workingParameters == nullptr || m_workingParameters->GetCurrentAdjuster() == nullptr)
    {
        return 0;
    }
    return m_workingParameters->GetCurrentAdjuster()->*field;
}

// These getters answer from the working copy, not from the document, so they show a change once
// Update has refreshed that copy. They are called from outside the lock, since both reclaimRetired
// and readField take it themselves.
long HfViewDevelopment::GetColorTemperature() { reclaimRetired(); return readField(&Adjuster::userColorTemp); }
long HfViewDevelopment::GetAdjustWhiteBalance() { reclaimRetired(); return readField(&Adjuster::userTempAdjust); }
long HfViewDevelopment::GetColorRendering() { reclaimRetired(); return readField(&Adjuster::userColorRendering); }
long HfViewDevelopment::GetExposure() { reclaimRetired(); return readField(&Adjuster::userExposure); }
long HfViewDevelopment::GetSharpness() { reclaimRetired(); return readField(&Adjuster::userApComGain); }
long HfViewDevelopment::GetThreshold() { reclaimRetired(); return readField(&Adjuster::userThreshold); }
long HfViewDevelopment::GetOvershoot() { reclaimRetired(); return readField(&Adjuster::userOvershoot); }
long HfViewDevelopment::GetUndershoot() { reclaimRetired(); return readField(&Adjuster::userUndershoot); }
long HfViewDevelopment::GetNRGain() { reclaimRetired(); return readField(&Adjuster::userNRAmount); }
long HfViewDevelopment::GetNREnable() { reclaimRetired(); return readField(&Adjuster::userEnableNR); }
long HfViewDevelopment::GetNRChroma() { reclaimRetired(); return readField(&Adjuster::userNRChroma); }
long HfViewDevelopment::GetNRRange() { reclaimRetired(); return readField(&Adjuster::userNREdge); }
long HfViewDevelopment::GetSaturation() { reclaimRetired(); return readField(&Adjuster::userSaturation); }
long HfViewDevelopment::GetHue() { reclaimRetired(); return readField(&Adjuster::userHue); }
long HfViewDevelopment::GetContrast() { reclaimRetired(); return readField(&Adjuster::userContrast); }
long HfViewDevelopment::GetHighlightColor() { reclaimRetired(); return readField(&Adjuster::userFlagHueTurnBlock); }

void HfViewDevelopment::GetTRE(long& mode, long& amount, long& highlightTone, long& shadowDetail)
{
    reclaimRetired();
    XpSingleLock lock(&m_lock);
    if (m_workingParameters == nullptr || m_workingParameters->GetCurrentAdjuster() == nullptr)
    {
        // The four arguments are left untouched when there is nothing to read, so the caller
        // should set them beforehand. The same holds for GetShadingParam.
        return;
    }
    const Adjuster& adjuster = *m_workingParameters->GetCurrentAdjuster();
    mode = adjuster.userTREMode;
    amount = adjuster.userTREShadow;
    highlightTone = adjuster.userTREHilite;
    shadowDetail = adjuster.userTREShadowDetail;
}

void HfViewDevelopment::GetShadingParam(long& radius, long& strength, long& peripheral)
{
    reclaimRetired();
    XpSingleLock lock(&m_lock);
    if (m_workingParameters != nullptr)
    {
        m_workingParameters->GetShadingParam(radius, strength, peripheral);
    }
}

// Fills the caller's object while the lock is held, so a refresh can't replace the working copy
// half-way. False means there was no working copy and the object was not written.
bool HfViewDevelopment::CopyWorkingShading(XpShadingCorrection& shading)
{
    reclaimRetired();
    XpSingleLock lock(&m_lock);
    if (m_workingParameters == nullptr)
    {
        return false;
    }
    shading = m_workingParameters->CopyShading();
    return true;
}

// Turns the stored mode into a radio number: 1, 2 and 3 give 0, 1 and 2, and other modes count as
// a preset, radio 3. Modes 0 and 14 belong to no radio and give -1, as does a missing working
// copy.
long HfViewDevelopment::GetWhiteBalanceMode()
{
    reclaimRetired();
    XpSingleLock lock(&m_lock);
    if (m_workingParameters == nullptr || m_workingParameters->GetCurrentAdjuster() == nullptr)
    {
        return -1;
    }
    switch (static_cast<long>(m_workingParameters->GetCurrentAdjuster()->userWhiteBalanceMode))
    {
    case 0:
    case 14:
        return -1;
    case 1:
        return 0;
    case 2:
        return 1;
    case 3:
        return 2;
    default:
        return 3;
    }
}

long HfViewDevelopment::GetWhiteBalancePreset()
{
    reclaimRetired();
    XpSingleLock lock(&m_lock);
    if (m_workingParameters == nullptr || m_workingParameters->GetCurrentAdjuster() == nullptr)
    {
        return 4;
    }
    const long mode = static_cast<long>(m_workingParameters->GetCurrentAdjuster()->userWhiteBalanceMode);
    // These modes are not presets, so the answer is the position chosen last. This keeps the
    // pop-up in place while another radio is active, and SetWhiteBalanceMode returns to that same
    // position when the preset radio is chosen again.
    if (mode <= 3 || mode == 14)
    {
        return m_whiteBalancePopupIndex;
    }
    // A mode outside the table does not occur in stored settings: the first preset.
    return mode < static_cast<long>(std::size(kModeToPopup)) ? kModeToPopup[mode] : 4;
}

long HfViewDevelopment::GetCurrentColorMode()
{
    reclaimRetired();
    // The document is tested as well because closing it leaves the working copy in place; without
    // this test the colour mode of the closed document would still be reported.
    if (!GetDocument())
    {
        return 0;
    }
    XpSingleLock lock(&m_lock);
    return m_workingParameters != nullptr ? static_cast<long>(m_workingParameters->GetCurrentColorMode()) : 0;
}

unsigned long HfViewDevelopment::GetColorModeCount()
{
    reclaimRetired();
    if (!GetDocument())
    {
        return 0;
    }
    XpSingleLock lock(&m_lock);
    return m_workingParameters != nullptr ? m_workingParameters->GetColorModes().size() : 0;
}

long HfViewDevelopment::GetColorMode(unsigned long index)
{
    reclaimRetired();
    if (!GetDocument())
    {
        return 0;
    }
    XpSingleLock lock(&m_lock);
    if (m_workingParameters == nullptr)
    {
        return 0;
    }
    const std::vector<xpColorMode> modes = m_workingParameters->GetColorModes();
    // The number of modes may have changed since the caller asked for the count, so the index is
    // tested against the list read under this lock; past its end the result is 0.
    return index < modes.size() ? static_cast<long>(modes[index]) : 0;
}

// Pick-up state lives in the document's view settings and not in the parameters, so the working
// copy plays no part here.
long HfViewDevelopment::GetPickUpColorMode()
{
    reclaimRetired();
    const XpSharedPtr<HfDocument> document = GetDocument();
    return document ? static_cast<long>(document->GetViewSettings()->GetPickUpColorMode()) : 0;
}

// Tone-curve getters ---------------------------------------------------------------------------------

long HfViewDevelopment::GetToneCurveCount()
{
    reclaimRetired();
    return validDocument() ? static_cast<long>(m_toneCurveOrder.size()) : 0;
}

// The curve returned is the one inside the working copy, and changes made to it reach the document
// through UpdateToneCurves or ApplyToneCurves. It stays usable after the lock is released because
// a refresh retires the old copy instead of deleting it.
XpToneCurve* HfViewDevelopment::GetCurrentToneCurve()
{
    reclaimRetired();
    if (!validDocument())
    {
        return nullptr;
    }
    XpSingleLock lock(&m_lock);
    return m_workingParameters != nullptr
               ? m_workingParameters->GetToneCurve(static_cast<xpToneCurveType>(m_toneCurveOrder.front().type))
               : nullptr;
}

// The position is a place in m_toneCurveOrder, not a curve type. After SelectToneCurve(2) on the
// initial order the list is 2, 0, 1, 3, so position 0 gives type 2 and position 1 gives type 0.
XpToneCurve* HfViewDevelopment::GetToneCurve(long position)
{
    reclaimRetired();
    if (position < 0 || position >= static_cast<long>(m_toneCurveOrder.size()))
    {
        return nullptr;
    }
    XpSingleLock lock(&m_lock);
    if (m_workingParameters == nullptr)
    {
        return nullptr;
    }
    return m_workingParameters->GetToneCurve(
        static_cast<xpToneCurveType>(std::next(m_toneCurveOrder.begin(), position)->type));
}

// Takes the same positions as GetToneCurve, so the colour matches the curve at that place. A
// position out of range leaves the three arguments untouched.
void HfViewDevelopment::GetToneCurveColor(long position, unsigned char& red, unsigned char& green,
                                          unsigned char& blue)
{
    if (position < 0 || position >= static_cast<long>(m_toneCurveOrder.size()))
    {
        return;
    }
    const ToneCurveEntry& entry = *std::next(m_toneCurveOrder.begin(), position);
    red = entry.red;
    green = entry.green;
    blue = entry.blue;
}

// Saving ---------------------------------------------------------------------------------------------

void HfViewDevelopment::SaveDevelopmentParameters(const XpStringT<char>& path)
{
    reclaimRetired();
    const XpSharedPtr<HfDocument> document = GetDocument();
    if (!document)
    {
        return;
    }
    // The document's parameters are saved, not the working copy, so curve edits that have not been
    // pushed are not in the saved settings.
    if (const std::unique_ptr<HfDevelopmentParameters> clone = cloneOfDocument(*document))
    {
        // Written beside the target and renamed over it; a failure leaves no trace, as nothing is reported.
        clone->SaveDevSettings(path);
    }
}

// Notifications --------------------------------------------------------------------------------------

void HfViewDevelopment::Update(XpSharedPtr<HfNotification> notification)
{
    if (!notification || notification->GetNotificationType() != xfNotificationTypeInternal)
    {
        return;
    }
    const XpSharedPtr<HfDocument> document = notification->GetDocument();
    switch (notification->GetId())
    {
    case hfNotifyDocumentLoaded:
    {
        HfDocumentManager* manager = HfGetDocumentManager();
        // A document loaded while another one is active is left alone, so the view follows only
        // the active document.
        if (!document || manager == nullptr || manager->GetActiveDocument().get() != document.get())
        {
            return;
        }
        SetDocument(document);
        refreshWorkingParameters(document);
        HfImageSelection* selection = document->GetImageSelection();
        // A selection in the main image wins over one in the dual preview, and with neither the
        // whole main image is the source. m_selectedAreaHistogram remembers which kind is shown,
        // and the conversion progress branch depends on it.
        if (selection->IsSelected(hfImageTypeMain))
        {
            m_selectedAreaHistogram = 1;
            setHistogramSource(document, hfImageTypeMain, true);
        }
        else if (selection->IsSelected(hfImageTypeDualPreview))
        {
            m_selectedAreaHistogram = 1;
            setHistogramSource(document, hfImageTypeDualPreview, true);
        }
        else
        {
            m_selectedAreaHistogram = 0;
            setHistogramSource(document, hfImageTypeMain, false);
        }
        redrawHistogram(document);
        PostNotification(notification);
        UpdateUI();
        notification->Apply(true);
        return;
    }
    case hfNotifyDocumentClosed:
    {
        // Only the closing of the view's own document counts. The working copy is kept, so the
        // plain getters go on giving the last values, while methods that test the document report
        // none.
        if (!document || document.get() != GetDocument().get())
        {
            return;
        }
        SetDocument(XpSharedPtr<HfDocument>());
        XpSingleLock lock(&m_histogramLock);
        // The source is dropped so that the histogram no longer refers to the closed document. The
        // old drawing is then cleared directly, since redrawHistogram does nothing without a
        // document.
        m_toneCurveHistogram.SetSource(XpSharedPtr<HfDocument>(), hfImageTypeMain, false);
        if (m_toneCurveHistogram.IsValid())
        {
            m_toneCurveHistogram.Clear();
        }
        return;
    }
    case hfNotifyCommandExecuted:
        // A command notification that carries an object does not update the panel here.
        if (!notification->GetObject())
        {
            UpdateUI();
        }
        return;
    case hfNotifyConversionProgress:
    {
        const auto* rect = dynamic_cast<const HfUpdateRect*>(notification->GetObject().get());
        // Only progress at icon resolution matters here, and only for a valid document; other
        // progress goes straight on to Apply.
        if (rect != nullptr && rect->m_resolution == hfImageResolutionIcon && document && document->IsValid())
        {
            HfImage* image = document->GetImage(hfImageTypeMain);
            const XpSharedPtr<HfPixmap> renderer =
                image != nullptr ? image->GetRendererPixmap(hfImageResolutionIcon) : XpSharedPtr<HfPixmap>();
            if (renderer && renderer->GetTileArray().IsValid())
            {
                bool drew = false;
                // A histogram of a selected area is left as it is, since its new data is announced
                // by hfNotifyPartialHistogramComplete. Only the whole-image histogram is redrawn
                // here.
                if (m_selectedAreaHistogram == 0)
                {
                    setHistogramSource(document, hfImageTypeMain, false);
                    redrawHistogram(document);
                    drew = true;
                }
                // redrawHistogram takes the document's read lock, so it has to be done before the
                // write lock is taken. The panel is likewise updated only after WriteUnlock.
                document->WriteLock();
                const XpSharedPtr<HfPixmap> cache = image->GetPixmap(hfPixmapTypeCache7, hfImageResolutionIcon);
                HfVersionManager* versions = document->GetVersionManager();
                // The version is looked up only if there is a cached pixmap, so the single test on
                // version below also vouches for cache.
                const XpSharedPtr<HfVersionData> version =
                    cache ? versions->GetVersionByID(versions->GetEditingVersionID()) : XpSharedPtr<HfVersionData>();
                if (version)
                {
                    // Rotate changes the pixmap it is called on, so it works on a clone and the
                    // cached pixmap stays as it was. The version being edited then receives the
                    // result as its pixmap.
                    const XpSharedPtr<HfPixmap> copy = cache->Clone();
                    if (auto* turned = dynamic_cast<HfPixmapCache*>(copy.get()))
                    {
                        turned->Rotate(hfRotateNone);
                        if (turned->GetPixmap() != nullptr)
                        {
                            version->SetPixmap(*turned->GetPixmap());
                        }
                    }
                }
                document->WriteUnlock();
                if (drew)
                {
                    UpdateUI();
                }
            }
        }
        notification->Apply(true);
        return;
    }
    case hfNotifyDevelopAgain:
        refreshWorkingParameters(document);
        UpdateUI();
        notification->Apply(true);
        return;
    case hfNotifyZoomChanged:
    case hfNotifyOperationModeChanged:
        // PostPickUpColorModeChanged sends hfNotifyOperationModeChanged with no document, and that
        // notification ends here when it is delivered. This test is what stops the branch from
        // posting to itself without end.
        if (!document)
        {
            return;
        }
        // A change of zoom or operation mode ends a colour pick-up in progress.
        document->GetViewSettings()->SetPickUpColorMode(hfPickUpColorModeNone);
        PostPickUpColorModeChanged();
        refreshWorkingParameters(document);
        UpdateUI();
        notification->Apply(true);
        return;
    case hfNotifySelectionChanged:
    {
        if (!document)
        {
            return;
        }
        HfImageSelection* selection = document->GetImageSelection();
        // Only the loss of a selection is handled here, by going back to the whole image. A new
        // selection has no histogram data yet and is shown on hfNotifyPartialHistogramComplete.
        if (!selection->IsSelected(hfImageTypeMain) && !selection->IsSelected(hfImageTypeDualPreview))
        {
            setHistogramSource(document, hfImageTypeMain, false);
            redrawHistogram(document);
            m_selectedAreaHistogram = 0;
            UpdateUI();
        }
        return;
    }
    case hfNotifyPartialHistogramComplete:
    {
        if (!document)
        {
            return;
        }
        HfImageSelection* selection = document->GetImageSelection();
        if (selection->IsSelected(hfImageTypeMain))
        {
            setHistogramSource(document, hfImageTypeMain, true);
        }
        else if (selection->IsSelected(hfImageTypeDualPreview))
        {
            setHistogramSource(document, hfImageTypeDualPreview, true);
        }
        else
        {
            // The selection may be gone by the time its histogram is complete. The result is then
            // dropped, and the whole-image histogram stays.
            return;
        }
        redrawHistogram(document);
        m_selectedAreaHistogram = 1;
        UpdateUI();
        return;
    }
    case hfNotifyColorPickedUp:
    {
        // The picked rectangle travels as the notification's object, and an object of another type
        // is ignored. The command goes to the view's own document, not to the one in the
        // notification.
        if (const auto* picked = dynamic_cast<const HfData<XpRectTemplate<long>>*>(notification->GetObject().get()))
        {
            const XpSharedPtr<HfDocument> own = validDocument();
            // makeGrayPointCommand needs at least one pixel in each direction; with an empty
            // rectangle its last pixel would lie before its first. The notification is still
            // passed on and the panel updated.
            if (own && !picked->m_value.IsEmpty())
            {
                makeGrayPointCommand(own, picked->m_value);
            }
            PostNotification(notification);
            UpdateUI();
        }
        notification->Apply(true);
        return;
    }
    case hfNotifyVersionsChanged:
        refreshWorkingParameters(document);
        // Must follow the refresh, as the option is worked out from the working copy; before it,
        // the value would belong to the previous version.
        m_viewNrOption = computeNrOption();
        PostNotification(notification);
        UpdateUI();
        // Taken again after the panel has been updated, so that anything changed meanwhile in the
        // working copy alone, for example by SetWorkingNrOption, gives way to the document's
        // values.
        refreshWorkingParameters(document);
        notification->Apply(true);
        return;
    default:
        return;
    }
}

// Setters --------------------------------------------------------------------------------------------

void HfViewDevelopment::setField(AdjusterField field, long value, hfNotificationCode code, bool finished)
{
    reclaimRetired();
    const XpSharedPtr<HfDocument> document = GetDocument();
    if (!document || readField(field) == value)
    {
        return;
    }
    const std::unique_ptr<HfDevelopmentParameters> clone = cloneOfDocument(*document);
    if (!clone)
    {
        return;
    }
    clone->GetCurrentAdjuster()->*field = static_cast<int>(value);
    execute(document, code, *clone, finished);
}

// Does not go through setField because two fields change in one command: the temperature takes
// effect together with mode 2, the colour temperature mode.
void HfViewDevelopment::SetColorTemperature(long kelvin)
{
    reclaimRetired();
    const XpSharedPtr<HfDocument> document = GetDocument();
    if (!document || readField(&Adjuster::userColorTemp) == kelvin)
    {
        return;
    }
    const std::unique_ptr<HfDevelopmentParameters> clone = cloneOfDocument(*document);
    if (!clone)
    {
        return;
    }
    clone->GetCurrentAdjuster()->userWhiteBalanceMode = static_cast<tavu_morvane::white_balance>(2);
    clone->GetCurrentAdjuster()->userColorTemp = static_cast<int>(kelvin);
    execute(document, hfCommandIdWhiteBalance, *clone, false);
}

// Like most of the setters below, this leaves an unfinished command, so the panel can call it
// repeatedly while a control moves and end with ApplyDevelopment.
void HfViewDevelopment::SetAdjustWhiteBalance(long value)
{
    setField(&Adjuster::userTempAdjust, value, hfCommandIdWhiteBalanceFine, false);
}
void HfViewDevelopment::SetColorRendering(long value)
{
    setField(&Adjuster::userColorRendering, value, hfCommandIdColorRendering, false);
}
void HfViewDevelopment::SetSaturation(long value)
{
    setField(&Adjuster::userSaturation, value, hfCommandIdSaturation, false);
}
void HfViewDevelopment::SetContrast(long value)
{
    setField(&Adjuster::userContrast, value, hfCommandIdContrast, false);
}
void HfViewDevelopment::SetExposure(long value)
{
    setField(&Adjuster::userExposure, value, hfCommandIdExposure, false);
}
void HfViewDevelopment::SetSharpness(long value)
{
    setField(&Adjuster::userApComGain, value, hfCommandIdSharpnessAmount, false);
}
void HfViewDevelopment::SetOvershoot(long value)
{
    setField(&Adjuster::userOvershoot, value, hfCommandIdSharpnessOvershoot, false);
}
void HfViewDevelopment::SetUndershoot(long value)
{
    setField(&Adjuster::userUndershoot, value, hfCommandIdSharpnessUndershoot, false);
}
void HfViewDevelopment::SetThreshold(long value)
{
    setField(&Adjuster::userThreshold, value, hfCommandIdSharpnessThreshold, false);
}
void HfViewDevelopment::SetNRGain(long value)
{
    setField(&Adjuster::userNRAmount, value, hfCommandIdNoiseReductionAmount, false);
}
void HfViewDevelopment::SetNRRange(long value)
{
    setField(&Adjuster::userNREdge, value, hfCommandIdNoiseReductionEdge, false);
}
void HfViewDevelopment::SetHue(long value)
{
    setField(&Adjuster::userHue, value, hfCommandIdHue, false);
}
void HfViewDevelopment::SetNRChroma(long value)
{
    setField(&Adjuster::userNRChroma, value, hfCommandIdChromaNoiseReduction, false);
}
void HfViewDevelopment::SetHighlightColor(long mode)
{
    // A choice rather than a moving control, so the command is finished at once and needs no
    // ApplyDevelopment.
    setField(&Adjuster::userFlagHueTurnBlock, mode, hfCommandIdHighlightColorMode, true);
}
void HfViewDevelopment::SetNREnable(long enable)
{
    setField(&Adjuster::userEnableNR, enable, hfCommandIdNoiseReductionSwitch, false);
}

// A value of -1 means leave this one as it is, which lets the three single setters share this
// code. Changes are judged against the working copy, but the values kept come from the document's
// clone: setShading(-1, 40, -1) sets the strength to 40 and writes the clone's own radius and
// peripheral back.
void HfViewDevelopment::setShading(long radius, long strength, long peripheral)
{
    reclaimRetired();
    const XpSharedPtr<HfDocument> document = GetDocument();
    if (!document)
    {
        return;
    }
    long presentRadius = 0, presentStrength = 0, presentPeripheral = 0;
    {
        XpSingleLock lock(&m_lock);
        if (m_workingParameters != nullptr)
        {
            m_workingParameters->GetShadingParam(presentRadius, presentStrength, presentPeripheral);
        }
    }
    // If no given value differs, no command is made. Without a working copy the present values
    // count as 0.
    const bool changed = (radius != -1 && radius != presentRadius) ||
                         (strength != -1 && strength != presentStrength) ||
                         (peripheral != -1 && peripheral != presentPeripheral);
    if (!changed)
    {
        return;
    }
    const std::unique_ptr<HfDevelopmentParameters> clone = cloneOfDocument(*document);
    if (!clone)
    {
        return;
    }
    long cloneRadius = 0, cloneStrength = 0, clonePeripheral = 0;
    clone->GetShadingParam(cloneRadius, cloneStrength, clonePeripheral);
    clone->SetShadingParam(radius != -1 ? radius : cloneRadius, strength != -1 ? strength : cloneStrength,
                           peripheral != -1 ? peripheral : clonePeripheral);
    execute(document, hfCommandIdShading, *clone, false);
}

void HfViewDevelopment::SetShadingRadius(long radius)
{
    setShading(radius, -1, -1);
}
void HfViewDevelopment::SetShadingStrength(long strength)
{
    setShading(-1, strength, -1);
}
void HfViewDevelopment::SetShadingPeripheral(long peripheral)
{
    setShading(-1, -1, peripheral);
}
void HfViewDevelopment::SetShadingParam(long radius, long strength, long peripheral)
{
    setShading(radius, strength, peripheral);
}

// Makes one command from the panel's noise reduction state. If SetWorkingNrOption has moved the
// working option away from the document's, all values are taken over together; otherwise a single
// changed value is looked for. A code still at 0 at the end means that nothing is to be executed.
void HfViewDevelopment::SetNoiseReduction(long enable, long amount, long chroma, long edge)
{
    reclaimRetired();
    const XpSharedPtr<HfDocument> document = GetDocument();
    if (!document)
    {
        return;
    }
    std::unique_ptr<HfDevelopmentParameters> clone = cloneOfDocument(*document);
    if (!clone)
    {
        return;
    }
    Adjuster& target = *clone->GetCurrentAdjuster();
    hfNotificationCode code = 0;
    {
        // Read under the lock: the dispatch thread replaces the working copy.
        XpSingleLock lock(&m_lock);
        const long workingOption = m_workingParameters != nullptr ? m_workingParameters->GetNrOption() : 0;
        const Adjuster* working = m_workingParameters != nullptr ? m_workingParameters->GetCurrentAdjuster() : nullptr;
        if (workingOption != clone->GetNrOption())
        {
            target.userEnableNR = static_cast<int>(enable);
            target.userNRAmount = static_cast<int>(amount);
            target.userNRChroma = static_cast<int>(chroma);
            target.userNREdge = static_cast<int>(edge);
            // Only options 0 to 2 are passed on, the range computeNrOption gives for an enable
            // flag of 0 or 1. The option is set after the four fields, so it has the last word on
            // anything they share.
            if (workingOption >= 0 && workingOption <= 2)
            {
                clone->SetNrOption(workingOption);
            }
            code = hfCommandIdNoiseReductionSwitch;
        }
        else if (enable != 0)
        {
            const long presentAmount = working != nullptr ? working->userNRAmount : 0;
            const long presentChroma = working != nullptr ? working->userNRChroma : 0;
            const long presentEdge = working != nullptr ? working->userNREdge : 0;
            // At most one value is taken per call, in the order amount, chroma, edge, so that the
            // command code names what changed. If amount goes from 10 to 20 and chroma from 5 to
            // 8, this call writes only the amount.
            if (presentAmount != amount)
            {
                target.userNRAmount = static_cast<int>(amount);
                code = hfCommandIdNoiseReductionAmount;
            }
            else if (presentChroma != chroma)
            {
                target.userNRChroma = static_cast<int>(chroma);
                code = hfCommandIdChromaNoiseReduction;
            }
            else if (presentEdge != edge)
            {
                target.userNREdge = static_cast<int>(edge);
                code = hfCommandIdNoiseReductionEdge;
            }
        }
    }
    // The command is executed after the lock is released, so the refreshes it may lead to on the
    // dispatch thread are not held up by this method.
    if (code != 0)
    {
        execute(document, code, *clone, false);
    }
}

// Works out which of the four values differ from the working copy and picks one command code for
// them. A new mode writes all four values at once; with the mode unchanged, the three others count
// only in mode 2.
void HfViewDevelopment::SetTRE(long mode, long amount, long highlightTone, long shadowDetail)
{
    reclaimRetired();
    const XpSharedPtr<HfDocument> document = GetDocument();
    if (!document)
    {
        return;
    }
    const std::unique_ptr<HfDevelopmentParameters> clone = cloneOfDocument(*document);
    if (!clone)
    {
        return;
    }
    long presentMode = 0, presentAmount = 0, presentHighlight = 0, presentDetail = 0;
    {
        XpSingleLock lock(&m_lock);
        if (m_workingParameters != nullptr && m_workingParameters->GetCurrentAdjuster() != nullptr)
        {
            const Adjuster& working = *m_workingParameters->GetCurrentAdjuster();
            presentMode = working.userTREMode;
            presentAmount = working.userTREShadow;
            presentHighlight = working.userTREHilite;
            presentDetail = working.userTREShadowDetail;
        }
    }
    Adjuster& target = *clone->GetCurrentAdjuster();
    hfNotificationCode code = 0;
    // The first change keeps its own code and a further one turns it into the general mode code.
    // If highlight tone and amount both change in mode 2, the code is first the highlight code and
    // then hfCommandIdDynamicRangeMode. After a change of mode it stays the general code.
    const auto combine = [&code](hfNotificationCode single) {
        code = code == 0 ? single : hfCommandIdDynamicRangeMode;
    };
    if (presentMode != mode)
    {
        target.userTREMode = static_cast<int>(mode);
        target.userTREShadow = static_cast<int>(amount);
        target.userTREHilite = static_cast<int>(highlightTone);
        target.userTREShadowDetail = static_cast<int>(shadowDetail);
        code = hfCommandIdDynamicRangeMode;
    }
    constexpr long kManual = 2;
    // In other modes a changed highlight tone, amount or shadow detail makes no command by itself;
    // it is written only along with a change of mode.
    if (mode == kManual && presentHighlight != highlightTone)
    {
        target.userTREHilite = static_cast<int>(highlightTone);
        combine(hfCommandIdDynamicRangeHighlight);
    }
    if (mode == kManual && presentAmount != amount)
    {
        target.userTREShadow = static_cast<int>(amount);
        combine(hfCommandIdDynamicRangeShadow);
    }
    if (mode == kManual && presentDetail != shadowDetail)
    {
        target.userTREShadowDetail = static_cast<int>(shadowDetail);
        combine(hfCommandIdDynamicRangeShadowDetail);
    }
    if (code != 0)
    {
        execute(document, code, *clone, false);
    }
}

// Sets mode 3 and the picked rectangle in one finished command. The rectangle must not be empty,
// which Update tests before calling. A single pixel with left 10 and right 11 is stored as X0 10
// and X1 10.
void HfViewDevelopment::makeGrayPointCommand(const XpSharedPtr<HfDocument>& document, const XpRectTemplate<long>& rect)
{
    const std::unique_ptr<HfDevelopmentParameters> clone = cloneOfDocument(*document);
    if (!clone)
    {
        return;
    }
    Adjuster& target = *clone->GetCurrentAdjuster();
    target.userWhiteBalanceMode = static_cast<tavu_morvane::white_balance>(3);
    target.userGrayPointX0 = static_cast<int>(rect.left);
    target.userGrayPointY0 = static_cast<int>(rect.top);
    // The rectangle's right and bottom are exclusive; the grey point's are the last pixel.
    target.userGrayPointX1 = static_cast<int>(rect.right - 1);
    target.userGrayPointY1 = static_cast<int>(rect.bottom - 1);
    execute(document, hfCommandIdWhiteBalancePicked, *clone, true);
}

// Ends a run of unfinished commands left by the setters, for example when a slider is released. It
// changes no parameter itself.
void HfViewDevelopment::ApplyDevelopment()
{
    reclaimRetired();
    if (const XpSharedPtr<HfDocument> document = validDocument())
    {
        document->GetCommandHistory()->StripUnfinishedCommand();
    }
}

// Tone-curve editing ---------------------------------------------------------------------------------

void HfViewDevelopment::SelectToneCurve(long type, bool force)
{
    reclaimRetired();
    if (m_toneCurveOrder.front().type == type && !force)
    {
        return;
    }
    auto found = m_toneCurveOrder.begin();
    while (found != m_toneCurveOrder.end() && found->type != type)
    {
        ++found;
    }
    if (found == m_toneCurveOrder.end())
    {
        return;
    }
    // Copied before the erase, since erasing destroys the list element that found refers to.
    const ToneCurveEntry entry = *found;
    m_toneCurveOrder.erase(found);
    m_toneCurveOrder.push_front(entry);
    {
        XpSingleLock lock(&m_histogramLock);
        // The curve type doubles as the histogram type, so both must keep the same numbering.
        m_toneCurveHistogram.RaiseHistogramType(static_cast<xpHistogramType>(type));
    }
    if (const XpSharedPtr<HfDocument> document = GetDocument())
    {
        redrawHistogram(document);
    }
    else
    {
        // redrawHistogram returns early without a document, so here the histogram is drawn
        // directly to show the new order.
        XpSingleLock lock(&m_histogramLock);
        m_toneCurveHistogram.Draw();
    }
}

// Copies the curves edited in the working copy into a clone of the document's parameters and
// executes it as one command. All four curves go along, not just the current one. reset takes a
// curve type or one of the two reset constants, and finish closes the edit.
void HfViewDevelopment::pushToneCurves(bool finish, long reset)
{
    const XpSharedPtr<HfDocument> document = validDocument();
    if (!document)
    {
        return;
    }
    const std::unique_ptr<HfDevelopmentParameters> clone = cloneOfDocument(*document);
    if (!clone)
    {
        return;
    }
    {
        // The reset and the copy under one hold: a refresh in between would push the old curves.
        XpSingleLock lock(&m_lock);
        if (m_workingParameters == nullptr)
        {
            return;
        }
        for (long type = 0; type < kToneCurveTypes; ++type)
        {
            const auto curveType = static_cast<xpToneCurveType>(type);
            XpToneCurve* working = m_workingParameters->GetToneCurve(curveType);
            XpToneCurve* target = clone->GetToneCurve(curveType);
            if (working == nullptr || target == nullptr)
            {
                // A curve missing on either side is skipped, and the clone then keeps the
                // document's own version of it.
                continue;
            }
            if (reset == kResetAllCurves || reset == type)
            {
                // The points are removed from the working curve, not only from the clone, so the
                // panel's curve and the pushed one agree at once.
                working->RemoveAllControlPoints();
            }
            target->Assign(*working);
        }
    }
    // The command is unfinished even when finish is set; the strip that follows then closes it,
    // together with those left by earlier UpdateToneCurves calls.
    execute(document, hfCommandIdToneCurves, *clone, false);
    if (finish)
    {
        document->GetCommandHistory()->StripUnfinishedCommand();
    }
}

// For use while a point is being moved: it pushes the curves but leaves the command unfinished
// until ApplyToneCurves or one of the resets.
void HfViewDevelopment::UpdateToneCurves()
{
    reclaimRetired();
    pushToneCurves(false, kResetNoCurve);
}

void HfViewDevelopment::ApplyToneCurves()
{
    reclaimRetired();
    pushToneCurves(true, kResetNoCurve);
}

// The front entry's type, from 0 to 3, serves as the reset value, so only that curve loses its
// points while all four are pushed.
void HfViewDevelopment::ResetCurrentToneCurve()
{
    reclaimRetired();
    pushToneCurves(true, m_toneCurveOrder.front().type);
}

void HfViewDevelopment::ResetAllToneCurves()
{
    reclaimRetired();
    pushToneCurves(true, kResetAllCurves);
}

// Pushes no curves. It gives the version being edited a new time and has the history remove the
// last unfinished tone-curve command, where ApplyToneCurves strips the unfinished state instead.
void HfViewDevelopment::FinishToneCurveEditing()
{
    reclaimRetired();
    const XpSharedPtr<HfDocument> document = validDocument();
    if (!document)
    {
        return;
    }
    HfVersionManager* versions = document->GetVersionManager();
    if (const XpSharedPtr<HfVersionData> version = versions->GetVersionByID(versions->GetEditingVersionID()))
    {
        version->SetDateTime(XpDateTime::GetNow());
    }
    document->GetCommandHistory()->RemoveLastUnfinishedCommand(hfCommandIdToneCurves);
}

// Looks at the current curve in the working copy, so points added there count before they are
// pushed.
bool HfViewDevelopment::CanAddToneCurvePoint()
{
    reclaimRetired();
    if (!validDocument())
    {
        return false;
    }
    XpSingleLock lock(&m_lock);
    if (m_workingParameters == nullptr)
    {
        return false;
    }
    const XpToneCurve* curve =
        m_workingParameters->GetToneCurve(static_cast<xpToneCurveType>(m_toneCurveOrder.front().type));
    return curve != nullptr && curve->GetControlPointCount() < kMaxToneCurvePoints;
}

// White balance --------------------------------------------------------------------------------------

void HfViewDevelopment::SetWhiteBalanceMode(long radio)
{
    reclaimRetired();
    const XpSharedPtr<HfDocument> document = GetDocument();
    if (!document)
    {
        return;
    }
    const std::unique_ptr<HfDevelopmentParameters> clone = cloneOfDocument(*document);
    if (!clone)
    {
        return;
    }
    Adjuster& target = *clone->GetCurrentAdjuster();
    bool changed = false;
    bool finished = false;
    {
        // The document's lock comes before the view's: the as-shot version is read under both.
        DocumentReadLock documentLock(*document);
        XpSingleLock lock(&m_lock);
        const Adjuster* working =
            m_workingParameters != nullptr ? m_workingParameters->GetCurrentAdjuster() : nullptr;
        const long present = working != nullptr ? static_cast<long>(working->userWhiteBalanceMode) : 0;
        switch (radio)
        {
        case kRadioAsShot:
            if (present != kWhiteBalanceAsShot)
            {
                target.userWhiteBalanceMode = static_cast<tavu_morvane::white_balance>(kWhiteBalanceAsShot);
                if (const XpSharedPtr<HfVersionData> asShot =
                        document->GetVersionManager()->GetVersionByIndex(0))
                {
                    if (const Adjuster* shot = asShot->GetDevelopmentParameters().GetCurrentAdjuster())
                    {
                        // Going back to as shot also restores the fine adjustment from the version
                        // at index 0, in the same command. If that version or its adjuster is
                        // missing, only the mode changes.
                        target.userTempAdjust = shot->userTempAdjust;
                    }
                }
                changed = true;
            }
            break;
        case kRadioColorTemp:
            if (present != kWhiteBalanceColorTemp)
            {
                target.userWhiteBalanceMode =
                    static_cast<tavu_morvane::white_balance>(kWhiteBalanceColorTemp);
                changed = true;
            }
            break;
        case kRadioGrayPoint:
            // No parameter changes yet, so changed stays false and there is no command. Mode 3 is
            // set later by makeGrayPointCommand, when the picked colour arrives in Update.
            document->GetViewSettings()->SetPickUpColorMode(kPickUpArmed);
            break;
        case kRadioPreset:
        {
            // Returns to the preset chosen last. The stored position must lie within 0 to 13;
            // SetWhiteBalancePreset and the line below store only positions from kModeToPopup,
            // which are 4 to 13.
            const long mode = kPopupToMode[m_whiteBalancePopupIndex.load()];
            if (present != mode)
            {
                target.userWhiteBalanceMode = static_cast<tavu_morvane::white_balance>(mode);
                m_whiteBalancePopupIndex = kModeToPopup[mode];
                changed = true;
                finished = true;
            }
            break;
        }
        default:
            break;
        }
    }
    if (changed)
    {
        execute(document, hfCommandIdWhiteBalance, *clone, finished);
    }
}

void HfViewDevelopment::SetWhiteBalancePreset(long popupIndex)
{
    reclaimRetired();
    // A pop-up index outside the table would read past it.
    if (popupIndex < 0 || popupIndex >= static_cast<long>(std::size(kPopupToMode)))
    {
        return;
    }
    const XpSharedPtr<HfDocument> document = GetDocument();
    if (!document)
    {
        return;
    }
    const std::unique_ptr<HfDevelopmentParameters> clone = cloneOfDocument(*document);
    if (!clone)
    {
        return;
    }
    // Compared with the document's own mode: the working copy may lag behind it.
    const long mode = kPopupToMode[popupIndex];
    Adjuster& target = *clone->GetCurrentAdjuster();
    if (static_cast<long>(target.userWhiteBalanceMode) == mode)
    {
        return;
    }
    target.userWhiteBalanceMode = static_cast<tavu_morvane::white_balance>(mode);
    // The position is normalised through the mode: pop-up 0 gives mode 4, and position 4 is
    // remembered. GetWhiteBalancePreset and the preset radio use it after the mode has moved
    // elsewhere.
    m_whiteBalancePopupIndex = kModeToPopup[mode];
    execute(document, hfCommandIdWhiteBalance, *clone, true);
}

// Only the pick-up mode is set here. A change of zoom or operation mode resets it through Update,
// and EndPickUpWhiteBalance does so directly.
void HfViewDevelopment::BeginPickUpWhiteBalance(bool area)
{
    reclaimRetired();
    if (const XpSharedPtr<HfDocument> document = GetDocument())
    {
        document->GetViewSettings()->SetPickUpColorMode(area ? kPickUpArea : kPickUpPoint);
    }
}

void HfViewDevelopment::EndPickUpWhiteBalance()
{
    reclaimRetired();
    if (const XpSharedPtr<HfDocument> document = GetDocument())
    {
        document->GetViewSettings()->SetPickUpColorMode(hfPickUpColorModeNone);
    }
}

// Colour mode ----------------------------------------------------------------------------------------

long HfViewDevelopment::SetColorMode(long colorMode)
{
    reclaimRetired();
    const XpSharedPtr<HfDocument> document = GetDocument();
    if (!document)
    {
        return 0;
    }
    {
        // Not held across the question: a refresh waiting for the lock would hold up every delivery,
        // the question's own among them.
        XpSingleLock lock(&m_lock);
        if (m_workingParameters != nullptr &&
            static_cast<long>(m_workingParameters->GetCurrentColorMode()) == colorMode)
        {
            return 0;
        }
    }
    const XpSharedPtr<HfNotificationInformation> question(
        new HfNotificationInformation(document, hfCommandIdColorMode, XpSharedPtr<HfObject>()));
    question->SetMessage(HfFindString("Messages/Develop/ChangeColorMode"));
    question->SetPromptType(xfPromptButtonYes | xfPromptButtonNo);
    HfPostNotify(question);
    question->Wait(XP_INFINITE);
    if (question->GetCompleteCode() == xfPromptButtonYes)
    {
        HfExecuteCommand(
            XpSharedPtr<HfCommand>(new HfCommandColorMode(document, static_cast<hfColorMode>(colorMode))));
        return 0;
    }
    HfVersionManager* versions = document->GetVersionManager();
    // When the change is refused, the version being edited still gets a new time, although its
    // parameters stay the same.
    if (const XpSharedPtr<HfVersionData> version = versions->GetVersionByID(versions->GetEditingVersionID()))
    {
        version->SetDateTime(XpDateTime::GetNow());
    }
    return kNotChanged;
}

// Parameter pool -------------------------------------------------------------------------------------

namespace
{

// Null while there is no application object. The pool methods then behave as if the pool were
// empty.
HfConfiguration* configuration()
{
    HfApplication* application = HfGetApplication();
    return application != nullptr ? application->GetConfiguration() : nullptr;
}

} // namespace

unsigned long HfViewDevelopment::GetParameterPoolCount()
{
    reclaimRetired();
    const HfConfiguration* settings = configuration();
    return settings != nullptr ? static_cast<unsigned long>(settings->GetParameterPoolCount()) : 0;
}

// Gives the address of the configuration's own entry, not a copy, so the caller must not delete
// it. An index past the end gives null, which ApplyParameterPool relies on.
const HfDevelopmentParameters* HfViewDevelopment::GetParameterPool(unsigned long index)
{
    reclaimRetired();
    const HfConfiguration* settings = configuration();
    if (settings == nullptr || index >= static_cast<unsigned long>(settings->GetParameterPoolCount()))
    {
        return nullptr;
    }
    return &settings->GetParameterPool(static_cast<long>(index));
}

void HfViewDevelopment::RemoveParameterPool(unsigned long index)
{
    reclaimRetired();
    HfConfiguration* settings = configuration();
    if (settings != nullptr && index < static_cast<unsigned long>(settings->GetParameterPoolCount()))
    {
        settings->RemoveParameterPool(static_cast<long>(index));
    }
}

void HfViewDevelopment::ApplyParameterPool(unsigned long index)
{
    reclaimRetired();
    const HfDevelopmentParameters* stored = GetParameterPool(index);
    const XpSharedPtr<HfDocument> document = GetDocument();
    if (stored == nullptr || !document)
    {
        return;
    }
    const std::unique_ptr<HfDevelopmentParameters> clone = cloneOfDocument(*document);
    if (!clone)
    {
        return;
    }
    // The stored set is applied to a clone of the document's parameters rather than taking its
    // place, and goes out as one finished command. The pool entry itself is not changed.
    clone->SetParametersOnly(*stored);
    execute(document, hfCommandIdWholeSettings, *clone, true);
}

// Versions -------------------------------------------------------------------------------------------

namespace
{

// The four version methods differ only in their command class, so the test for a document is kept
// in one place. The version ID is handed to the command as it is, without a check here.
template <class Command>
void executeVersionCommand(const XpSharedPtr<HfDocument>& document, unsigned long versionID)
{
    if (document)
    {
        HfExecuteCommand(XpSharedPtr<HfCommand>(new Command(document, versionID)));
    }
}

} // namespace

// These methods do not touch the working copy. It catches up when hfNotifyVersionsChanged reaches
// Update.
void HfViewDevelopment::AddVersion(unsigned long sourceVersionID)
{
    reclaimRetired();
    executeVersionCommand<HfCommandVersionAdd>(GetDocument(), sourceVersionID);
}

void HfViewDevelopment::ChangeCurrentVersion(unsigned long versionID)
{
    reclaimRetired();
    executeVersionCommand<HfCommandVersionChangeCurrent>(GetDocument(), versionID);
}

void HfViewDevelopment::DeleteVersion(unsigned long versionID)
{
    reclaimRetired();
    executeVersionCommand<HfCommandVersionDelete>(GetDocument(), versionID);
}

void HfViewDevelopment::EditVersion(unsigned long versionID)
{
    reclaimRetired();
    executeVersionCommand<HfCommandVersionEdit>(GetDocument(), versionID);
}
