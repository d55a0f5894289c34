/*
 * Reads and writes typed settings below a key in one shared defaults store. Create fixes the key
 * and the access, and each lookup or addition then joins the key with a value name and goes
 * straight to the store, so no values are cached here. Lookups fall back on the caller's default,
 * while additions report an error code. Close synchronizes the store if the registry was open for
 * writing, and the destructor calls it as well. The free functions at the end manage registries on
 * the heap.
 */
#include "XpRegistry.h"

#include <new>
#include <string>

#include "XpErrors.h"
#include "XpPathUtil.h"
#include "plat/Defaults.h"

namespace
{

// The length comes from Length, so the copy does not stop at a zero byte inside the text.
std::string toStd(const XpStringT<char>& text)
{
    return std::string(text.GetBuffer(), static_cast<std::size_t>(text.Length()));
}

// The store works on standard containers; running out of memory there is a failed write or a
// read that gives its default, never an exception out of the registry.
template <typename Write>
long guardedWrite(Write write)
{
    // Success means only that the store call returned without running out of memory; synchronizing
    // is left to Close.
    try
    {
        write();
        return xperrNone;
    }
    catch (const std::bad_alloc&)
    {
        return xperrGeneric;
    }
}

// T is taken from defaultValue, and the result of read is converted to it.
template <typename T, typename Read>
T guardedRead(const T& defaultValue, Read read)
{
    try
    {
        return read();
    }
    catch (const std::bad_alloc&)
    {
        return defaultValue;
    }
}

} // namespace

XpRegistry::XpRegistry() : m_domain(0), m_access(AccessRead)
{
}

XpRegistry::~XpRegistry()
{
    Close();
}

// Only records the settings and does not touch the store. At least one of the two access bits is
// required, and a refused call leaves the earlier settings as they were.
long XpRegistry::Create(const XpStringT<char>& key, long domain, long access)
{
    if (key.IsEmpty() || (domain != 0 && domain != 1) || (access & (AccessRead | AccessWrite)) == 0)
        return xperrGeneric;
    m_key = key;
    m_domain = domain;
    m_access = access;
    return xperrNone;
}

long XpRegistry::Close()
{
    if (!IsValid())
        return xperrGeneric;
    // The default of true makes running out of memory count as a failed synchronization.
    const bool failed = (m_access & AccessWrite) != 0 &&
                        guardedRead(true, [] { return plat::Defaults::Standard().Synchronize() != 0; });
    // The object is reset even after a failure, so the returned error is the only trace of it.
    m_key = XpStringT<char>();
    m_domain = 0;
    m_access = AccessRead;
    return failed ? xperrGeneric : xperrNone;
}

// Lookups and additions must both build their keys here, or a value would be stored under one key
// and sought under another.
XpStringT<char> XpRegistry::valueKey(const XpStringT<char>& name) const
{
    return XpPathUtil::Concatenate(m_key, name);
}

// Asks for IsValid only, not for canRead as the lookups do.
bool XpRegistry::IsExists(const XpStringT<char>& name) const
{
    return IsValid() &&
           guardedRead(false, [&] { return plat::Defaults::Standard().Contains(toStd(valueKey(name))); });
}

bool XpRegistry::FindBool(const XpStringT<char>& name, bool defaultValue) const
{
    if (!canRead())
        return defaultValue;
    return guardedRead(
        defaultValue,
        [&] { return plat::Defaults::Standard().GetBool(toStd(valueKey(name))).value_or(defaultValue); });
}

long XpRegistry::FindInt32(const XpStringT<char>& name, long defaultValue) const
{
    if (!canRead())
        return defaultValue;
    return guardedRead(defaultValue,
                       [&]
                       {
                           const auto value = plat::Defaults::Standard().GetInt32(toStd(valueKey(name)));
                           // The store returns an optional, so a stored 0 is told apart from a
                           // missing value and does not bring in the default.
                           return value ? static_cast<long>(*value) : defaultValue;
                       });
}

XpStringT<char> XpRegistry::FindString(const XpStringT<char>& name, const XpStringT<char>& defaultValue) const
{
    if (!canRead())
        return defaultValue;
    return guardedRead(defaultValue,
                       [&]
                       {
                           const auto value = plat::Defaults::Standard().GetString(toStd(valueKey(name)));
                           // Going through c_str ends the text at its first zero byte.
                           return value ? XpStringT<char>(value->c_str()) : defaultValue;
                       });
}

std::vector<XpStringT<char>>
XpRegistry::FindStringArray(const XpStringT<char>& name,
                            const std::vector<XpStringT<char>>& defaultValue) const
{
    if (!canRead())
        return defaultValue;
    return guardedRead(defaultValue,
                       [&]
                       {
                           const auto value =
                               plat::Defaults::Standard().GetStringArray(toStd(valueKey(name)));
                           // Only a missing array gives the default; one that was stored empty
                           // comes back empty.
                           if (!value)
                               return defaultValue;
                           std::vector<XpStringT<char>> texts;
                           texts.reserve(value->size());
                           for (const std::string& text : *value)
                               texts.emplace_back(text.c_str());
                           return texts;
                       });
}

long XpRegistry::AddBool(const XpStringT<char>& name, bool value)
{
    if (!canWrite())
        return xperrGeneric;
    return guardedWrite([&] { plat::Defaults::Standard().SetBool(toStd(valueKey(name)), value); });
}

long XpRegistry::AddInt32(const XpStringT<char>& name, long value)
{
    if (!canWrite())
        return xperrGeneric;
    return guardedWrite([&] { plat::Defaults::Standard().SetInteger(toStd(valueKey(name)), value); });
}

long XpRegistry::AddString(const XpStringT<char>& name, const XpStringT<char>& value)
{
    if (!canWrite())
        return xperrGeneric;
    return guardedWrite([&] { plat::Defaults::Standard().SetString(toStd(valueKey(name)), toStd(value)); });
}

long XpRegistry::AddStringArray(const XpStringT<char>& name, const std::vector<XpStringT<char>>& value)
{
    if (!canWrite())
        return xperrGeneric;
    return guardedWrite(
        [&]
        {
            // The converted copy is built inside the guarded call, so running out of memory here
            // also becomes an error code.
            std::vector<std::string> texts;
            texts.reserve(value.size());
            for (const XpStringT<char>& text : value)
                texts.push_back(toStd(text));
            plat::Defaults::Standard().SetStringArray(toStd(valueKey(name)), texts);
        });
}

// Null stands for refused arguments as well as a failed allocation. The caller owns the result and
// hands it to XpDestroyRegistry.
XpRegistry* XpCreateRegistry(const XpStringT<char>& key, long domain, long access)
{
    XpRegistry* registry = new (std::nothrow) XpRegistry();
    if (registry && registry->Create(key, domain, access) != xperrNone)
    {
        delete registry;
        return nullptr;
    }
    return registry;
}

// The parent's key "App/View" with the name "Zoom" gives "App/View/Zoom". The domain is the
// parent's, and so is the access if the caller names neither reading nor writing.
XpRegistry* XpCreateSubRegistry(XpRegistry* parent, const XpStringT<char>& name, long access)
{
    if (!parent || !parent->IsValid())
        return nullptr;
    if ((access & (XpRegistry::AccessRead | XpRegistry::AccessWrite)) == 0)
        access = parent->GetAccess();
    return XpCreateRegistry(parent->GetKey() + "/" + name, parent->GetDomain(), access);
}

// The destructor closes the registry, so writes are synchronized here, but an error from that is
// lost. Null is allowed.
void XpDestroyRegistry(XpRegistry* registry)
{
    delete registry;
}
