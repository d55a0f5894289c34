#pragma once

#include "XfObject.h"

// Carries an untyped pointer where a framework object is expected; posters use a non-owning one as
// their identity. An owning XfPointer releases its pointer with free(), so the memory must come from
// malloc, calloc or realloc; no destructor of the pointee runs.
class XfPointer : public XfObject
{
public:
    XfPointer(void* pointer, bool owns);
    ~XfPointer() override;

    // A copy of an owning wrapper would free the pointer twice.
    XfPointer(const XfPointer&) = delete;
    XfPointer& operator=(const XfPointer&) = delete;

private:
    void* m_pointer;
    bool m_ownsPointer;
};
