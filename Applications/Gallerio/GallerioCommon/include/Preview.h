#pragma once

// What a preview pane shows: one browsed item in one version, named by a PreviewKey. The preview reader
// hands each newly requested preview back to its pane on its own worker thread.

#include <cstdint>
#include <functional>
#include <vector>

#include "HbCTP.h"
#include "HbContents.h"
#include "XpSharedPtr.h"
#include "XpThreadPattern.h"
#include "XpTiffTagStringsFacade.h"

class GaDatabaseAccessor;
class PreviewPane;
class PreviewReader;
class XpPixmapBase;

// The browser's contents database, through the browser core's application; null when there is none.
GaDatabaseAccessor* GaGetDatabaseAccessor();

class PreviewKey
{
public:
    PreviewKey() = default;
    PreviewKey(const HbCTP& path, long versionID) : m_path(path), m_versionID(versionID) {}

    const HbCTP& GetPath() const { return m_path; }
    // -1: the item's current version.
    long GetVersionID() const { return m_versionID; }
    // Empty when there is no database.
    XpStringT<char> GetFilePath() const;
    bool IsEmpty() const { return m_path.GetCount() == 0; }

    friend bool operator==(const PreviewKey& a, const PreviewKey& b)
    {
        return a.m_path.Compare(b.m_path) == 0 && a.m_versionID == b.m_versionID;
    }
    friend bool operator!=(const PreviewKey& a, const PreviewKey& b) { return !(a == b); }

private:
    HbCTP m_path;
    long m_versionID = -1;
};

template <>
struct std::hash<PreviewKey>
{
    std::size_t operator()(const PreviewKey& key) const
    {
        return static_cast<std::uint32_t>(hash_HbCTP(key.GetPath()) +
                                          static_cast<std::uint32_t>(key.GetVersionID()) * 87318833u);
    }
};

class PreviewContents
{
public:
    PreviewContents() = default;
    PreviewContents(const XpSharedPtr<HbContents>& contents, long versionID)
        : m_contents(contents), m_versionID(versionID)
    {
    }

    XpSharedPtr<HbContents> m_contents;
    long m_versionID = -1;
};

class Preview
{
public:
    using InfoList = std::vector<XpTiffTagStringsFacade::TagDataPair>;

    static XpSharedPtr<Preview> CreateInstance(const PreviewKey& key, long ownerPaneID, PreviewReader& reader,
                                               PreviewPane* ownerPane);
    Preview(const Preview&) = delete;
    Preview& operator=(const Preview&) = delete;
    virtual ~Preview() = default;

    const PreviewKey& GetKey() const { return m_key; }
    long GetVersionID() const { return m_key.GetVersionID(); }
    XpStringT<char> GetFilePath() const { return m_key.GetFilePath(); }
    // Empty once the item is gone from the database.
    XpSharedPtr<HbContents> GetContents() const;
    PreviewContents GetPreviewContents() const { return PreviewContents(GetContents(), GetVersionID()); }
    bool IsValidKey() const;
    long GetOwnerPaneID() const { return m_ownerPaneID; }
    PreviewPane* GetOwnerPane() const { return m_ownerPane; }
    InfoList& GetInfoInformation() { return m_info; }
    // Empty without a loader or a preview of the file.
    XpSharedPtr<XpPixmapBase> GetValidPixmapForThumbnail() const;

    // The reader's queued call: hands the preview to its pane on the main thread, where a pane that
    // is gone by then is passed over. Both arguments are ignored.
    void Execute(XpSharedPtr<XpSignal> cancel, long argument);

private:
    Preview(const PreviewKey& key, long ownerPaneID, PreviewReader& reader, PreviewPane* ownerPane);

    PreviewPane* m_ownerPane;
    // Taken on main when the preview is made: the reader's thread never holds the pane.
    XpWeakPtr<PreviewPane> m_ownerPaneRef;
    XpWeakPtr<Preview> m_self;
    PreviewKey m_key;
    long m_ownerPaneID;
    InfoList m_info;
    PreviewReader& m_reader;
};

// The one worker thread, "CommandQueue_PreLoadImage", on which requested previews reach their panes in
// the order they were asked for.
class PreviewReader : public XpThreadPattern_CommandQueue<Preview, long>
{
public:
    PreviewReader();
    ~PreviewReader() override;

    // The key with a negative version replaced by the item's current one, when the item exists.
    PreviewKey modifyKey(const PreviewKey& key) const;
    XpSharedPtr<Preview> getPreview(const PreviewKey& key, long ownerPaneID, PreviewPane* ownerPane);
    void requestOpenImage(const XpSharedPtr<Preview>& preview);
};

// Whether another key names the same file as the held one, letters compared without regard to case.
class CompareKeyPath
{
public:
    explicit CompareKeyPath(const PreviewKey& key) : m_key(key) {}
    bool operator()(const PreviewKey& other) const;

private:
    PreviewKey m_key;
};
