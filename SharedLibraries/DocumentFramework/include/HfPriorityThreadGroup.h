#pragma once

#include "XfBasicPriorityThreadGroup.h"

// The document framework's groups (the conversion workers); its manager switches only these.
class HfPriorityThreadGroup : public XfBasicPriorityThreadGroup
{
};

class HfPriorityThreadGroupManager : public XfBasicPriorityThreadGroupManager<HfPriorityThreadGroup>
{
};
