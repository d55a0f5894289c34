/*
 * Carries out the enumeration and image-reading commands through the database accessor and posts
 * each outcome as a contents notification. The scheduler's worker calls Execute some time after
 * the command was built, so the accessor must still exist then. Results travel back through the
 * accessor's notification sender and not as return values.
 */
#include "HbCommandContents.h"

#include "HbContentsNotification.h"
#include "HbContentsNotificationSender.h"
#include "HbPixmapKeeper.h"

namespace
{
void post(HbDatabaseAccessor* accessor, CNType type, CNState state, const XpSharedPtr<HbContents>& item,
          const XpSharedPtr<HbContentsVector>& children, long detail, const HbCTP& path)
{
    // Without a sender the outcome is dropped and no notification is created.
    HbContentsNotificationSender* sender = accessor->GetContentsNotificationSender();
    if (sender != nullptr)
    {
        sender->PostNotification(new HbContentsNotification(type, state, item, children, detail, path));
    }
}

void post(HbDatabaseAccessor* accessor, CNType type, CNState state, const XpSharedPtr<HbContents>& item, long detail,
          const HbCTP& path)
{
    post(accessor, type, state, item, XpSharedPtr<HbContentsVector>(), detail, path);
}

// Success and failure differ just in the state; the detail names the kind of image in both cases,
// so the error code itself is not passed on.
void postReadResult(HbDatabaseAccessor* accessor, const XpSharedPtr<HbContents>& item, long result, long detail)
{
    post(accessor, CNTypeUpdate, HbIsFailure(result) ? CNStateError : CNStateDone, item, detail, HbCTP());
}
} // namespace

HbCommandEnumContents::HbCommandEnumContents(const HbCTP& path, HbDatabaseAccessor::EnumType enumType,
                                             HbDatabaseAccessor* accessor)
    : HbCommand(EnumContents), m_path(path), m_enumType(enumType), m_accessor(accessor)
{
}

void HbCommandEnumContents::Execute()
{
    const HbCTP path = m_path;
    const XpSharedPtr<HbContents> item = m_accessor->ContentsGet(path);
    // Posted before the item is checked, so a path without contents still gives a start, followed
    // by an error. Each start is followed by exactly one finish, abort or error.
    post(m_accessor, CNTypeEnum, CNStateStarted, item, 0, path);
    if (!item)
    {
        post(m_accessor, CNTypeEnum, CNStateError, XpSharedPtr<HbContents>(), hbErrorNoContents, HbCTP());
        return;
    }
    const long result = m_accessor->CommandEnumContents(item, m_enumType);
    if (!HbIsFailure(result))
    {
        // The finish alone among the closing notices carries the children and the path. Abort and
        // error go out with an empty path.
        post(m_accessor, CNTypeEnum, CNStateFinished, item, item->GetChildren(), 0, path);
    }
    else if (result == hbErrorAborted)
    {
        post(m_accessor, CNTypeEnum, CNStateAborted, item, 0, HbCTP());
    }
    else
    {
        post(m_accessor, CNTypeEnum, CNStateError, item, result, HbCTP());
    }
}

HbCommandReadThumbnail::HbCommandReadThumbnail(const XpSharedPtr<HbContents>& item, HbDatabaseAccessor* accessor,
                                               bool reload)
    : HbCommandAboutContents(item, ReadThumbnail), m_accessor(accessor), m_reload(reload)
{
}

void HbCommandReadThumbnail::Execute()
{
    const XpSharedPtr<HbContents> item = GetContents();
    postReadResult(m_accessor, item, m_accessor->CommandReadThumbnail(item, m_reload), hbDetailThumbnail);
}

HbCommandReadVersionThumbnail::HbCommandReadVersionThumbnail(const XpSharedPtr<HbContents>& item,
                                                             HbDatabaseAccessor* accessor, bool reload, long version)
    : HbCommandAboutContents(item, ReadThumbnail), m_accessor(accessor), m_reload(reload), m_version(version)
{
}

void HbCommandReadVersionThumbnail::Execute()
{
    const XpSharedPtr<HbContents> item = GetContents();
    postReadResult(m_accessor, item, m_accessor->CommandReadVersionThumbnail(item, m_reload, m_version),
                   hbDetailVersionThumbnail);
}

HbCommandReadLargeImage::HbCommandReadLargeImage(const XpSharedPtr<HbContents>& item, HbDatabaseAccessor* accessor,
                                                 bool reload)
    : HbCommandAboutContents(item, ReadLargeImage), m_accessor(accessor), m_reload(reload)
{
}

void HbCommandReadLargeImage::Execute()
{
    const XpSharedPtr<HbContents> item = GetContents();
    if (!item)
    {
        return;
    }
    const XpSharedPtr<HbPixmapKeeper> keeper = item->GetPixmapKeeper();
    // An item without a pixmap keeper is read with a size of 0 by 0.
    const XpSizeTemplate<long> size = keeper ? keeper->GetLargeImageSize() : XpSizeTemplate<long>(0, 0);
    // A failed read posts nothing here, unlike the thumbnail commands, which report an error
    // state.
    if (!HbIsFailure(m_accessor->CommandReadLargeImage(item, size, m_reload)))
    {
        post(m_accessor, CNTypeUpdate, CNStateDone, item, hbDetailLargeImage, HbCTP());
    }
}
