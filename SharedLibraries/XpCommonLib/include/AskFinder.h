#pragma once

#include <list>
#include <vector>

#include "XpString.h"

// The desktop file manager's requests on a group of items: each item is moved or copied into
// `folder` under its own name, an item of that name there being replaced when `replacing` is
// true. True when every item arrived; the first item that cannot be placed ends the request.
// A replaced item is kept aside until its replacement is complete, and comes back when it fails.
namespace AskFinder
{
bool MoveItem(const std::list<XpStringT<char>>& items, const XpStringT<char>& folder, bool replacing);
bool DuplicateItem(const std::list<XpStringT<char>>& items, const XpStringT<char>& folder, bool replacing);
} // namespace AskFinder

// The folder that holds the items of the user's Trash; empty when it cannot be found. It is not
// made here.
XpStringT<char> getTrashPath();

// A group into a folder through the requests above, replacing items of the same name: 0, or
// xperrFileCopyFailed (copy) or xperrFileMoveFailed (move).
long copyMoveFiles(const std::vector<XpStringT<char>>& paths, const XpStringT<char>& folder, bool copy);
