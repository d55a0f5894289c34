#pragma once

#include "XpDateTime.h"
#include "XpGeometry.h"
#include "XpIniDict.h"
#include "XpString.h"

// The base of settings objects that write themselves into a property-list tree and read
// themselves back, with typed helpers for one value under a key path of a dictionary.
// An add never overwrites: it fails when the key exists or a level of the path is missing. A find
// fails when the key is missing or holds a node of another kind; its out-value is then untouched.
class XpSerialize
{
public:
    virtual ~XpSerialize() = default;

    // 0 on success.
    virtual long Load(XpIniDict& dict) = 0;
    virtual long Store(XpIniDict& dict) = 0;

    static bool addRealElement(XpIniDict* dict, const XpStringT<char>& key, double value)
    {
        XpIniElement* node = addNode(dict, key, XpIniNodeReal);
        return node && node->SetValue(value) == xperrNone;
    }

    static bool addIntElement(XpIniDict* dict, const XpStringT<char>& key, long value)
    {
        XpIniElement* node = addNode(dict, key, XpIniNodeInt);
        return node && node->SetValue(static_cast<long long>(value)) == xperrNone;
    }

    // A dictionary with the reals "X" and "Y".
    static bool addPointElement(XpIniDict* dict, const XpStringT<char>& key,
                                const XpPointTemplate<double>& point)
    {
        auto* node = static_cast<XpIniDict*>(addNode(dict, key, XpIniNodeDict));
        return node && addRealElement(node, "X", point.x) && addRealElement(node, "Y", point.y);
    }

    static bool addStringElement(XpIniDict* dict, const XpStringT<char>& key, const XpStringT<char>& value)
    {
        XpIniElement* node = addNode(dict, key, XpIniNodeString);
        return node && node->SetValue(value.GetBuffer()) == xperrNone;
    }

    static bool addDateTimeElement(XpIniDict* dict, const XpStringT<char>& key, const XpDateTime& value)
    {
        auto* node = static_cast<XpIniDate*>(addNode(dict, key, XpIniNodeDate));
        return node && node->SetValue(value) == xperrNone;
    }

    static bool findRealElement(XpIniDict* dict, const XpStringT<char>& key, double& value)
    {
        const XpIniElement* node = findNode(dict, key, XpIniNodeReal);
        double read = 0.0;
        if (!node || node->GetValue(&read) != xperrNone)
            return false;
        value = read;
        return true;
    }

    static bool findFloatElement(XpIniDict* dict, const XpStringT<char>& key, float& value)
    {
        double read = 0.0;
        if (!findRealElement(dict, key, read))
            return false;
        value = static_cast<float>(read);
        return true;
    }

    // Fails for a value outside 32 bits.
    static bool findIntElement(XpIniDict* dict, const XpStringT<char>& key, long& value)
    {
        const XpIniElement* node = findNode(dict, key, XpIniNodeInt);
        long read = 0;
        if (!node || node->GetValue(&read) != xperrNone)
            return false;
        value = read;
        return true;
    }

    static bool findPointElement(XpIniDict* dict, const XpStringT<char>& key, XpPointTemplate<double>& point)
    {
        auto* node = static_cast<XpIniDict*>(findNode(dict, key, XpIniNodeDict));
        double x = 0.0;
        double y = 0.0;
        if (!node || !findRealElement(node, "X", x) || !findRealElement(node, "Y", y))
            return false;
        point.x = x;
        point.y = y;
        return true;
    }

    static bool findStringElement(XpIniDict* dict, const XpStringT<char>& key, XpStringT<char>& value)
    {
        const XpIniElement* node = findNode(dict, key, XpIniNodeString);
        XpStringT<char> read;
        if (!node || node->GetValue(&read) != xperrNone)
            return false;
        value = read;
        return true;
    }

    static bool findDateTimeElement(XpIniDict* dict, const XpStringT<char>& key, XpDateTime& value)
    {
        const XpIniElement* node = findNode(dict, key, XpIniNodeDate);
        XpDateTime read;
        if (!node || node->GetValue(&read) != xperrNone)
            return false;
        value = read;
        return true;
    }

private:
    // The new node at `key`, or null when it could not be added.
    static XpIniElement* addNode(XpIniDict* dict, const XpStringT<char>& key, XpIniNodeType type)
    {
        if (!dict || dict->AddElement(key, type, 0) != xperrNone)
            return nullptr;
        return (*dict)[key];
    }

    // The node at `key` when it is of `type`.
    static XpIniElement* findNode(XpIniDict* dict, const XpStringT<char>& key, XpIniNodeType type)
    {
        XpIniElement* node = dict ? (*dict)[key] : nullptr;
        return node && node->GetIniNodeType() == type ? node : nullptr;
    }
};
