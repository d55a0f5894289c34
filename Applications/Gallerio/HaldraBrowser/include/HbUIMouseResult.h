#pragma once

#include <vector>

#include "HbUIObject.h"
#include "HbUIObjectContents.h"
#include "XpSharedPtr.h"

// What the caller of a view's mouse handler does next.
enum hbUIMouseResultCode : long
{
    hbUIMouseResultNone = 0,
    // An action was posted, or the rubber band is being dragged.
    hbUIMouseResultActed = 1,
    // Context click on the object: show its context menu.
    hbUIMouseResultContextObject = 2,
    hbUIMouseResultContextEmpty = 3,
    // A drag starts from the object; the dragged contents are filled.
    hbUIMouseResultDragStart = 4,
};

// A copy shares the object and copies the dragged list.
struct HbUIMouseResult
{
    HbUIMouseResult(hbUIMouseResultCode code, const XpSharedPtr<HbUIObject>& object, long value)
        : m_code(code), m_object(object), m_value(value)
    {
    }

    hbUIMouseResultCode m_code;
    XpSharedPtr<HbUIObject> m_object;
    // 0x400 when the object acted through its other action of that kind, else 0.
    long m_value;
    std::vector<XpSharedPtr<HbUIObjectContents>> m_draggedContents;
};
