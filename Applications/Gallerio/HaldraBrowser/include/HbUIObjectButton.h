/*
 * Adds a picture, a path and a display name to a tree node, which keeps its rectangles, flags and
 * posted action in the base.
 */
#pragma once

#include "HbUIObject.h"
#include "XpPixmap.h"
#include "XpSharedPtr.h"
#include "XpString.h"

// A push-button entry; the keyboard handling treats a focused one as pressed by the activation key.
class HbUIObjectButton : public HbUIObject
{
public:
    HbUIObjectButton();
    ~HbUIObjectButton() override;

    void Accepct(HbUIObjectVisitor& visitor) override;

    void SetPixmap(const XpSharedPtr<XpPixmapBase>& pixmap) { m_pixmap = pixmap; }
    // Refers to the member itself, so a later SetPixmap shows through it; copy the pointer to hold
    // on to the earlier pixmap.
    const XpSharedPtr<XpPixmapBase>& GetPixmap() const { return m_pixmap; }
    void SetCTP(const XpStringT<char>& path) { m_ctp = path; }
    const XpStringT<char>& GetCTP() const { return m_ctp; }
    void SetDisplayName(const XpStringT<char>& name) { m_displayName = name; }
    const XpStringT<char>& GetDisplayName() const { return m_displayName; }

private:
    XpStringT<char> m_ctp;
    XpStringT<char> m_displayName;
    XpSharedPtr<XpPixmapBase> m_pixmap;
};
