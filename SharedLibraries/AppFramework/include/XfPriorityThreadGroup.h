/*
 * Gives the basic priority thread group and its manager framework names.
 */
#pragma once

#include "XfBasicPriorityThreadGroup.h"

class XfPriorityThreadGroup : public XfBasicPriorityThreadGroup
{
};

class XfPriorityThreadGroupManager : public XfBasicPriorityThreadGroupManager<XfPriorityThreadGroup>
{
};
