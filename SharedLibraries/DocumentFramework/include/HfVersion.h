#pragma once

#include <cstdint>
#include <map>

#include "HfDevelopmentParameters.h"
#include "XpDateTime.h"
#include "XpPixmap.h"
#include "XpSharedPtr.h"

class HfDocument;

namespace tavu_ostrel_utility
{
class PictureVersion;
}

// One development version of a raw document: its settings, a thumbnail of at most 48 x 36 pixels and
// two dates. Held through XpSharedPtr; records are shared between manager copies.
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
    // Replaces the thumbnail by a copy of source fitted into 48 x 36; a source without pixels, or one
    // that fits to nothing, leaves the thumbnail as it was.
    void SetPixmap(const XpPixmapCache& source);
    const XpDateTime& GetDateOriginal() const { return m_dateOriginal; }
    const XpDateTime& GetDateTime() const { return m_dateTime; }
    void SetDateTime(const XpDateTime& dateTime) { m_dateTime = dateTime; }

    // A new record the caller owns: same identifier, parameters, modification date and thumbnail object;
    // created now.
    HfVersionData* clone() const;
    // Fills the record from a raw file's picture version; with withThumbnail the version's screennail
    // (developed on first use) becomes the thumbnail.
    void attachVersion(tavu_ostrel_utility::PictureVersion* version, bool withThumbnail);

private:
    friend class HfVersionManager;

    uint32_t m_versionID;
    HfDevelopmentParameters m_developmentParameters;
    XpSharedPtr<XpPixmapCache> m_pixmap;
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

    void SetDocument(HfDocument* document) { m_document = document; }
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
    // become the file's current version (0 without picture versions).
    void UpdateVersionData(bool withThumbnails);
    // The largest identifier + 1, 0 when empty.
    unsigned long foundLastVersionID() const;

private:
    HfDocument* m_document;
    std::map<uint32_t, XpSharedPtr<HfVersionData>> m_versions;
    uint32_t m_currentVersionID;
    uint32_t m_editingVersionID;
};
