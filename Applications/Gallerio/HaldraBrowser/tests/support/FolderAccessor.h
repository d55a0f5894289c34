#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "HbApplication.h"
#include "HbContentsFlat.h"
#include "HbCore.h"
#include "HbDatabaseAccessorOnFileSystem.h"

// Stand-in for the browser program's accessor in tests and the demo: one folder, enumerated with lstat
// (folder links are never followed) into a flat table, its files as the folder item's children. The
// rotation and date operations edit in place; the decode thread's reads are recorded in order.
class FolderAccessor : public HbDatabaseAccessorOnFileSystem
{
public:
    FolderAccessor(HbCommandScheduler* scheduler, HbContentsNotificationSender* sender,
                   const XpSharedPtr<HbPixmapKeeper>& pixmapKeeper, const std::string& folder);
    ~FolderAccessor() override;

    // The folder's own item; enumerate it with EnumContents(GetFolderCTP(), 0).
    HbCTP GetFolderCTP() const;
    XpSharedPtr<HbContents> GetFolder() const { return m_folder; }
    HbContentsFlat& GetTable() { return m_table; }

    bool IsFilePathCTP(const HbCTP& path) override;
    XpStringT<char> FilePathFromCTP(const HbCTP& path) override;
    bool ContentsContains(const HbCTP& path) override;
    XpSharedPtr<HbContents> ContentsGet(const HbCTP& path) override;
    XpSharedPtr<HbContentsVector> ContentsGetAll() override;
    bool IsExistContents(const HbCTP& path) override;
    long RemoveContents(const HbCTP& path) override;
    long CommandEnumContents(XpSharedPtr<HbContents> item, EnumType type) override;
    long CommandReadThumbnail(XpSharedPtr<HbContents> item, bool force) override;
    long CommandReadLargeImage(XpSharedPtr<HbContents> item, const XpSizeTemplate<long>& size, bool flag) override;
    long CommandRotateImage(XpSharedPtr<HbContents> item, xpRotateDirection direction) override;
    using HbDatabaseAccessorOnFileSystem::CommandRotateImage;
    long CommandModifyDateTimeTag(XpSharedPtr<HbContents> item, const XpDateTime& dateTime,
                                  unsigned short tag) override;
    using HbDatabaseAccessorOnFileSystem::CommandModifyDateTimeTag;
    long CommandDeleteContents(XpSharedPtr<HbContents> item) override;
    using HbDatabaseAccessorOnFileSystem::CommandDeleteContents;
    void enumSupportedTypes(std::list<XpFileType>& types) override;
    long CommandReadVersionThumbnails(XpSharedPtr<HbContents> item, bool force) override;

    std::list<XpFileType> GetVisibleTypesForTesting() const { return m_visibleTypes; }
    // The reads the decode thread ran, in order: "T name" for thumbnails, "L name" for large images.
    std::vector<std::string> TakeReads();

private:
    void record(char kind, const XpSharedPtr<HbContents>& item);

    std::string m_path;
    HbContentsFlat m_table;
    XpSharedPtr<HbContents> m_folder;
    std::mutex m_readsLock;
    std::vector<std::string> m_reads;
};

// A core whose database is one folder, read through the test's accessor.
template <class AccessorType>
class FolderCoreOf : public HbCore
{
public:
    explicit FolderCoreOf(std::string folder) : m_folder(std::move(folder)) {}
    AccessorType* accessor = nullptr;

protected:
    long initializeDatabase() override
    {
        accessor = new AccessorType(GetCommandScheduler(), GetContentsNotificationSender(), GetPixmapKeeper(),
                                    m_folder);
        accessor->Initialize();
        return registerAccessor(accessor);
    }

private:
    std::string m_folder;
};

// The browser application over one folder.
template <class AccessorType>
class FolderApplicationOf : public HbApplication
{
public:
    explicit FolderApplicationOf(std::string folder) : m_folder(std::move(folder)) {}
    // The application observes its notifications: no delivery may reach it once its teardown begins here,
    // in the most-derived destructor (its type changes under a running delivery otherwise).
    ~FolderApplicationOf() override { GetNotificationManager()->RemoveObserver(this); }
    FolderCoreOf<AccessorType>* Core() { return static_cast<FolderCoreOf<AccessorType>*>(GetBrowserCore()); }
    AccessorType* Accessor() { return Core()->accessor; }

protected:
    HbCore* createBrowserCore() override { return new FolderCoreOf<AccessorType>(m_folder); }

private:
    std::string m_folder;
};

using FolderCore = FolderCoreOf<FolderAccessor>;
using FolderApplication = FolderApplicationOf<FolderAccessor>;
