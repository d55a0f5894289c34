/*
 * Holds a raw pointer and, when it owns it, releases it with free, so an owned pointer must come
 * from malloc.
 */
#include "XfPointer.h"

#include <cstdlib>

XfPointer::XfPointer(void* pointer, bool owns) : m_pointer(pointer), m_ownsPointer(owns)
{
}

XfPointer::~XfPointer()
{
    if (m_ownsPointer)
    {
        std::free(m_pointer);
    }
}
