#pragma once

#include "HbCTP.h"
#include "HbCommand.h"
#include "HbDatabaseAccessor.h"

// The browser core's commands. Each runs one read operation of its accessor on the decode thread and
// reports only by posting a contents notification to the accessor's sender; none retries, none touches
// the user interface, and a command destroyed unexecuted posts nothing. The accessor is not owned.

// Enumerates one item: started, then exactly one of finished, aborted or error.
class HbCommandEnumContents : public HbCommand
{
public:
    HbCommandEnumContents(const HbCTP& path, HbDatabaseAccessor::EnumType enumType, HbDatabaseAccessor* accessor);
    void Execute() override;

private:
    HbCTP m_path;
    HbDatabaseAccessor::EnumType m_enumType;
    HbDatabaseAccessor* m_accessor;
};

// Reads the thumbnail: update/done or update/error, detail 0x304.
class HbCommandReadThumbnail : public HbCommandAboutContents
{
public:
    HbCommandReadThumbnail(const XpSharedPtr<HbContents>& item, HbDatabaseAccessor* accessor, bool reload);
    void Execute() override;

private:
    HbDatabaseAccessor* m_accessor;
    bool m_reload;
};

// Reads one version's thumbnail: update/done or update/error, detail 0x305. Queued as a thumbnail read
// (type 0x304), so hurrying or cancelling thumbnails takes it too.
class HbCommandReadVersionThumbnail : public HbCommandAboutContents
{
public:
    HbCommandReadVersionThumbnail(const XpSharedPtr<HbContents>& item, HbDatabaseAccessor* accessor, bool reload,
                                  long version);
    void Execute() override;

private:
    HbDatabaseAccessor* m_accessor;
    bool m_reload;
    long m_version;
};

// Reads the large image at the keeper's large-image size: update/done, detail 0x306, on success only.
class HbCommandReadLargeImage : public HbCommandAboutContents
{
public:
    HbCommandReadLargeImage(const XpSharedPtr<HbContents>& item, HbDatabaseAccessor* accessor, bool reload);
    void Execute() override;

private:
    HbDatabaseAccessor* m_accessor;
    bool m_reload;
};
