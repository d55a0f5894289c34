#include "XfUIPlug.h"

XfUIPlug::XfUIPlug() : m_context(nullptr), m_postNotification(nullptr), m_updateUI(nullptr)
{
}

XfUIPlug::~XfUIPlug() = default;

void XfUIPlug::SetAdapterPointers(PostNotificationAdapter post, UpdateUIAdapter update, void* context)
{
    XpSingleLock lock(&m_lock);
    m_postNotification = post;
    m_updateUI = update;
    m_context = context;
}

bool XfUIPlug::PostNotification(XpSharedPtr<XfNotification> notification)
{
    PostNotificationAdapter post;
    void* context;
    {
        XpSingleLock lock(&m_lock);
        post = m_postNotification;
        context = m_context;
    }
    if (post == nullptr)
    {
        return false;
    }
    return post(std::move(notification), context);
}

void XfUIPlug::UpdateUI()
{
    UpdateUIAdapter update;
    void* context;
    {
        XpSingleLock lock(&m_lock);
        update = m_updateUI;
        context = m_context;
    }
    if (update != nullptr)
    {
        update(context);
    }
}
