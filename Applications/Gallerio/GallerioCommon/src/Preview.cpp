/*
 * Ties a key, a path with a version, to its database item and its image, and runs preview requests
 * through a command queue. PreviewReader creates previews and queues them; the queue runs Execute,
 * which posts the result to the main thread, where the owning pane receives it. A preview keeps
 * only weak references to itself and its pane, so a request that finishes late does not keep
 * either alive. Database lookups go through GaGetDatabaseAccessor and yield an empty result while
 * there is no database.
 */
#include "Preview.h"

#include "GaDatabaseAccessor.h"
#include "HbApplication.h"
#include "HbCore.h"
#include "PreviewPane.h"
#include "WorkspaceManager.h"
#include "XpImageLoader.h"
#include "XpMultiResolutionPixmap.h"
#include "plat/MainThreadQueue.h"

// Null when the application or its core does not exist, or when the core's accessor is of another
// type; callers have to check.
GaDatabaseAccessor* GaGetDatabaseAccessor()
{
    HbApplication* application = HbGetApplication();
    HbCore* core = application != nullptr ? application->GetBrowserCore() : nullptr;
    return core != nullptr ? dynamic_cast<GaDatabaseAccessor*>(core->GetGlobalDatabaseAccessor()) : nullptr;
}

XpStringT<char> PreviewKey::GetFilePath() const
{
    GaDatabaseAccessor* database = GaGetDatabaseAccessor();
    return database != nullptr ? database->FilePathFromCTP(m_path) : XpStringT<char>();
}

XpSharedPtr<Preview> Preview::CreateInstance(const PreviewKey& key, long ownerPaneID, PreviewReader& reader,
                                             PreviewPane* ownerPane)
{
    XpSharedPtr<Preview> preview(new Preview(key, ownerPaneID, reader, ownerPane));
    // Execute needs a reference to its own object for the posted lambda, and it can be set only
    // once the shared pointer exists. Previews should therefore be created here and not with the
    // constructor.
    preview->m_self = preview;
    return preview;
}

Preview::Preview(const PreviewKey& key, long ownerPaneID, PreviewReader& reader, PreviewPane* ownerPane)
    : m_ownerPane(ownerPane), m_ownerPaneRef(GfObject::getSharedPtr(ownerPane)), m_key(key),
      m_ownerPaneID(ownerPaneID), m_reader(reader)
{
}

XpSharedPtr<HbContents> Preview::GetContents() const
{
    GaDatabaseAccessor* database = GaGetDatabaseAccessor();
    return database != nullptr ? database->ContentsGet(m_key.GetPath()) : XpSharedPtr<HbContents>();
}

bool Preview::IsValidKey() const
{
    GaDatabaseAccessor* database = GaGetDatabaseAccessor();
    return database != nullptr && database->IsFilePathCTP(m_key.GetPath());
}

XpSharedPtr<XpPixmapBase> Preview::GetValidPixmapForThumbnail() const
{
    // The local copy keeps the loader alive for the length of the call, even if the global one is
    // replaced.
    XpSharedPtr<XpImageLoader> loader = st_pImageLoader;
    if (!loader)
        return XpSharedPtr<XpPixmapBase>();
    XpSharedPtr<XpMultiResolutionPixmap> pixmap;
    try
    {
        pixmap = loader->GetInstance(GetFilePath(), GetVersionID());
    }
    catch (long)
    {
        // A file the loader cannot make a preview of has no thumbnail to offer.
    }
    return pixmap ? pixmap->GetThumbnailPixmap() : XpSharedPtr<XpPixmapBase>();
}

void Preview::Execute(XpSharedPtr<XpSignal>, long)
{
    // A preview without a pane only passes through the queue.
    if (m_ownerPane == nullptr)
        return;
    // Nothing here holds the workspace manager or the pane: their last reference must never drop on
    // this thread, whose owner the manager is.
    plat::MainThreadQueue::Instance().Post(
        [pane = m_ownerPaneRef, self = m_self]
        {
            // Everything is looked up again on the main thread, since the workspace, the pane or
            // the preview may have gone while the lambda was waiting.
            const XpSharedPtr<WorkspaceManager> manager = WorkspaceManager::GetInstance();
            if (!manager || !manager->getPreviewViewManager())
                return; // shut down, or no panes made yet
            const XpSharedPtr<PreviewPane> owner = pane.lock();
            const XpSharedPtr<Preview> preview = self.lock();
            if (owner && preview)
                owner->PreLoadImageComplete(preview);
        });
}

PreviewReader::PreviewReader()
{
    Initialize("CommandQueue_PreLoadImage", nullptr);
}

PreviewReader::~PreviewReader()
{
    Finalize();
}

// A negative version means the current one. A key with version -1 whose item is at version 3 comes
// back with 3, while a version of 0 or more is kept. With no item found the key is returned
// unchanged, still negative.
PreviewKey PreviewReader::modifyKey(const PreviewKey& key) const
{
    if (key.GetVersionID() >= 0)
        return key;
    GaDatabaseAccessor* database = GaGetDatabaseAccessor();
    XpSharedPtr<HbContents> item =
        database != nullptr ? database->ContentsGet(key.GetPath()) : XpSharedPtr<HbContents>();
    if (!item)
        return key;
    return PreviewKey(key.GetPath(), static_cast<long>(item->GetVersionCurrent()));
}

XpSharedPtr<Preview> PreviewReader::getPreview(const PreviewKey& key, long ownerPaneID,
                                               PreviewPane* ownerPane)
{
    return Preview::CreateInstance(modifyKey(key), ownerPaneID, *this, ownerPane);
}

// Returns at once; Execute runs later, from the queue.
void PreviewReader::requestOpenImage(const XpSharedPtr<Preview>& preview)
{
    Add(preview, &Preview::Execute, 0, false);
}

bool CompareKeyPath::operator()(const PreviewKey& other) const
{
    // Compares the resolved file paths without regard to case and ignores the version, so two
    // versions of one file match.
    return m_key.GetFilePath().CompareNoCase(other.GetFilePath()) == 0;
}
