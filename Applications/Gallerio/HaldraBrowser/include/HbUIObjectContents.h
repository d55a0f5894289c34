#pragma once

#include "HbCTP.h"
#include "HbUIObject.h"
#include "XpSharedPtr.h"
#include "XpString.h"

class HbContents;

// The object that shows one item, or one picture version of it (GetVersion() 0 or more). The version
// objects of an item share the item object's version selection state.
class HbUIObjectContents : public HbUIObject
{
public:
    explicit HbUIObjectContents(const XpSharedPtr<HbContents>& contents);
    ~HbUIObjectContents() override;

    void Accepct(HbUIObjectVisitor& visitor) override;

    const XpSharedPtr<HbContents>& GetContents() const { return m_contents; }
    // An empty path when the object has no item.
    HbCTP GetCTP() const;

    // A vertical offset the arranger keeps here between passes.
    void SetTextOffset(long offset) { m_textOffset = offset; }
    long GetTextOffset() const { return m_textOffset; }

    // The modification date-time of the shown version, read once and cached. Empty for the item's own
    // object, for version 0 and while the item has no version list.
    XpStringT<char> GetVersionDateTime();

private:
    XpSharedPtr<HbContents> m_contents;
    long m_textOffset = 0;
    XpStringT<char> m_versionDateTime;
};
