/*
 * Keeps one current drawing context per thread; nested scopes restore the previous one, so they
 * must end in reverse order.
 */
#include "plat/CurrentContext.h"

namespace plat
{

namespace
{
thread_local DrawingContext* t_current = nullptr;
}

DrawingContext* CurrentContext()
{
    return t_current;
}

CurrentContextScope::CurrentContextScope(DrawingContext* context) : m_previous(t_current)
{
    t_current = context;
}

CurrentContextScope::~CurrentContextScope()
{
    t_current = m_previous;
}

} // namespace plat
