#pragma once

#include <vector>

#include "HfView.h"
#include "XpSharedPtr.h"
#include "XpString.h"
#include "XpSyncObject.h"
#include "XpTiffTagStringsFacade.h"

class HfDocument;
class XpTiffTagIFD;
class XpTiffTagManager;

// What the image information view needs of the browser's image loader: its cache of per-file
// properties, each of which reads and keeps the file's tag tree.
class IHfImagePropertyCache
{
public:
    virtual ~IHfImagePropertyCache() = default;
    // False when the loader keeps no property for the file. Otherwise true, with tags the file's tag
    // tree (empty when it cannot be read).
    virtual bool GetTiffTagManager(const XpStringT<char>& path, XpSharedPtr<XpTiffTagManager>& tags) = 0;
};

// The rows (label, value) of an image-information panel. The class-level GetDataSet builds them for
// a file or an open document; the panel keeps the current rows here and reads them back.
//
// The converter makes it as XfWhole<HfViewInformation>: it then follows the live document and rebuilds
// its rows on the dispatch thread whenever that document loads or shows new pixmaps. The browser's
// panel fills the rows itself and its Update does nothing.
class HfViewInformation : public HfView
{
public:
    using TagDataPair = XpTiffTagStringsFacade::TagDataPair;

    // Public: the browser's panel keeps one as a plain plug, without observing.
    HfViewInformation();
    ~HfViewInformation() override;

    void Update(XpSharedPtr<HfNotification> notification) override;

    // The loader's cache that GetDataSet(path) reads, not owned; null (the default) gives no rows for
    // any path. Set once by the program, before the first lookup.
    static void SetImagePropertyCache(IHfImagePropertyCache* cache);

    // Empty for an unsupported file type, a file the loader keeps no property for, or an empty or
    // invalid document.
    static std::vector<TagDataPair> GetDataSet(const XpStringT<char>& path);
    static std::vector<TagDataPair> GetDataSet(XpSharedPtr<HfDocument> document);

    // Replaces the rows by a copy, then asks the user interface to redraw (also for no rows).
    void SetDataSet(const std::vector<TagDataPair>& rows);
    // A copy of the rows: the panel may read them on another thread than the one that sets them.
    std::vector<TagDataPair> GetTagData() const;

    void clearTagData();
    void updateTagData() {}
    // One row per tag of the IFD that has a text under "prefix/<tag>": the text as label; as value the
    // group's text for the first value when the group has an "Other" entry, else the values.
    void appendTagData(std::vector<TagDataPair>& rows, XpTiffTagIFD* ifd, const XpStringT<char>& prefix);

private:
    // The rows are built aside and swapped in: the panel reads them on the main thread meanwhile.
    void rebuild();

    std::vector<TagDataPair> m_tagData;
    mutable XpCriticalSection m_lock;
};
