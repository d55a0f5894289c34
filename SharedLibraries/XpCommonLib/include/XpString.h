#pragma once

// Copy-on-write strings: copies share one reference-counted buffer, and a string that changes its text
// first takes a private buffer when the one it holds is shared. 8-bit strings hold UTF-8, wide strings
// hold 32-bit code points.

#include <atomic>
#include <backward/hash_fun.h>
#include <cerrno>
#include <concepts>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <functional>
#include <new>
#include <string>
#include <type_traits>

#include "XpCommonLibSetup.h"
#include "plat/Locale.h"

using xpachar = char;

template <typename T>
struct _XpStringFunctions;

template <>
struct _XpStringFunctions<char>
{
    static constexpr const char* NULL_STRING = "";

    static std::size_t Length(const char* p) { return std::strlen(p); }
    static int Compare(const char* a, const char* b) { return std::strcmp(a, b); }
    static int CompareNoCase(const char* a, const char* b)
    {
        // ASCII letters only, whatever the thread's locale.
        for (;; ++a, ++b)
        {
            int ca = static_cast<unsigned char>(*a);
            int cb = static_cast<unsigned char>(*b);
            if (ca >= 'A' && ca <= 'Z')
                ca += 'a' - 'A';
            if (cb >= 'A' && cb <= 'Z')
                cb += 'a' - 'A';
            if (ca != cb || ca == 0)
                return ca - cb;
        }
    }
    static const char* FindChar(const char* s, char c) { return std::strchr(s, c); }
    static const char* FindLastChar(const char* s, char c) { return std::strrchr(s, c); }
    static const char* FindText(const char* s, const char* t) { return std::strstr(s, t); }
    static int VFormat(char* buf, std::size_t size, const char* format, va_list args)
    {
        return std::vsnprintf(buf, size, format, args);
    }
};

template <>
struct _XpStringFunctions<wchar_t>
{
    static constexpr const wchar_t* NULL_STRING = L"";

    static std::size_t Length(const wchar_t* p) { return std::wcslen(p); }
    static int Compare(const wchar_t* a, const wchar_t* b) { return std::wcscmp(a, b); }
    // Wide strings compare with case, as Compare does.
    static int CompareNoCase(const wchar_t* a, const wchar_t* b) { return std::wcscmp(a, b); }
    static const wchar_t* FindChar(const wchar_t* s, wchar_t c) { return std::wcschr(s, c); }
    static const wchar_t* FindLastChar(const wchar_t* s, wchar_t c) { return std::wcsrchr(s, c); }
    static const wchar_t* FindText(const wchar_t* s, const wchar_t* t) { return std::wcsstr(s, t); }
    static int VFormat(wchar_t* buf, std::size_t size, const wchar_t* format, va_list args)
    {
        return std::vswprintf(buf, size, format, args);
    }
};

// One heap object per distinct text. Only m_refCount is touched by several threads.
template <typename T>
class _XpStringBuffer
{
public:
    explicit _XpStringBuffer(const T* p) { Assign(p); }
    ~_XpStringBuffer() { std::free(m_data); }
    _XpStringBuffer(const _XpStringBuffer&) = delete;
    _XpStringBuffer& operator=(const _XpStringBuffer&) = delete;

    long AddRef() { return m_refCount.fetch_add(1, std::memory_order_relaxed) + 1; }

    long Release()
    {
        const long count = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (count == 0)
            delete this;
        return count;
    }

    bool IsShared() const { return m_refCount.load(std::memory_order_acquire) != 1; }

    void Assign(const T* p)
    {
        if (!p)
            p = _XpStringFunctions<T>::NULL_STRING;
        const long len = static_cast<long>(_XpStringFunctions<T>::Length(p));
        Assign(p, len);
    }

    // p may point into this buffer's own characters.
    void Assign(const T* p, long len)
    {
        const std::ptrdiff_t own = ownOffset(p);
        if (own >= 0)
        {
            // Move to the front first: a shrinking allocBuffer keeps only the first characters.
            std::memmove(m_data, m_data + own, static_cast<std::size_t>(len) * sizeof(T));
            allocBuffer(len);
        }
        else
        {
            allocBuffer(len);
            std::memcpy(m_data, p, static_cast<std::size_t>(len) * sizeof(T));
        }
        m_data[len] = 0;
        m_length = len;
    }

    void Append(const T* p)
    {
        if (!p)
            p = _XpStringFunctions<T>::NULL_STRING;
        Append(p, static_cast<long>(_XpStringFunctions<T>::Length(p)));
    }

    // p may be this buffer's own text (doubling it) or lie inside it: allocBuffer may move the characters.
    void Append(const T* p, long k)
    {
        const std::ptrdiff_t own = ownOffset(p);
        allocBuffer(m_length + k);
        if (own < 0) [[likely]]
            std::memcpy(m_data + m_length, p, static_cast<std::size_t>(k) * sizeof(T));
        else
            std::memmove(m_data + m_length, m_data + own, static_cast<std::size_t>(k) * sizeof(T));
        m_length += k;
        m_data[m_length] = 0;
    }

    _XpStringBuffer* Clone() const { return new _XpStringBuffer(m_data); }

    // Capacity grows in steps of 64 characters and shrinks only when less than half of a capacity
    // above 128 is in use, so texts of similar length reuse one allocation.
    void allocBuffer(long len)
    {
        constexpr unsigned long maxChars = PTRDIFF_MAX / sizeof(T) - 64;
        if (static_cast<unsigned long>(len) > maxChars) // negative lengths included
            throw std::bad_alloc();
        const long need = (len & ~63L) + 64; // (len / 64) * 64 + 64 for len >= 0
        if (need <= m_capacity && (need * 2 >= m_capacity || m_capacity <= 128))
            return;
        const std::size_t bytes = static_cast<std::size_t>(need) * sizeof(T);
        T* data = static_cast<T*>(m_data ? std::realloc(m_data, bytes) : std::malloc(bytes));
        if (!data)
        {
            if (need <= m_capacity)
                return; // a failed shrink keeps the larger buffer
            throw std::bad_alloc();
        }
        m_data = data;
        m_capacity = need;
    }

    T* m_data = nullptr;
    long m_length = 0;
    long m_capacity = 0;
    std::atomic<long> m_refCount{1};

private:
    template <typename>
    friend class XpStringT;

    _XpStringBuffer() = default;

    // Offset of p inside the characters in use, or -1.
    std::ptrdiff_t ownOffset(const T* p) const
    {
        if (!m_data)
            return -1;
        const auto a = reinterpret_cast<std::uintptr_t>(p);
        const auto lo = reinterpret_cast<std::uintptr_t>(m_data);
        const auto hi = reinterpret_cast<std::uintptr_t>(m_data + m_capacity);
        return a >= lo && a < hi ? static_cast<std::ptrdiff_t>((a - lo) / sizeof(T)) : -1;
    }
};

// Each thread has one empty buffer that its default-constructed strings share. The thread holds one
// reference until it ends, so a string that outlives its thread keeps a valid buffer.
template <typename T>
class XpStringThreadEmpty
{
public:
    // The calling thread's empty buffer, with a reference added for the caller.
    static _XpStringBuffer<T>* Acquire()
    {
        _XpStringBuffer<T>* buffer = s_buffer;
        if (buffer) [[likely]]
        {
            buffer->AddRef();
            return buffer;
        }
        return firstUse();
    }

private:
    struct Holder
    {
        ~Holder()
        {
            _XpStringBuffer<T>* buffer = s_buffer;
            s_buffer = nullptr;
            s_ended = true;
            if (buffer)
                buffer->Release();
        }
    };

    [[gnu::noinline]] static _XpStringBuffer<T>* firstUse()
    {
        // Strings made while the thread's own objects are being destroyed get a private buffer.
        if (s_ended)
            return new _XpStringBuffer<T>(_XpStringFunctions<T>::NULL_STRING);
        thread_local Holder holder;
        s_buffer = new _XpStringBuffer<T>(_XpStringFunctions<T>::NULL_STRING);
        s_buffer->AddRef();
        return s_buffer;
    }

    static inline constinit thread_local _XpStringBuffer<T>* s_buffer = nullptr;
    static inline constinit thread_local bool s_ended = false;
};

// Test access to the buffer; defined only by tests.
template <typename T>
struct XpStringTestPeer;

template <typename T>
class XpStringT
{
    using Functions = _XpStringFunctions<T>;
    using Buffer = _XpStringBuffer<T>;

public:
    XpStringT() : m_pBuffer(XpStringThreadEmpty<T>::Acquire()) { m_pString = m_pBuffer->m_data; }

    XpStringT(const T* p) : m_pBuffer(nullptr) { copy(p); }

    XpStringT(const XpStringT& other) noexcept : m_pString(other.m_pString), m_pBuffer(other.m_pBuffer)
    {
        if (m_pBuffer)
            m_pBuffer->AddRef();
    }

    ~XpStringT()
    {
        if (m_pBuffer)
            m_pBuffer->Release();
    }

    // Assignment -----------------------------------------------------------------------------------

    XpStringT& operator=(const XpStringT& other) noexcept
    {
        Assign(other);
        return *this;
    }
    XpStringT& operator=(const T* p)
    {
        copy(p);
        return *this;
    }
    void Assign(const XpStringT& other) noexcept
    {
        if (m_pBuffer == other.m_pBuffer)
            return;
        if (other.m_pBuffer)
            other.m_pBuffer->AddRef();
        Buffer* old = m_pBuffer;
        m_pBuffer = other.m_pBuffer;
        m_pString = other.m_pString;
        if (old)
            old->Release();
    }
    void Assign(const T* p) { copy(p); }

    // Appending and formatting ---------------------------------------------------------------------

    void Append(const T* p) { concatenate(p); }
    XpStringT& operator+=(const T* p)
    {
        concatenate(p);
        return *this;
    }

    // The first attempt formats into 256 characters, later ones into 512, 1024, 1536, ...; an expansion
    // that cannot be produced (an encoding error, a wide text beyond 64 MiB) counts as empty.
    __attribute__((format(printf, 2, 3))) void Format(const char* format, ...) requires std::same_as<T, char>
    {
        va_list args;
        va_start(args, format);
        formatV(false, format, args);
        va_end(args);
    }
    void Format(const wchar_t* format, ...) requires std::same_as<T, wchar_t>
    {
        va_list args;
        va_start(args, format);
        formatV(false, format, args);
        va_end(args);
    }
    __attribute__((format(printf, 2, 3))) void AppendFormat(const char* format,
                                                            ...) requires std::same_as<T, char>
    {
        va_list args;
        va_start(args, format);
        formatV(true, format, args);
        va_end(args);
    }
    void AppendFormat(const wchar_t* format, ...) requires std::same_as<T, wchar_t>
    {
        va_list args;
        va_start(args, format);
        formatV(true, format, args);
        va_end(args);
    }

    // printf syntax; numbers follow the user's conventions.
    __attribute__((format(printf, 2, 3))) void LocalizedFormat(const char* format,
                                                               ...) requires std::same_as<T, char>
    {
        va_list args;
        va_start(args, format);
        const std::string text = plat::FormatWithUserLocale(format, args);
        va_end(args);
        copy(text.c_str(), static_cast<long>(text.size()));
    }

    // Access (no bounds checks; writes through these pointers reach every string sharing the buffer) --

    T* GetBuffer() { return m_pString; }
    const T* GetBuffer() const { return m_pString; }
    operator T*() { return m_pString; }
    operator const T*() const { return m_pString; }
    T* At(long i) { return m_pString + i; }
    const T* At(long i) const { return m_pString + i; }
    // Any integer type: an exact match here keeps s[i] from being ambiguous with the pointer conversion.
    template <std::integral I>
    T& operator[](I i)
    {
        return m_pString[i];
    }
    template <std::integral I>
    const T& operator[](I i) const
    {
        return m_pString[i];
    }

    long Length() const { return m_pBuffer->m_length; }
    bool IsEmpty() const { return m_pBuffer->m_length == 0; }

    // Search (start between 0 and Length(); outside it nothing is found) ---------------------------

    long Find(T ch, long start) const
    {
        if (start < 0 || start > Length())
            return -1;
        const T* hit = Functions::FindChar(m_pString + start, ch);
        return hit ? static_cast<long>(hit - m_pString) : -1;
    }
    long Find(const T* s, long start) const
    {
        if (!s || start < 0 || start > Length())
            return -1;
        const T* hit = Functions::FindText(m_pString + start, s);
        return hit ? static_cast<long>(hit - m_pString) : -1;
    }
    long ReverseFind(T ch) const
    {
        const T* hit = Functions::FindLastChar(m_pString, ch);
        return hit ? static_cast<long>(hit - m_pString) : -1;
    }

    // Comparison (a null text compares as the empty text) -------------------------------------------

    int Compare(const T* p) const { return Functions::Compare(m_pString, orEmpty(p)); }
    int CompareNoCase(const T* p) const { return Functions::CompareNoCase(m_pString, orEmpty(p)); }

    friend bool operator==(const XpStringT& a, const XpStringT& b)
    {
        return a.m_pBuffer == b.m_pBuffer || a.Compare(b.m_pString) == 0;
    }
    friend bool operator!=(const XpStringT& a, const XpStringT& b) { return !(a == b); }
    friend bool operator<(const XpStringT& a, const XpStringT& b) { return a.Compare(b.m_pString) < 0; }
    friend bool operator<=(const XpStringT& a, const XpStringT& b) { return a.Compare(b.m_pString) <= 0; }
    friend bool operator>(const XpStringT& a, const XpStringT& b) { return a.Compare(b.m_pString) > 0; }
    friend bool operator>=(const XpStringT& a, const XpStringT& b) { return a.Compare(b.m_pString) >= 0; }

    friend bool operator==(const XpStringT& a, const T* b) { return a.Compare(b) == 0; }
    friend bool operator!=(const XpStringT& a, const T* b) { return a.Compare(b) != 0; }
    friend bool operator<(const XpStringT& a, const T* b) { return a.Compare(b) < 0; }
    friend bool operator<=(const XpStringT& a, const T* b) { return a.Compare(b) <= 0; }
    friend bool operator>(const XpStringT& a, const T* b) { return a.Compare(b) > 0; }
    friend bool operator>=(const XpStringT& a, const T* b) { return a.Compare(b) >= 0; }

    friend bool operator==(const T* a, const XpStringT& b) { return b.Compare(a) == 0; }
    friend bool operator!=(const T* a, const XpStringT& b) { return b.Compare(a) != 0; }
    friend bool operator<(const T* a, const XpStringT& b) { return b.Compare(a) > 0; }
    friend bool operator<=(const T* a, const XpStringT& b) { return b.Compare(a) >= 0; }
    friend bool operator>(const T* a, const XpStringT& b) { return b.Compare(a) < 0; }
    friend bool operator>=(const T* a, const XpStringT& b) { return b.Compare(a) <= 0; }

    // Substrings (the whole string comes back shared) ---------------------------------------------

    XpStringT Left(long n) const
    {
        if (n < 0)
            n = 0;
        return n < Length() ? XpStringT(m_pString, n) : *this;
    }
    XpStringT Right(long n) const
    {
        if (n < 0)
            n = 0;
        return n < Length() ? XpStringT(m_pString + Length() - n, n) : *this;
    }
    // Left(count) of Right(Length() - start), without the intermediate string; a start at or past the
    // end gives the whole string.
    XpStringT Mid(long start, long count) const
    {
        if (start < 0)
            start = 0;
        const long rest = Length() - start;
        if (rest <= 0)
            return *this;
        if (count < 0)
            count = 0;
        if (count < rest)
            return XpStringT(m_pString + start, count);
        return start == 0 ? *this : XpStringT(m_pString + start, rest);
    }

    // Replaces every occurrence of pattern, left to right, without overlaps; returns the number
    // replaced. A null or empty pattern replaces nothing.
    long Replace(const T* pattern, const T* replacement)
    {
        if (!pattern || !*pattern)
            return 0;
        replacement = orEmpty(replacement);
        const std::size_t P = Functions::Length(pattern);
        const std::size_t R = Functions::Length(replacement);
        const std::size_t L = static_cast<std::size_t>(Length());
        std::size_t room;
        if (P < R)
        {
            // Not "slots": Qt's keyword macro of that name would rewrite it where Qt was read first.
            const std::size_t places = L / P + 3;
            if (places > SIZE_MAX / sizeof(T) / R)
                return 0;
            room = R * places;
        }
        else
        {
            room = L + 2;
        }
        if (room > SIZE_MAX / sizeof(T))
            return 0;
        T* work = static_cast<T*>(std::malloc(room * sizeof(T)));
        if (!work)
            return 0;
        long count = 0;
        T* out = work;
        const T* scan = m_pString;
        for (const T* hit; (hit = Functions::FindText(scan, pattern)) != nullptr; scan = hit + P)
        {
            const std::size_t before = static_cast<std::size_t>(hit - scan);
            std::memcpy(out, scan, before * sizeof(T));
            out += before;
            std::memcpy(out, replacement, R * sizeof(T));
            out += R;
            ++count;
        }
        const std::size_t tail = Functions::Length(scan);
        std::memcpy(out, scan, tail * sizeof(T));
        out += tail;
        *out = 0;
        try
        {
            copy(work, static_cast<long>(out - work));
        }
        catch (...)
        {
            std::free(work);
            throw;
        }
        std::free(work);
        return count;
    }

    // Concatenation: always a new buffer ---------------------------------------------------------

    friend XpStringT operator+(const XpStringT& a, const XpStringT& b)
    {
        return XpStringT(a.m_pString, a.Length(), b.m_pString, b.Length());
    }
    friend XpStringT operator+(const XpStringT& a, const T* b)
    {
        b = orEmpty(b);
        return XpStringT(a.m_pString, a.Length(), b, static_cast<long>(Functions::Length(b)));
    }
    friend XpStringT operator+(const T* a, const XpStringT& b)
    {
        a = orEmpty(a);
        return XpStringT(a, static_cast<long>(Functions::Length(a)), b.m_pString, b.Length());
    }

    // Width conversions (through UTF-8; invalid input becomes U+FFFD) ------------------------------

    XpStringT<char> GetString() const { return GetAnsiString(); }
    XpStringT<char> GetAnsiString() const
    {
        if constexpr (std::is_same_v<T, char>)
        {
            return *this;
        }
        else
        {
            const std::string text = plat::WideToUtf8(m_pString, static_cast<std::size_t>(Length()));
            return XpStringT<char>(text.data(), static_cast<long>(text.size()));
        }
    }
    XpStringT<wchar_t> GetUnicodeString() const
    {
        if constexpr (std::is_same_v<T, wchar_t>)
        {
            return *this;
        }
        else
        {
            const std::wstring text = plat::Utf8ToWide(m_pString, static_cast<std::size_t>(Length()));
            return XpStringT<wchar_t>(text.data(), static_cast<long>(text.size()));
        }
    }

    // Drops the buffer. Afterwards only destruction or an assignment is valid.
    void release()
    {
        if (m_pBuffer)
            m_pBuffer->Release();
        m_pBuffer = nullptr;
        m_pString = nullptr;
    }

private:
    template <typename>
    friend class XpStringT;
    friend struct XpStringTestPeer<T>;

    static const T* orEmpty(const T* p) { return p ? p : Functions::NULL_STRING; }

    // A new private buffer holding the first n characters of p (and the first m of q).
    XpStringT(const T* p, long n, const T* q = nullptr, long m = 0) : m_pBuffer(new Buffer())
    {
        try
        {
            m_pBuffer->allocBuffer(n + m);
        }
        catch (...)
        {
            delete m_pBuffer;
            throw;
        }
        std::memcpy(m_pBuffer->m_data, p, static_cast<std::size_t>(n) * sizeof(T));
        if (m > 0)
            std::memcpy(m_pBuffer->m_data + n, q, static_cast<std::size_t>(m) * sizeof(T));
        m_pBuffer->m_length = n + m;
        m_pBuffer->m_data[n + m] = 0;
        m_pString = m_pBuffer->m_data;
    }

    // Swaps in a new buffer holding the current text with room for len characters in total: the
    // capacity that a clone followed by the buffer's Assign or Append of len characters would leave.
    Buffer* privateBuffer(long len, bool keepText)
    {
        Buffer* fresh = new Buffer();
        try
        {
            fresh->allocBuffer(m_pBuffer->m_length);
            fresh->allocBuffer(len);
        }
        catch (...)
        {
            delete fresh;
            throw;
        }
        if (keepText)
        {
            std::memcpy(fresh->m_data, m_pBuffer->m_data,
                        static_cast<std::size_t>(m_pBuffer->m_length) * sizeof(T));
            fresh->m_length = m_pBuffer->m_length;
        }
        fresh->m_data[fresh->m_length] = 0;
        Buffer* old = m_pBuffer;
        m_pBuffer = fresh;
        m_pString = fresh->m_data;
        return old;
    }

    void copy(const T* p)
    {
        p = orEmpty(p);
        copy(p, static_cast<long>(Functions::Length(p)));
    }

    void copy(const T* p, long len)
    {
        if (!m_pBuffer)
        {
            m_pBuffer = new Buffer();
            try
            {
                m_pBuffer->Assign(p, len);
            }
            catch (...)
            {
                delete m_pBuffer;
                m_pBuffer = nullptr;
                throw;
            }
        }
        else if (m_pBuffer->IsShared())
        {
            // p may point into the shared buffer: release it only after the copy.
            Buffer* old = privateBuffer(len, false);
            m_pBuffer->Assign(p, len);
            old->Release();
        }
        else
        {
            m_pBuffer->Assign(p, len);
        }
        m_pString = m_pBuffer->m_data;
    }

    void concatenate(const T* p)
    {
        p = orEmpty(p);
        concatenate(p, static_cast<long>(Functions::Length(p)));
    }

    void concatenate(const T* p, long len)
    {
        if (!m_pBuffer)
        {
            copy(p, len);
            return;
        }
        if (m_pBuffer->IsShared())
        {
            Buffer* old = privateBuffer(m_pBuffer->m_length + len, true);
            m_pBuffer->Append(p, len);
            old->Release();
        }
        else
        {
            m_pBuffer->Append(p, len);
        }
        m_pString = m_pBuffer->m_data;
    }

    void formatV(bool append, const T* format, va_list args);

    T* m_pString;
    Buffer* m_pBuffer;
};

template <typename T>
void XpStringT<T>::formatV(bool append, const T* format, va_list args)
{
    format = orEmpty(format);
    // A wide formatter cannot say how much room it needs, so its attempts stop here.
    constexpr std::size_t wideLimitBytes = std::size_t(64) << 20;

    // %s and %ls cross widths as UTF-8, and numbers are formatted as in "C" whatever the process locale;
    // the caller's errno survives.
    struct Restorer
    {
        int savedErrno;
        locale_t savedLocale;
        ~Restorer()
        {
            uselocale(savedLocale);
            errno = savedErrno;
        }
    } restore{errno, uselocale(plat::Utf8CtypeLocale())};

    T small[256];
    va_list attempt;
    va_copy(attempt, args);
    errno = 0;
    int n = Functions::VFormat(small, 256, format, attempt);
    const bool encodingError = n < 0 && (std::is_same_v<T, char> || errno == EILSEQ);
    va_end(attempt);
    if (n >= 0 && n < 256)
    {
        append ? concatenate(small, n) : copy(small, n);
        return;
    }

    T* result = nullptr;
    std::size_t size = 512;
    if (std::is_same_v<T, char> && n > 0)
        size = (static_cast<std::size_t>(n) / 512 + 1) * 512; // the first of 512, 1024, ... that holds it
    while (!encodingError)
    {
        if (!std::is_same_v<T, char> && size * sizeof(T) > wideLimitBytes)
            break;
        T* heap = static_cast<T*>(std::malloc(size * sizeof(T)));
        if (!heap)
            break;
        va_copy(attempt, args);
        errno = 0;
        n = Functions::VFormat(heap, size, format, attempt);
        const int err = errno;
        va_end(attempt);
        if (n >= 0 && static_cast<std::size_t>(n) < size)
        {
            result = heap;
            break;
        }
        std::free(heap);
        if (n < 0 && (std::is_same_v<T, char> || err == EILSEQ))
            break;
        if (std::is_same_v<T, char>)
            size = (static_cast<std::size_t>(n) / 512 + 1) * 512;
        else
            size = size < 65536 ? size + 512 : size * 2; // linear steps would make huge texts quadratic
    }

    if (!result)
    {
        if (!append)
            copy(Functions::NULL_STRING, 0);
        return;
    }
    try
    {
        append ? concatenate(result, n) : copy(result, n);
    }
    catch (...)
    {
        std::free(result);
        throw;
    }
    std::free(result);
}

// clang 14 instantiates the width-constrained members for the other width too, so under clang
// each user instantiates what it uses.
#if !defined(__clang__)
extern template class XpStringT<char>;
extern template class XpStringT<wchar_t>;
#endif

// Sum of the bytes taken as signed 8-bit values, wrapping at 32 bits: "abc" is 294.
inline std::size_t XpStringHashValue(const char* s)
{
    std::uint32_t sum = 0;
    for (; *s; ++s)
        sum += static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(*s)));
    return sum;
}

namespace __gnu_cxx
{
template <>
struct hash<XpStringT<char>>
{
    std::size_t operator()(const XpStringT<char>& s) const { return XpStringHashValue(s.GetBuffer()); }
};
} // namespace __gnu_cxx

template <>
struct std::hash<XpStringT<char>>
{
    std::size_t operator()(const XpStringT<char>& s) const { return XpStringHashValue(s.GetBuffer()); }
};
