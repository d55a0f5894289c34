/*
 * Carries one change notice, with its type, state, item and details, as set on construction.
 */
#include "HbContentsNotification.h"

HbContentsNotification::HbContentsNotification(CNType type, CNState state, const XpSharedPtr<HbContents>& item,
                                               const XpSharedPtr<HbContentsVector>& children, long detail,
                                               const HbCTP& detailPath)
    : m_type(type), m_state(state), m_item(item), m_children(children), m_detail(detail), m_detailPath(detailPath)
{
}

// For notices without a list of children: it forwards to the full constructor with a null children
// pointer, so receivers must test that pointer before use.
HbContentsNotification::HbContentsNotification(CNType type, CNState state, const XpSharedPtr<HbContents>& item,
                                               long detail, const HbCTP& detailPath)
    : HbContentsNotification(type, state, item, XpSharedPtr<HbContentsVector>(), detail, detailPath)
{
}

HbContentsNotification::~HbContentsNotification() = default;
