/*
 * Keeps the development versions of a picture: each record holds settings, dates and thumbnails,
 * and a manager maps version identifiers to records. UpdateVersionData rebuilds the map from the
 * owner document's KXF context, filling a record per picture version through one of the two
 * attachVersion overloads, chosen by program kind. Records enter the map as shared pointers, while
 * AddVersion stores a clone, so the caller's record stays separate. The whole thumbnail is kept
 * with the settings it was made under, so that a later change of settings can tell whether it
 * still fits.
 */
#include "HfVersion.h"

#include <iterator>

#include "HfDocument.h"
#include "HfProgramKind.h"
#include "KxfContext.h"
#include "PictureVersion.h"
#include "XpGeometry.h"
#include "XpPixmapTools.h"

namespace
{

constexpr long kThumbnailBoxWidth = 48;
constexpr long kBrowserThumbnailBoxHeight = 36;
constexpr long kConverterThumbnailBoxHeight = 32;
constexpr const char* kVersionDateFormat = "%04d:%02d:%02d %02d:%02d:%02d";

// A text that does not parse leaves the date as it was.
void parseVersionDate(const XpStringT<char>& text, XpDateTime& date)
{
    XpDateTime parsed;
    if (parsed.FromString(text, kVersionDateFormat))
        date = parsed;
}

// Whether the two sets develop the same picture: every adjuster value (the grey-point rectangle too),
// the four curves' control points and the shading.
bool sameDevelopment(HfDevelopmentParameters& a, HfDevelopmentParameters& b)
{
    const tavu_morvane::Adjuster* x = a.GetCurrentAdjuster();
    const tavu_morvane::Adjuster* y = b.GetCurrentAdjuster();
    // Two sets that both lack an adjuster count as the same at once, without a look at curves or
    // shading; if just one lacks it, they differ.
    if (x == nullptr || y == nullptr)
        return x == y;
    if (!(*x == *y) || x->userGrayPointX0 != y->userGrayPointX0 || x->userGrayPointY0 != y->userGrayPointY0 ||
        x->userGrayPointX1 != y->userGrayPointX1 || x->userGrayPointY1 != y->userGrayPointY1)
        return false;
    for (xpToneCurveType channel : {xpToneCurveR, xpToneCurveG, xpToneCurveB, xpToneCurveY})
    {
        const XpToneCurve* first = a.GetToneCurve(channel);
        const XpToneCurve* second = b.GetToneCurve(channel);
        // A channel without a curve in both sets is equal and the next channel is checked; a curve
        // on one side alone is a difference.
        if (first == nullptr || second == nullptr)
        {
            if (first != second)
                return false;
            continue;
        }
        const auto& p = first->GetControlPoints();
        const auto& q = second->GetControlPoints();
        // The sizes must match first, because the loop below indexes q by the length of p.
        if (p.size() != q.size())
            return false;
        for (size_t i = 0; i < p.size(); ++i)
            if (p[i].x != q[i].x || p[i].y != q[i].y)
                return false;
    }
    long r1 = 0, s1 = 0, p1 = 0, r2 = 0, s2 = 0, p2 = 0;
    a.GetShadingParam(r1, s1, p1);
    b.GetShadingParam(r2, s2, p2);
    return r1 == r2 && s1 == s2 && p1 == p2;
}

} // namespace

// ---- HfVersionData ----------------------------------------------------------------------------------

HfVersionData::HfVersionData() : m_versionID(0) {}

HfVersionData::~HfVersionData() = default;

void HfVersionData::SetDevelopmentParameters(const HfDevelopmentParameters& parameters)
{
    // Stored before the comparison below, which reads the member and not the argument.
    m_developmentParameters = parameters;
    // The whole thumbnail goes into a saved file as this version's preview: one of other settings would
    // show a picture the file's settings no longer give. Settings put back make it fit again.
    if (m_fullThumbnail)
        m_fullThumbnailFits = sameDevelopment(m_fullThumbnailParameters, m_developmentParameters);
}

// Makes the small list thumbnail by fitting the source into a box 48 wide and 36 high, or 32 high
// in the converter. A source without pixels, an empty fit or a failed allocation or resize leaves
// the present m_pixmap in place.
void HfVersionData::SetPixmap(const XpPixmapCache& source)
{
    if (source.GetPlane(0) == nullptr)
        return;
    long width = 0;
    long height = 0;
    const long boxHeight = HfGetProgramKind() == HfProgramKind::Converter ? kConverterThumbnailBoxHeight
                                                                          : kBrowserThumbnailBoxHeight;
    XpRectTemplate<long>::GetFitRect(source.Width(), source.Height(), kThumbnailBoxWidth, boxHeight, width,
                                     height);
    if (width <= 0 || height <= 0)
        return;
    XpSharedPtr<XpPixmapCache> thumbnail(new XpPixmapCache());
    if (thumbnail->Create(width, height) != 0 || XpPixmapTools::Resize(*thumbnail, source) != 0)
        return;
    // Replaced only once the new pixmap is complete; the old one is not drawn into, so a clone
    // holding it keeps its picture.
    m_pixmap = thumbnail;
}

// Returns a new record that the caller must own; AddVersion puts it straight into a shared
// pointer. Everything is carried over except m_dateOriginal, which becomes the time of cloning.
HfVersionData* HfVersionData::clone() const
{
    HfVersionData* copy = new HfVersionData();
    copy->m_versionID = m_versionID;
    copy->m_developmentParameters = m_developmentParameters;
    copy->m_dateTime = m_dateTime;
    copy->m_pixmap = m_pixmap;
    copy->m_fullThumbnail = m_fullThumbnail;
    copy->m_fullThumbnailParameters = m_fullThumbnailParameters;
    copy->m_fullThumbnailFits = m_fullThumbnailFits;
    copy->m_dateOriginal = XpDateTime::GetNow();
    return copy;
}

// Takes the identifier, adjuster, four tone curves and shading from the picture version. The tre
// values come from the caller and are handed to SetAdjuster beside the adjuster, so the converter
// can give every version the same ones. It writes m_developmentParameters directly, so
// m_fullThumbnailFits is not worked out again here.
void HfVersionData::attachSettings(tavu_ostrel_utility::PictureVersion& version, int treMode, int treShadow,
                                   int treHilite, int treShadowDetail)
{
    m_versionID = version.GetID();
    m_developmentParameters.SetAdjuster(version.GetAdjuster(), treMode, treShadow, treHilite, treShadowDetail);
    for (xpToneCurveType channel : {xpToneCurveR, xpToneCurveG, xpToneCurveB, xpToneCurveY})
        m_developmentParameters.SetToneCurve(channel, version.GetXpToneCurve(channel));
    long radius = 0;
    long strength = 0;
    long peripheral = 0;
    version.GetPeripheralIllumination().GetParam(radius, strength, peripheral);
    m_developmentParameters.SetShadingParam(radius, strength, peripheral);
}

void HfVersionData::attachDates(tavu_ostrel_utility::PictureVersion& version)
{
    parseVersionDate(version.GetDateTimeModified(), m_dateTime);
    parseVersionDate(version.GetDateTimeOriginal(), m_dateOriginal);
}

// Fills a record outside the converter. The thumbnail comes from the version's screennail, if it
// has one, and no whole thumbnail is kept.
void HfVersionData::attachVersion(tavu_ostrel_utility::PictureVersion* version, bool withThumbnail)
{
    // The carried dynamic-range values of a fresh parameter set.
    attachSettings(*version, 0, 0, 50, 50);
    if (withThumbnail)
    {
        if (const XpPixmapCache* screennail = version->GetScreenNail())
            SetPixmap(*screennail);
    }
    attachDates(*version);
}

// Fills a record for the converter: it keeps a whole thumbnail besides the small one and adds the
// context's colour modes. The settings must be attached first, because they are copied below as
// those the thumbnail belongs to.
void HfVersionData::attachVersion(tavu_ostrel_utility::PictureVersion* version, int treMode, int treShadow,
                                  int treHilite, int treShadowDetail)
{
    attachSettings(*version, treMode, treShadow, treHilite, treShadowDetail);
    const XpPixmapCache* quick = version->GetFastestThumbnail();
    if (quick && quick->GetPlane(0) != nullptr)
    {
        // The version keeps its own development; ours must not change with it.
        XpSharedPtr<XpPixmapCache> whole(static_cast<XpPixmapCache*>(quick->Clone()));
        if (whole)
        {
            m_fullThumbnail = whole;
            // The settings just attached are the ones this thumbnail shows, so
            // SetDevelopmentParameters can compare later settings against them.
            m_fullThumbnailParameters = m_developmentParameters;
            m_fullThumbnailFits = true;
            SetPixmap(*quick);
        }
    }
    attachDates(*version);
    const tavu_ostrel_utility::KXF& context = version->GetContext();
    const tavu_morvane::color_mode* modes = context.GetColorModes();
    // The modes are added after the copy into m_fullThumbnailParameters. That does not upset the
    // fit, since sameDevelopment does not compare colour modes.
    for (int i = 0; i < context.NumColorModes(); ++i)
        m_developmentParameters.AddColorMode(static_cast<xpColorMode>(modes[i]), hfColorSpaceSRGB);
}

// ---- HfVersionManager -------------------------------------------------------------------------------

HfVersionManager::HfVersionManager() : m_owner(nullptr), m_currentVersionID(0), m_editingVersionID(0) {}

// Copies the map of shared pointers and the owner pointer, so both managers refer to the same
// records until one replaces or erases an entry.
HfVersionManager::HfVersionManager(const HfVersionManager& other) = default;

HfVersionManager& HfVersionManager::operator=(const HfVersionManager& other) = default;

HfVersionManager::~HfVersionManager() = default;

// Versions are possible only with an owner document of the raw type.
bool HfVersionManager::CanVersioning() const
{
    return m_owner != nullptr && m_owner->GetDocumentType() == hfDocumentTypeRaw;
}

// An index is a position in ascending identifier order, not an identifier: with versions 0, 2 and
// 5, index 1 gives version 2. Past the end the result is an empty pointer. The map is walked from
// its start, so the cost grows with the index.
XpSharedPtr<HfVersionData> HfVersionManager::GetVersionByIndex(unsigned long index) const
{
    if (index >= m_versions.size())
        return XpSharedPtr<HfVersionData>();
    return std::next(m_versions.begin(), static_cast<long>(index))->second;
}

XpSharedPtr<HfVersionData> HfVersionManager::GetVersionByID(unsigned long id) const
{
    const auto found = m_versions.find(static_cast<uint32_t>(id));
    return found == m_versions.end() ? XpSharedPtr<HfVersionData>() : found->second;
}

// The reverse of IndexToID: with versions 0, 2 and 5, identifier 5 gives 2, and 3 gives -1. The
// index holds only until a version is added or deleted.
long HfVersionManager::IDtoIndex(unsigned long id) const
{
    const auto found = m_versions.find(static_cast<uint32_t>(id));
    if (found == m_versions.end())
        return -1;
    return static_cast<long>(std::distance(m_versions.begin(), found));
}

unsigned long HfVersionManager::IndexToID(unsigned long index) const
{
    if (index >= m_versions.size())
        return kNoVersionID;
    return std::next(m_versions.begin(), static_cast<long>(index))->first;
}

// Stores a clone of the record and returns the identifier it went under. With newID it gets the
// next free number at the end; without it the record keeps its own, and a version already stored
// under that number is replaced.
unsigned long HfVersionManager::AddVersion(const HfVersionData& record, bool newID)
{
    XpSharedPtr<HfVersionData> copy(record.clone());
    // The converter lists a version added or put back as changed now.
    if (HfGetProgramKind() == HfProgramKind::Converter)
        copy->m_dateTime = copy->m_dateOriginal;
    if (newID)
        copy->m_versionID = static_cast<uint32_t>(foundLastVersionID());
    m_versions[copy->m_versionID] = copy;
    return copy->m_versionID;
}

// An unknown identifier changes nothing. Deleting a version moves the indexes of those after it
// down by one, while their identifiers stay.
void HfVersionManager::DeleteVersionByID(unsigned long id)
{
    m_versions.erase(static_cast<uint32_t>(id));
}

// Rebuilds all records from the owner's context; records held elsewhere through shared pointers
// live on but are no longer in the map. If no picture version matches the context's current
// identifier, the current version stays 0.
void HfVersionManager::UpdateVersionData(bool withThumbnails)
{
    const bool converter = HfGetProgramKind() == HfProgramKind::Converter;
    m_versions.clear();
    if (m_owner == nullptr)
        return;
    m_currentVersionID = 0;
    tavu_ostrel_utility::KXF* context = m_owner->GetKXFOfDoc();
    tavu_ostrel_utility::PicVersionMgr* pictures = context != nullptr ? context->GetPicVersionMgr() : nullptr;
    if (pictures != nullptr)
    {
        // The converter carries the as-shot version's dynamic-range values into every version.
        int tre[4] = {0, 0, 50, 50};
        for (unsigned int i = 0; i < pictures->GetNumPicVersion(); ++i)
        {
            tavu_ostrel_utility::PictureVersion* picture = pictures->GetVersionByIndex(i);
            if (picture == nullptr)
                continue;
            XpSharedPtr<HfVersionData> record(new HfVersionData());
            if (converter)
            {
                // The first picture version is taken as the one shot. Its values must be read
                // before any record is attached, since that same record already uses them; if the
                // entry is null, the defaults 0, 0, 50, 50 remain.
                if (i == 0)
                {
                    const tavu_morvane::Adjuster asShot = picture->GetAdjuster();
                    tre[0] = asShot.userTREMode;
                    tre[1] = asShot.userTREShadow;
                    tre[2] = asShot.userTREHilite;
                    tre[3] = asShot.userTREShadowDetail;
                }
                record->attachVersion(picture, tre[0], tre[1], tre[2], tre[3]);
            }
            else
            {
                record->attachVersion(picture, withThumbnails);
            }
            // Keyed by the identifier attachSettings stored; of two picture versions with the same
            // one, the later wins.
            m_versions[record->m_versionID] = record;
            if (picture->GetID() == pictures->GetCurrentPicVersionID())
                m_currentVersionID = record->m_versionID;
        }
    }
    // Editing starts again at the current version after each rebuild.
    m_editingVersionID = m_currentVersionID;
}

unsigned long HfVersionManager::foundLastVersionID() const
{
    // Keys ascend, so the largest is the last; it wraps to 0 in 32 bits like the stored identifiers.
    if (m_versions.empty())
        return 0;
    // Versions 0, 1 and 5 give 6: gaps left by deleted versions are not filled.
    return static_cast<uint32_t>(m_versions.rbegin()->first + 1u);
}
