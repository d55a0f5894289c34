#include "XpIniDict.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "XpFileErrors.h"

// XpIniElement: every operation of the base refuses -----------------------------------------------

XpIniElement::~XpIniElement() = default;

long XpIniElement::GetSize() const
{
    return 0;
}

XpIniElement* XpIniElement::operator[](int) const
{
    return nullptr;
}

XpIniElement* XpIniElement::operator[](XpStringT<char>)
{
    return nullptr;
}

long XpIniElement::RemoveElement(int)
{
    return xperrIniNotApplicable;
}

long XpIniElement::RemoveElement(XpStringT<char>)
{
    return xperrIniNotApplicable;
}

long XpIniElement::LoadFromFile(const char*)
{
    return xperrIniNotApplicable;
}

long XpIniElement::SaveToFile(const char*)
{
    return xperrIniNotApplicable;
}

long XpIniElement::AddElement(int, XpIniNodeType, unsigned long long)
{
    return xperrIniNotApplicable;
}

long XpIniElement::AddElement(XpStringT<char>, XpIniNodeType, unsigned long long)
{
    return xperrIniNotApplicable;
}

long XpIniElement::GetValue(bool*) const
{
    return xperrIniNotApplicable;
}

long XpIniElement::GetValue(long*) const
{
    return xperrIniNotApplicable;
}

long XpIniElement::GetValue(long long*) const
{
    return xperrIniNotApplicable;
}

long XpIniElement::GetValue(double*) const
{
    return xperrIniNotApplicable;
}

long XpIniElement::GetValue(XpStringT<char>*) const
{
    return xperrIniNotApplicable;
}

long XpIniElement::GetValue(XpDateTime*) const
{
    return xperrIniNotApplicable;
}

long XpIniElement::GetValue(XpMemoryFile*) const
{
    return xperrIniNotApplicable;
}

long XpIniElement::SetValue(long long)
{
    return xperrIniNotApplicable;
}

long XpIniElement::SetValue(double)
{
    return xperrIniNotApplicable;
}

long XpIniElement::SetValue(const char*)
{
    return xperrIniNotApplicable;
}

long XpIniElement::SetValue(XpDateTime&)
{
    return xperrIniNotApplicable;
}

long XpIniElement::SetValue(XpMemoryFile&)
{
    return xperrIniNotApplicable;
}

// Leaves -----------------------------------------------------------------------------------------

XpIniBool::XpIniBool(unsigned long value) : m_value(value != 0)
{
}

long XpIniBool::GetValue(bool* value) const
{
    if (value == nullptr)
    {
        return xperrGeneric;
    }
    *value = m_value;
    return 0;
}

long XpIniBool::SetValue(long value)
{
    m_value = value != 0;
    return 0;
}

XpIniInt::XpIniInt(long long value) : m_value(value)
{
}

long XpIniInt::GetValue(long* value) const
{
    if (value == nullptr)
    {
        return xperrGeneric;
    }
    *value = static_cast<int32_t>(static_cast<uint32_t>(m_value));
    if (m_value < INT32_MIN || m_value > INT32_MAX)
    {
        return xperrIniIntOutOfRange;
    }
    return 0;
}

long XpIniInt::GetValue(long long* value) const
{
    if (value == nullptr)
    {
        return xperrGeneric;
    }
    *value = m_value;
    return 0;
}

long XpIniInt::SetValue(long long value)
{
    m_value = value;
    m_aboveSigned = 0;
    return 0;
}

void XpIniInt::SetUnsignedValue(unsigned long long value)
{
    const bool fits = value <= static_cast<unsigned long long>(LLONG_MAX);
    m_value = fits ? static_cast<long long>(value) : LLONG_MAX;
    m_aboveSigned = fits ? 0 : value;
}

bool XpIniInt::GetUnsignedValue(unsigned long long* value) const
{
    if (m_aboveSigned == 0)
    {
        return false;
    }
    if (value != nullptr)
    {
        *value = m_aboveSigned;
    }
    return true;
}

XpIniReal::XpIniReal() : m_value(0.0)
{
}

long XpIniReal::GetValue(double* value) const
{
    if (value == nullptr)
    {
        return xperrGeneric;
    }
    *value = m_value;
    return 0;
}

long XpIniReal::SetValue(double value)
{
    m_value = value;
    return 0;
}

XpIniString::XpIniString(const char* value) : m_value(value ? value : "")
{
}

long XpIniString::GetValue(XpStringT<char>* value) const
{
    if (value == nullptr)
    {
        return xperrGeneric;
    }
    try
    {
        *value = XpStringT<char>(m_value.c_str());
    }
    catch (const std::bad_alloc&)
    {
        return xperrNoMemory;
    }
    return 0;
}

long XpIniString::SetValue(const char* value)
{
    try
    {
        m_value = value ? value : "";
    }
    catch (const std::bad_alloc&)
    {
        return xperrNoMemory;
    }
    return 0;
}

XpIniMemChunk::XpIniMemChunk() = default;

long XpIniMemChunk::GetValue(XpMemoryFile* value) const
{
    if (value == nullptr)
    {
        return xperrGeneric;
    }
    // A target without a buffer has nothing to empty; SetSize says so and that is fine.
    value->SetSize(0);
    value->Seek(0, XpAbstractFile::seekBegin);
    auto& self = const_cast<XpMemoryFile&>(m_value);
    if (self.GetSize() == 0)
    {
        return 0;
    }
    return value->Write(self.GetBuffer(), self.GetSize(), nullptr);
}

long XpIniMemChunk::SetValue(const XpMemoryFile& value)
{
    if (&value == &m_value)
    {
        return 0;
    }
    auto& source = const_cast<XpMemoryFile&>(value);
    const long long size = source.GetSize();
    if (size == 0)
    {
        m_value.SetSize(0);
        m_value.Seek(0, XpAbstractFile::seekBegin);
        return 0;
    }
    // An exact copy: the memory file's growth steps would give every small block 64 KiB, and a
    // settings file may hold thousands. The old bytes stay when memory runs out.
    auto* bytes = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(size)));
    if (bytes == nullptr)
    {
        return m_value.GetBuffer() != nullptr ? static_cast<long>(xperrNoMemory)
                                              : static_cast<long>(xperrFileNoSpace);
    }
    std::memcpy(bytes, source.GetBuffer(), static_cast<std::size_t>(size));
    m_value.Attach(bytes, size, true);
    return m_value.Seek(size, XpAbstractFile::seekBegin);
}

XpIniDate::XpIniDate() = default;

long XpIniDate::GetValue(XpDateTime* value) const
{
    if (value == nullptr)
    {
        return xperrGeneric;
    }
    *value = m_value;
    return 0;
}

long XpIniDate::SetValue(const XpDateTime& value)
{
    m_value = value;
    return 0;
}

// Paths ------------------------------------------------------------------------------------------

namespace
{

// The position atoi reads from the start of a path, saturated: an overlong number is out of
// range instead of undefined.
int PathIndex(const char* path)
{
    while (*path == ' ' || (*path >= '\t' && *path <= '\r'))
    {
        ++path;
    }
    bool negative = false;
    if (*path == '+' || *path == '-')
    {
        negative = *path == '-';
        ++path;
    }
    long long value = 0;
    for (; *path >= '0' && *path <= '9'; ++path)
    {
        if (value <= INT_MAX)
        {
            value = value * 10 + (*path - '0');
        }
    }
    if (negative)
    {
        value = -value;
    }
    return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
}

XpStringT<char> PathRest(const XpStringT<char>& path, long slash)
{
    return XpStringT<char>(path.GetBuffer() + slash + 1);
}

} // namespace

// XpIniArray -------------------------------------------------------------------------------------

XpIniArray::XpIniArray() = default;

XpIniArray::~XpIniArray()
{
    for (XpIniElement* element : m_elements)
    {
        delete element;
    }
}

long XpIniArray::GetSize() const
{
    return static_cast<long>(m_elements.size());
}

XpIniElement* XpIniArray::operator[](int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_elements.size())
    {
        return nullptr;
    }
    return m_elements[static_cast<std::size_t>(index)];
}

XpIniElement* XpIniArray::operator[](XpStringT<char> path)
{
    try
    {
        const int index = PathIndex(path.GetBuffer());
        const long slash = path.Find('/', 0);
        if (slash < 0)
        {
            return (*this)[index];
        }
        XpIniElement* child = (*this)[index];
        return child ? (*child)[PathRest(path, slash)] : nullptr;
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

long XpIniArray::RemoveElement(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_elements.size())
    {
        return xperrIniNoElement;
    }
    const auto position = m_elements.begin() + index;
    XpIniElement* element = *position;
    m_elements.erase(position);
    delete element;
    return 0;
}

long XpIniArray::RemoveElement(XpStringT<char> path)
{
    try
    {
        const int index = PathIndex(path.GetBuffer());
        const long slash = path.Find('/', 0);
        if (slash < 0)
        {
            return RemoveElement(index);
        }
        XpIniElement* child = (*this)[index];
        return child ? child->RemoveElement(PathRest(path, slash)) : xperrIniNoElement;
    }
    catch (const std::bad_alloc&)
    {
        return xperrNoMemory;
    }
}

long XpIniArray::AddElement(int index, XpIniNodeType type, unsigned long long init)
{
    const long size = GetSize();
    if (index == -1)
    {
        index = static_cast<int>(size);
    }
    if (index < 0 || index > size)
    {
        return xperrIniNoElement;
    }
    XpIniElement* element = nullptr;
    if (long result = XpIniDict::allocIniNode(type, &element, init))
    {
        return result;
    }
    try
    {
        m_elements.insert(m_elements.begin() + index, element);
    }
    catch (const std::bad_alloc&)
    {
        delete element;
        return xperrNoMemory;
    }
    return 0;
}

long XpIniArray::AddElement(XpStringT<char> path, XpIniNodeType type, unsigned long long init)
{
    try
    {
        const int index = PathIndex(path.GetBuffer());
        const long slash = path.Find('/', 0);
        if (slash < 0)
        {
            return AddElement(index, type, init);
        }
        XpIniElement* child = (*this)[index];
        return child ? child->AddElement(PathRest(path, slash), type, init) : xperrIniNoElement;
    }
    catch (const std::bad_alloc&)
    {
        return xperrNoMemory;
    }
}

// XpIniDict --------------------------------------------------------------------------------------

XpIniDict::XpIniDict() : m_allocated(false)
{
}

XpIniDict::~XpIniDict()
{
    clear();
}

void XpIniDict::clear()
{
    for (auto& entry : m_elements)
    {
        delete entry.second;
    }
    m_elements.clear();
}

long XpIniDict::GetSize() const
{
    return static_cast<long>(m_elements.size());
}

XpIniElement* XpIniDict::operator[](XpStringT<char> path)
{
    try
    {
        const long slash = path.Find('/', 0);
        if (slash < 0)
        {
            const auto it = m_elements.find(std::string_view(path.GetBuffer()));
            return it == m_elements.end() ? nullptr : it->second;
        }
        XpIniElement* child = (*this)[path.Left(slash)];
        return child ? (*child)[PathRest(path, slash)] : nullptr;
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

long XpIniDict::RemoveElement(XpStringT<char> path)
{
    try
    {
        const long slash = path.Find('/', 0);
        if (slash < 0)
        {
            const auto it = m_elements.find(std::string_view(path.GetBuffer()));
            if (it == m_elements.end())
            {
                return xperrIniNoElement;
            }
            XpIniElement* element = it->second;
            m_elements.erase(it);
            delete element;
            return 0;
        }
        XpIniElement* child = (*this)[path.Left(slash)];
        return child ? child->RemoveElement(PathRest(path, slash)) : xperrIniNoElement;
    }
    catch (const std::bad_alloc&)
    {
        return xperrNoMemory;
    }
}

long XpIniDict::AddElement(XpStringT<char> path, XpIniNodeType type, unsigned long long init)
{
    try
    {
        const long slash = path.Find('/', 0);
        if (slash >= 0)
        {
            XpIniElement* child = (*this)[path.Left(slash)];
            return child ? child->AddElement(PathRest(path, slash), type, init) : xperrIniNoElement;
        }
        std::string key(path.GetBuffer());
        if (m_elements.find(key) != m_elements.end())
        {
            return xperrIniKeyExists;
        }
        XpIniElement* element = nullptr;
        if (long result = allocIniNode(type, &element, init))
        {
            return result;
        }
        try
        {
            m_elements.emplace(std::move(key), element);
        }
        catch (const std::bad_alloc&)
        {
            delete element;
            return xperrNoMemory;
        }
        return 0;
    }
    catch (const std::bad_alloc&)
    {
        return xperrNoMemory;
    }
}

long XpIniDict::allocIniNode(XpIniNodeType type, XpIniElement** node, unsigned long long init)
{
    if (node == nullptr)
    {
        return xperrGeneric;
    }
    *node = nullptr;
    XpIniElement* made = nullptr;
    try
    {
        switch (type)
        {
        case XpIniNodeBool:
            made = new (std::nothrow) XpIniBool(static_cast<uint32_t>(init));
            break;
        case XpIniNodeInt:
            made = new (std::nothrow) XpIniInt(static_cast<long long>(init));
            break;
        case XpIniNodeReal:
            made = new (std::nothrow) XpIniReal();
            break;
        case XpIniNodeString:
            made = new (std::nothrow)
                XpIniString(reinterpret_cast<const char*>(static_cast<std::uintptr_t>(init)));
            break;
        case XpIniNodeMemChunk:
            made = new (std::nothrow) XpIniMemChunk();
            break;
        case XpIniNodeDate:
            made = new (std::nothrow) XpIniDate();
            break;
        case XpIniNodeArray:
            made = new (std::nothrow) XpIniArray();
            break;
        case XpIniNodeDict:
            made = new (std::nothrow) XpIniDict();
            break;
        default:
            return xperrIniUnknownNodeType;
        }
    }
    catch (const std::bad_alloc&)
    {
        made = nullptr;
    }
    if (made == nullptr)
    {
        return xperrNoMemory;
    }
    *node = made;
    return 0;
}

XpIniDict* XpIniDictAlloc()
{
    XpIniDict* dict = new (std::nothrow) XpIniDict();
    if (dict != nullptr)
    {
        dict->m_allocated = true;
    }
    return dict;
}

void XpIniDictFree(XpIniDict* dict)
{
    if (dict != nullptr && dict->m_allocated)
    {
        delete dict;
    }
}
