#pragma once

#include <cstdint>
#include <map>

#include "HfDevelopmentParameters.h"
#include "XpDateTime.h"
#include "XpPixmap.h"
#include "XpSharedPtr.h"

class HfDocSummary;

namespace tavu_ostrel_utility
{
class PictureVersion;
}

// One development version of a raw document: its settings, a small thumbnail and two dates. Held
// through XpSharedPtr; records are shared between manager copies. The browser fits the thumbnail into
// 48 x 36 and takes it from the version's screennail on request; the converter fits it into 48 x 32,
// always takes it from the version's quick development, keeps that development whole beside it and
// lists the raw file's colour modes in the settings.
class HfVersionData
{
public:
    HfVersionData();
    ~HfVersionData();
    HfVersionData(const HfVersionData&) = delete;
    HfVersionData& operator=(const HfVersionData&) = delete;

    unsigned long GetVersionID() const { return m_versionID; }
    const HfDevelopmentParameters& GetDevelopmentParameters() const { return m_developmentParameters; }
    HfDevelopmentParameters& GetDevelopmentParameters() { return m_developmentParameters; }
    void SetDevelopmentParameters(const HfDevelopmentParameters& parameters);
    XpSharedPtr<XpPixmapCache> GetPixmap() const { return m_pixmap; }
    // Replaces the thumbnail by a copy of source fitted into the program's box; a source without
    // pixels, or one that fits to nothing, leaves the thumbnail as it was.
    void SetPixmap(const XpPixmapCache& source);
    // The converter's: the version's quick development as the raw layer gave it; empty in the browser, and
    // while the settings differ from those it was made with.
    XpSharedPtr<XpPixmapCache> GetFullThumbnail() const
    {
        return m_fullThumbnailFits ? m_fullThumbnail : XpSharedPtr<XpPixmapCache>();
    }
    const XpDateTime& GetDateOriginal() const { return m_dateOriginal; }
    const XpDateTime& GetDateTime() const { return m_dateTime; }
    void SetDateTime(const XpDateTime& dateTime) { m_dateTime = dateTime; }

    // A new record the caller owns: same identifier, parameters, modification date and thumbnail objects;
    // created now.
    HfVersionData* clone() const;
    // The browser's: fills the record from a raw file's picture version; with withThumbnail the
    // version's screennail (developed on first use) becomes the thumbnail.
    void attachVersion(tavu_ostrel_utility::PictureVersion* version, bool withThumbnail);
    // The converter's: the same with the four carried dynamic-range values (mode, shadow, highlight,
    // shadow detail) given to the settings, the version's quick development as both thumbnails, and
    // every colour mode of the raw file added to the settings in sRGB.
    void attachVersion(tavu_ostrel_utility::PictureVersion* version, int treMode, int treShadow, int treHilite,
                       int treShadowDetail);

private:
    friend class HfVersionManager;

    void attachSettings(tavu_ostrel_utility::PictureVersion& version, int treMode, int treShadow, int treHilite,
                        int treShadowDetail);
    void attachDates(tavu_ostrel_utility::PictureVersion& version);

    uint32_t m_versionID;
    HfDevelopmentParameters m_developmentParameters;
    XpSharedPtr<XpPixmapCache> m_pixmap;
    XpSharedPtr<XpPixmapCache> m_fullThumbnail;
    // The settings the whole thumbnail was made with, and whether the current ones are the same.
    HfDevelopmentParameters m_fullThumbnailParameters;
    bool m_fullThumbnailFits = true;
    XpDateTime m_dateTime;
    XpDateTime m_dateOriginal;
};

// The versions of one document by ascending identifier, with the current and the editing identifier.
// An index is a position in identifier order and shifts when a smaller identifier comes or goes. No lock:
// callers hold the document's read lock to look and its write lock to change. A copy shares the records.
class HfVersionManager
{
public:
    static constexpr unsigned long kNoVersionID = 0xFFFFFFFF;

    HfVersionManager();
    HfVersionManager(const HfVersionManager& other);
    HfVersionManager& operator=(const HfVersionManager& other);
    ~HfVersionManager();

    // The summary of the tab, whose type and raw-file context the manager reads.
    void SetOwner(HfDocSummary* owner) { m_owner = owner; }
    // Only raw documents hold versions.
    bool CanVersioning() const;

    unsigned long GetCurrentVersionID() const { return m_currentVersionID; }
    void SetCurrentVersionID(unsigned long id) { m_currentVersionID = static_cast<uint32_t>(id); }
    unsigned long GetEditingVersionID() const { return m_editingVersionID; }
    void SetEditingVersionID(unsigned long id) { m_editingVersionID = static_cast<uint32_t>(id); }
    unsigned long GetAsShotVersionID() const { return 0; }

    unsigned long GetVersionCount() const { return m_versions.size(); }
    XpSharedPtr<HfVersionData> GetVersionByIndex(unsigned long index) const;
    XpSharedPtr<HfVersionData> GetVersionByID(unsigned long id) const;
    // -1 when absent.
    long IDtoIndex(unsigned long id) const;
    // kNoVersionID when absent.
    unsigned long IndexToID(unsigned long index) const;

    // Stores a clone of record, under a new identifier with newID, else under the record's own
    // (replacing an entry of that identifier); returns the identifier used.
    unsigned long AddVersion(const HfVersionData& record, bool newID);
    void DeleteVersionByID(unsigned long id);
    // Rebuilds the map from the document's opened raw-file context; current and editing identifier
    // become the file's current version (0 without picture versions). The converter ignores the flag:
    // it always makes thumbnails, and gives every version the dynamic-range values of the version at
    // index 0 (0, 0, 50, 50 without one).
    void UpdateVersionData(bool withThumbnails = false);
    // The largest identifier + 1, 0 when empty.
    unsigned long foundLastVersionID() const;

private:
    HfDocSummary* m_owner;
    std::map<uint32_t, XpSharedPtr<HfVersionData>> m_versions;
    uint32_t m_currentVersionID;
    uint32_t m_editingVersionID;
};
