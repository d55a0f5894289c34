/*
 * Turns requests for listings and image reads into command objects that it hands to the scheduler,
 * each built with a pointer back to this accessor. Listing is refused until Initialize has filled
 * the type lists, which IsVisibleFileType also reads. Running work is steered by two independent
 * means: an atomic abort flag to be polled, and a gate that WaitIfSuspend blocks on. Apart from
 * the queue, createContents builds an item directly, filling its metadata from the shared image
 * loader.
 */
#include "HbDatabaseAccessor.h"

#include <algorithm>
#include <cstdio>

#include "HbCommandContents.h"
#include "HbCommandScheduler.h"
#include "HbPixmapKeeper.h"
#include "HfApplication.h"
#include "XpImageLoader.h"

HbDatabaseAccessor::HbDatabaseAccessor(HbCommandScheduler* scheduler, HbContentsNotificationSender* sender,
                                       const XpSharedPtr<HbPixmapKeeper>& pixmapKeeper)
    : m_scheduler(scheduler), m_sender(sender), m_pixmapKeeper(pixmapKeeper)
{
}

HbDatabaseAccessor::~HbDatabaseAccessor()
{
    // Opens the gate so that a thread still blocked in WaitIfSuspend is let go.
    m_gate.SetOk(true);
}

long HbDatabaseAccessor::AbortEnumContents(const HbCTP&)
{
    if (m_scheduler != nullptr)
    {
        m_scheduler->GetCommandQueue().CancelAllNormalCommands();
    }
    m_enumAborted.store(true);
    return 0;
}

long HbDatabaseAccessor::Initialize()
{
    m_supportedTypes.clear();
    enumSupportedTypes(m_supportedTypes);
    m_visibleTypes = m_supportedTypes;
    // Set last, so a thread that sees true in IsInitialized also sees the filled type lists.
    m_initialized.store(true);
    return 0;
}

bool HbDatabaseAccessor::IsInitialized() const
{
    return m_initialized.load();
}

long HbDatabaseAccessor::EnumContents(const HbCTP& path, EnumType type)
{
    if (!IsInitialized())
    {
        return hbErrorNotInitialized;
    }
    if (!ContentsContains(path))
    {
        return hbErrorNoContents;
    }
    return giveCommand(new HbCommandEnumContents(path, type, this), false);
}

long HbDatabaseAccessor::EnumContentsProperty(XpSharedPtr<HbContents> item, HbCommand::Type type, bool front,
                                              bool reload, long version)
{
    HbCommand* command = nullptr;
    switch (type)
    {
    case HbCommand::ReadThumbnail: command = new HbCommandReadThumbnail(item, this, reload); break;
    case HbCommand::ReadVersionThumbnail:
        command = new HbCommandReadVersionThumbnail(item, this, reload, version);
        break;
    case HbCommand::ReadLargeImage: command = new HbCommandReadLargeImage(item, this, reload); break;
    // Rejected before anything is allocated, so there is no command to free.
    default: return hbErrorBadArgument;
    }
    return giveCommand(command, front);
}

long HbDatabaseAccessor::AbortCommand(const HbCTP& path)
{
    // The flag goes up before the gate opens, so a suspended thread wakes to find the abort
    // already set. ResumeCommand reports an error when nothing was suspended, which is a normal
    // case here, so its result is dropped. The flag stays set until StartCommand clears it.
    m_commandAborted.store(true);
    ResumeCommand(path);
    return 0;
}

bool HbDatabaseAccessor::IsAbortCommand() const
{
    return m_commandAborted.load();
}

long HbDatabaseAccessor::StartCommand()
{
    m_commandAborted.store(false);
    return 0;
}

long HbDatabaseAccessor::SuspendCommand(const HbCTP&)
{
    // A zero timeout only probes the gate. Suspensions do not nest: a second one in a row fails,
    // and a single ResumeCommand ends the first.
    if (m_gate.Lock(0) != 0)
    {
        return hbErrorSuspendState;
    }
    m_gate.SetOk(false);
    return 0;
}

long HbDatabaseAccessor::ResumeCommand(const HbCTP&)
{
    // A timeout is the sign that the gate is closed; with any other result there is nothing to
    // resume.
    if (m_gate.Lock(0) != xperrTimeout)
    {
        return hbErrorSuspendState;
    }
    m_gate.SetOk(true);
    return 0;
}

long HbDatabaseAccessor::WaitIfSuspend() const
{
    return m_gate.Lock(XP_INFINITE);
}

XpSharedPtr<HbContents> HbDatabaseAccessor::createContents(const XpStringT<char>& path)
{
    XpSharedPtr<HbContents> item(new HbContents(path, XpSharedPtr<HbContents>()));
    item->SetPixmapKeeper(m_pixmapKeeper);

    XpSharedPtr<XpImageProperty> property;
    try
    {
        // A property registered already serves without its thumbnail, which the decode thread reads later:
        // making many items at once (a workspace restored) then decodes no image.
        if (st_pImageLoader)
            property = st_pImageLoader->FindImageProperty(path);
        if (!property && st_pImageLoader)
            property = st_pImageLoader->GetImageProperty(path);
    }
    catch (long)
    {
        // A file the property reader refuses outright is an item with only its path, like an unserved type.
    }
    if (!property)
    {
        return item;
    }

    XpStringT<char> lensName = property->GetLenzNameMakerNote();
    const long lensCode = property->GetLenzCode();
    // A name recorded in the file wins. Otherwise the code is looked up as decimal text, so code
    // 42 becomes key "42"; -1 means there is no code to look up.
    if (lensName.IsEmpty() && lensCode != -1)
    {
        if (HfApplication* application = HfGetApplication())
        {
            char key[24];
            std::snprintf(key, sizeof key, "%ld", lensCode);
            lensName = application->GetLensTableManager()->FindString("LensTable", key);
        }
    }
    item->SetLensName(lensName);
    item->SetModel(property->GetModelName());
    item->SetDateTimeOriginal(property->GetTime());
    item->SetRanking(RankingFromRate(property->GetRate()));
    return item;
}

bool HbDatabaseAccessor::IsVisibleFileType(XpFileType type) const
{
    return std::find(m_supportedTypes.begin(), m_supportedTypes.end(), type) != m_supportedTypes.end() &&
           std::find(m_visibleTypes.begin(), m_visibleTypes.end(), type) != m_visibleTypes.end();
}

HbRanking HbDatabaseAccessor::RankingFromRate(unsigned long rate)
{
    // Rates count from 1 and rankings from 0: rate 1 gives 0, rate 5 gives 4, while 0 or 6 gives
    // hbRankingUnrated.
    return rate >= 1 && rate <= 5 ? static_cast<HbRanking>(rate) - 1 : hbRankingUnrated;
}

long HbDatabaseAccessor::giveCommand(HbCommand* command, bool front)
{
    // With no scheduler nobody takes the command over, so it is deleted here. Callers pass a fresh
    // object and must not touch it afterwards.
    if (m_scheduler == nullptr)
    {
        delete command;
        return hbErrorNotInitialized;
    }
    return m_scheduler->GiveCommand(command, front);
}
