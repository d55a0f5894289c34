/*
 * Keeps the variants of one raw file's develop settings, each with an adjuster, curves, shading,
 * dates and a screennail developed on demand. The manager owns its versions and finds them by
 * position or by id; the current one is remembered by id, so deleting another version does not
 * change the choice. New versions are filled completely before they join the list, so a failed
 * addition leaves the list as it was. Status results are 0 for success and small positive codes
 * for failure. The read-only manager at the end guards its list with a lock, which the editable
 * one does not.
 */
#include "PictureVersion.h"

#include "PicVersionContext.h"
#include "XpImageIoJpeg.h"
#include "XpTiffTagManager.h"

#include <new>

namespace tavu_ostrel_utility
{

namespace
{

// Puts a slot in a defined state with no points and with channel and form at -1. A caller that
// wants a usable straight curve has to set channel and form again afterwards, as SetToneCurves
// does.
void ResetRecordCurve(the_curve::ToneCurve& curve)
{
    curve = the_curve::ToneCurve{};
    curve.channel = -1;
    curve.form = -1;
    curve.numPoints = 0;
    curve.last[0] = 511;
    curve.last[1] = 511;
}

XpStringT<char> TiffDate(XpDateTime const& time)
{
    return XpTiffTagManager::MakeDateStringForTiff(time);
}

// Null passes through as null, so copying a version without a picture needs no special case. The
// clone belongs to the caller.
XpPixmapCache* ClonePixmap(XpPixmapCache const* pixmap)
{
    return pixmap != nullptr ? static_cast<XpPixmapCache*>(pixmap->Clone()) : nullptr;
}

} // namespace

// ---- PictureVersion --------------------------------------------------------------------------------

PictureVersion::PictureVersion(uint32_t id, KXF& context, XpPixmapCache* screennail)
    : m_id(id), m_context(context), m_screennail(screennail)
{
    // develop hands these records on even if SetToneCurves never ran, so they must not start out
    // undefined.
    for (the_curve::ToneCurve& curve : m_recordCurves)
        ResetRecordCurve(curve);
}

PictureVersion::~PictureVersion()
{
    delete m_screennail;
}

void PictureVersion::SetAdjuster(tavu_morvane::Adjuster const& adjuster)
{
    m_adjuster = adjuster;
}

XpToneCurve PictureVersion::GetXpToneCurve(xpToneCurveType type) const
{
    // The mask keeps the index within the four curves: a type of 5 would read curve 1.
    return m_toneCurves[unsigned(type) & 3];
}

the_curve::ToneCurve* PictureVersion::GetOstrelToneCurve(the_curve::curve_channel channel)
{
    // Points into the version itself: edits made through it reach the next develop, but not a
    // screennail already cached.
    return &m_recordCurves[unsigned(channel) & 3];
}

// Stores the editable curves and derives the record curves from them, so that both describe the
// same settings. Null changes neither set.
void PictureVersion::SetToneCurves(XpToneCurve const* curves)
{
    if (curves == nullptr)
        return;
    for (int i = 0; i < 4; ++i)
        m_toneCurves[i] = curves[i];
    // Record slot 0 Y, 1 R, 2 G, 3 B from the editable R, G, B, Y.
    static constexpr xpToneCurveType kSource[4] = {xpToneCurveY, xpToneCurveR, xpToneCurveG, xpToneCurveB};
    for (int slot = 0; slot < 4; ++slot)
    {
        if (!m_toneCurves[kSource[slot]].AssignToKxfToneCurve(&m_recordCurves[slot], slot))
        {
            // More points than a record holds: the slot stays straight rather than cut.
            ResetRecordCurve(m_recordCurves[slot]);
            // The reset left channel and form at -1, so both are filled in again to tie the
            // straight curve to this slot.
            m_recordCurves[slot].channel = slot;
            m_recordCurves[slot].form = 2;
        }
    }
}

void PictureVersion::SetPeripheralIllumination(XpShadingCorrection const& shading)
{
    m_shading = shading;
}

// Takes ownership of the picture and frees the previous one. Null just empties the cache, and the
// next getter develops anew.
void PictureVersion::setScreenNail(XpPixmapCache* screennail)
{
    // Without this test, handing back the cached picture would delete it and leave the member
    // dangling.
    if (screennail == m_screennail)
        return;
    delete m_screennail;
    m_screennail = screennail;
}

XpPixmapCache* PictureVersion::develop(bool fast)
{
    return DevelopVersionScreenNail(m_context, m_adjuster, m_recordCurves, m_shading, fast);
}

XpPixmapCache* PictureVersion::GetScreenNail()
{
    // Any cached picture is returned as it is, including one that GetFastestThumbnail developed in
    // fast mode. The version keeps ownership. A failed develop leaves null, so the next call tries
    // again.
    if (m_screennail == nullptr)
        m_screennail = develop(false);
    return m_screennail;
}

XpPixmapCache* PictureVersion::GetFastestThumbnail()
{
    if (m_screennail == nullptr)
        m_screennail = develop(true);
    return m_screennail;
}

XpPixmapCache* PictureVersion::GetLargeScreenNail()
{
    // Both sides must be strictly larger: a 640 x 480 picture is developed again, and so is one of
    // 720 x 480.
    if (m_screennail != nullptr && m_screennail->Width() > 640 && m_screennail->Height() > 480)
        return m_screennail;
    // Frees the small picture first, so pointers obtained earlier from the getters end here. If
    // develop then fails, the version has no picture and null is returned.
    setScreenNail(nullptr);
    m_screennail = develop(false);
    return m_screennail;
}

// ---- PicVersionMgr ---------------------------------------------------------------------------------

PicVersionMgr::PicVersionMgr(KXF& context, XpStringT<char> const& path)
    : m_currentId(0), m_context(context), m_path(path), m_historyCreated(false)
{
}

PicVersionMgr::~PicVersionMgr()
{
    for (PictureVersion* version : m_versions)
        delete version;
}

long PicVersionMgr::InitializePicVersionMgr(PicVersionMgr const* source, unsigned int currentId)
{
    if (source != nullptr)
        return InitializePicVersionMgrBySrcMgr(source, currentId);
    return initializeFromFile();
}

// Appends a copy of each source version under a fresh id: in an empty manager, source ids 0, 3 and
// 5 become 0, 1 and 2. The first failure stops the loop and leaves the copies made so far in the
// list.
long PicVersionMgr::InitializePicVersionMgrBySrcMgr(PicVersionMgr const* source, unsigned int currentId)
{
    if (source == nullptr)
        return 1;
    for (PictureVersion const* from : source->m_versions)
    {
        if (long result =
                addNewVersionImpl(from->m_adjuster, from->m_recordCurves, nullptr, from->m_shading, false))
            return result;
        PictureVersion* copy = m_versions.back();
        // Cloned because each version deletes its own picture. Reading the member instead of
        // calling GetScreenNail avoids developing pictures the source never needed.
        if (from->m_screennail != nullptr)
            copy->setScreenNail(ClonePixmap(from->m_screennail));
        // Replaces the current time that addNewVersionImpl stamped on the copy.
        copy->m_dateTimeOriginal = from->m_dateTimeOriginal;
        copy->m_dateTimeModified = from->m_dateTimeModified;
        m_currentId = currentId;
    }
    return 0;
}

PictureVersion* PicVersionMgr::GetVersionByIndex(unsigned int index)
{
    return index < m_versions.size() ? m_versions[index] : nullptr;
}

// An index is only a position and shifts when an earlier version is deleted, while an id stays
// with its version. Returns -1 when no version has the id.
long PicVersionMgr::GetIndexByID(unsigned long id) const
{
    for (size_t i = 0; i < m_versions.size(); ++i)
        if (m_versions[i]->GetID() == id)
            return long(i);
    return -1;
}

PictureVersion* PicVersionMgr::GetVersionByID(unsigned long id)
{
    const long index = GetIndexByID(id);
    return index >= 0 ? m_versions[size_t(index)] : nullptr;
}

PictureVersion* PicVersionMgr::GetCurrentVersion()
{
    // Null when no version carries the current id, as in a manager that is still empty.
    return GetVersionByID(m_currentId);
}

long PicVersionMgr::SetCurrentVersionByIndex(unsigned int index)
{
    if (index >= m_versions.size())
        return 2;
    m_currentId = m_versions[index]->GetID();
    return 0;
}

long PicVersionMgr::SetCurrentVersionByID(unsigned long id)
{
    // Checked before assigning, so an unknown id leaves the current version unchanged.
    if (GetIndexByID(id) < 0)
        return 2;
    m_currentId = uint32_t(id);
    return 0;
}

// One above the largest id in use: 0, 2 and 5 give 6, so gaps are not filled. The id of a deleted
// version returns if it was the largest: after deleting 2 from 0, 1, 2, the next is 2 again.
uint32_t PicVersionMgr::newId() const
{
    if (m_versions.empty())
        return 0;
    uint32_t largest = 0;
    for (PictureVersion const* version : m_versions)
        if (version->GetID() > largest)
            largest = version->GetID();
    return largest + 1;
}

// Owns the version from the call on, whatever the outcome: if the list cannot grow, the version is
// deleted and the list stays unchanged. Callers must not touch the pointer after a failure.
long PicVersionMgr::adopt(PictureVersion* version)
{
    try
    {
        m_versions.push_back(version);
    }
    catch (std::bad_alloc const&)
    {
        delete version;
        return 4;
    }
    return 0;
}

// Copies both curve sets as given, without converting one into the other; a null set keeps the
// constructor's state.
long PicVersionMgr::addNewVersionImpl(tavu_morvane::Adjuster const& adjuster,
                                      the_curve::ToneCurve const* recordCurves, XpToneCurve const* toneCurves,
                                      XpShadingCorrection const& shading, bool develop)
{
    auto* version = new (std::nothrow) PictureVersion(newId(), m_context, nullptr);
    if (version == nullptr)
        return 4;
    version->m_dateTimeOriginal = XpTiffTagManager::MakeCurrentDateStringForTiff();
    version->m_adjuster = adjuster;
    if (recordCurves != nullptr)
        for (int i = 0; i < 4; ++i)
            version->m_recordCurves[i] = recordCurves[i];
    if (toneCurves != nullptr)
        for (int i = 0; i < 4; ++i)
            version->m_toneCurves[i] = toneCurves[i];
    version->m_shading = shading;
    // Developing before adopt means a failure only has to delete the version, with nothing to
    // remove from the list.
    if (develop && version->GetScreenNail() == nullptr)
    {
        delete version;
        return 4;
    }
    return adopt(version);
}

long PicVersionMgr::AddNewVersion(tavu_morvane::Adjuster const& adjuster, XpToneCurve const* curves,
                                  XpShadingCorrection const& shading, XpDateTime const& original,
                                  XpDateTime const& modified)
{
    auto* version = new (std::nothrow) PictureVersion(newId(), m_context, nullptr);
    if (version == nullptr)
        return 4;
    version->m_adjuster = adjuster;
    // Unlike addNewVersionImpl, this derives the record curves from the editable ones.
    version->SetToneCurves(curves);
    version->m_shading = shading;
    version->m_dateTimeOriginal = TiffDate(original);
    version->m_dateTimeModified = TiffDate(modified);
    return adopt(version);
}

long PicVersionMgr::AddNewVersionWithScreenNail(tavu_morvane::Adjuster const& adjuster,
                                                XpToneCurve const* curves, XpShadingCorrection const& shading,
                                                XpDateTime const& original, XpDateTime const& modified,
                                                XpPixmapCache* screennail)
{
    const long result = AddNewVersion(adjuster, curves, shading, original, modified);
    // A successful AddNewVersion appends, so the new version is the last. The screennail changes
    // owner only here; after a failure it still belongs to the caller.
    if (result == 0)
        m_versions.back()->setScreenNail(screennail);
    return result;
}

// Overwrites the current version in place, keeping its id. The cached screennail stays too, until
// DirtyScreennail or a setter drops it.
long PicVersionMgr::SetVersionParameters(tavu_morvane::Adjuster const& adjuster, XpToneCurve const* curves,
                                         XpShadingCorrection const& shading, XpDateTime const& original,
                                         XpDateTime const& modified)
{
    PictureVersion* version = GetCurrentVersion();
    if (version == nullptr)
        return 2;
    version->m_adjuster = adjuster;
    version->SetToneCurves(curves);
    version->m_shading = shading;
    version->m_dateTimeOriginal = TiffDate(original);
    version->m_dateTimeModified = TiffDate(modified);
    return 0;
}

// The source may belong to this same manager: the list holds pointers, so its growth does not move
// the version being referenced. The copy's original date is the time of copying, while its
// modified date comes from the source.
long PicVersionMgr::copyVersion(PictureVersion& source, bool withScreenNail)
{
    if (long result = addNewVersionImpl(source.m_adjuster, source.m_recordCurves, source.m_toneCurves,
                                        source.m_shading, false))
        return result;
    PictureVersion* copy = m_versions.back();
    copy->m_dateTimeModified = source.m_dateTimeModified;
    if (!withScreenNail)
        return 0;
    // May develop the picture and cache it in the source, which is why the source is not const. If
    // there is none, the copy still succeeds without one.
    XpPixmapCache const* screennail = source.GetScreenNail();
    if (screennail == nullptr)
        return 0;
    XpPixmapCache* clone = ClonePixmap(screennail);
    if (clone == nullptr)
    {
        // Undoes the addition: the copy is the last entry, and it leaves the list before it is
        // deleted.
        m_versions.pop_back();
        delete copy;
        return 4;
    }
    copy->setScreenNail(clone);
    return 0;
}

long PicVersionMgr::CopyVersionByIndex(unsigned int index, bool withScreenNail)
{
    if (index >= m_versions.size())
        return 2;
    return copyVersion(*m_versions[index], withScreenNail);
}

long PicVersionMgr::CopyVersionByID(unsigned long id)
{
    const long index = GetIndexByID(id);
    if (index < 0)
        return 2;
    return CopyVersionByIndex(unsigned(index), true);
}

long PicVersionMgr::CopyMgrVersionByIndex(PicVersionMgr& source, unsigned int index)
{
    PictureVersion* from = source.GetVersionByIndex(index);
    if (from == nullptr)
        return 2;
    return copyVersion(*from, true);
}

long PicVersionMgr::DeleteVersionByIndex(unsigned int index)
{
    if (index >= m_versions.size())
        return 2;
    // The first version and the current one are refused, so the current id cannot lose its version
    // through a deletion.
    if (index == 0 || m_versions[index]->GetID() == m_currentId)
        return 3;
    delete m_versions[index];
    m_versions.erase(m_versions.begin() + index);
    return 0;
}

long PicVersionMgr::DeleteVersionByID(unsigned long id)
{
    const long index = GetIndexByID(id);
    if (index < 0)
        return 2;
    return DeleteVersionByIndex(unsigned(index));
}

// Drops the cached picture so that the next getter develops from the present settings. An index
// out of range is ignored.
void PicVersionMgr::DirtyScreennail(unsigned int index)
{
    if (index < m_versions.size())
        m_versions[index]->setScreenNail(nullptr);
}

// ---- ReadOnlyPicVersionMgr -------------------------------------------------------------------------

ReadOnlyPictureVersion::~ReadOnlyPictureVersion()
{
    delete m_screennail;
}

ReadOnlyPicVersionMgr::~ReadOnlyPicVersionMgr()
{
    m_lock.Lock();
    for (ReadOnlyPictureVersion* version : m_versions)
        delete version;
    m_versions.clear();
    m_lock.Unlock();
}

unsigned int ReadOnlyPicVersionMgr::GetNumPicVersion() const
{
    m_lock.Lock();
    const auto count = static_cast<unsigned int>(m_versions.size());
    m_lock.Unlock();
    return count;
}

// The lock covers the lookup only; the returned version still belongs to the manager.
ReadOnlyPictureVersion* ReadOnlyPicVersionMgr::GetVersionByIndex(unsigned int index)
{
    m_lock.Lock();
    ReadOnlyPictureVersion* version = index < m_versions.size() ? m_versions[index] : nullptr;
    m_lock.Unlock();
    return version;
}

XpPixmapCache* ReadOnlyPicVersionMgr::GetClonedScreennail(unsigned int index)
{
    m_lock.Lock();
    // Cloning inside the lock keeps a concurrent rotation from replacing the picture halfway
    // through the copy. The clone belongs to the caller.
    XpPixmapCache* clone = index < m_versions.size() ? ClonePixmap(m_versions[index]->m_screennail) : nullptr;
    m_lock.Unlock();
    return clone;
}

void ReadOnlyPicVersionMgr::RotateReadOnlyPicVersionMgr(xpRotateDirection direction)
{
    // Indexed by the low two bits of the direction: 1 gives 8, and 5 would as well.
    static constexpr unsigned short kOrientation[4] = {1, 8, 3, 6};
    const unsigned short orientation = kOrientation[unsigned(direction) & 3];
    // Orientation 1 means no turn, so directions such as 0 return before the lock is taken.
    if (orientation == 1)
        return;
    XpImageIoJpeg io;
    m_lock.Lock();
    for (ReadOnlyPictureVersion* version : m_versions)
        if (version->m_screennail != nullptr)
            version->m_screennail = io.rotateXpPixmapCache(version->m_screennail, orientation);
    m_lock.Unlock();
}

} // namespace tavu_ostrel_utility
