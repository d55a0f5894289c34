#ifndef DOCUMENTFRAMEWORK_HFSETTINGSTREE_H
#define DOCUMENTFRAMEWORK_HFSETTINGSTREE_H

#include "XpErrors.h"
#include "XpIniDict.h"
#include "XpString.h"

#include <memory>

namespace hf_settings
{

struct DictFree
{
    void operator()(XpIniDict* dict) const { XpIniDictFree(dict); }
};
// A root dictionary from XpIniDictAlloc.
using OwnedDict = std::unique_ptr<XpIniDict, DictFree>;

// The dictionary under `key`, or null when there is none or the node is of another kind.
inline XpIniDict* FindDict(XpIniDict& dict, const XpStringT<char>& key)
{
    XpIniElement* node = dict[key];
    return node != nullptr && node->GetIniNodeType() == XpIniNodeDict ? static_cast<XpIniDict*>(node) : nullptr;
}

// A new dictionary under `key`, or null when the key exists or it cannot be added.
inline XpIniDict* AddDict(XpIniDict& dict, const XpStringT<char>& key)
{
    return dict.AddElement(key, XpIniNodeDict, 0) == xperrNone ? FindDict(dict, key) : nullptr;
}

} // namespace hf_settings

#endif
