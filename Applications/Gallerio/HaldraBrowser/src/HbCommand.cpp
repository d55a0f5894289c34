/*
 * Supplies the default command comparison, under which no two commands are equal, and a predicate
 * that matches commands by type and item.
 */
#include "HbCommand.h"

#include <algorithm>

bool HbCommand::IsEqual(const HbCommand*) const
{
    return false;
}

bool IsOfTypeAndContents::operator()(const HbCommand* command) const
{
    // Type 0 matches every type.
    if (m_type != 0 && command->GetType() != m_type)
    {
        return false;
    }
    const XpSharedPtr<HbContents> item = command->GetContents();
    return std::any_of(m_items.begin(), m_items.end(),
                       [&item](const XpSharedPtr<HbContents>& listed) { return listed == item; });
}
