#include "XpFileLoader.h"

#include <climits>

#include "XpFile.h"

namespace
{
// Open for reading, shared, without an advisory lock.
constexpr long kShareNoLock = 2;
} // namespace

XpFileLoader::XpFileLoader() : m_loaded(0)
{
}

XpFileLoader::~XpFileLoader()
{
    Finalize();
}

void XpFileLoader::Initialize(XpStringT<char> path)
{
    Finalize();
    m_path = path;
}

void XpFileLoader::Finalize()
{
    m_loaded = 0;
    m_path = "";
    m_buffer.Inititalize(0);
}

bool XpFileLoader::Open(XpSharedPtr<XpSignal> cancel, long step)
{
    if (m_loaded != 0 && m_loaded == m_buffer.m_size)
    {
        return true;
    }
    XpFile file; // closed by its destructor on every return
    if (file.Open(m_path, XpAbstractFile::modeRead, kShareNoLock) != 0)
    {
        return false;
    }
    if (m_buffer.m_size == 0)
    {
        m_loaded = 0;
        const long long size = file.GetSize();
        // The buffer counts its bytes in an int: a larger file cannot be held.
        if (size < 0 || size > INT_MAX)
        {
            return false;
        }
        m_buffer.Inititalize(static_cast<int>(size));
        if (m_buffer.m_size != size)
        {
            return false;
        }
    }
    if (file.Seek(m_loaded, XpAbstractFile::seekBegin) != 0)
    {
        return false;
    }
    for (;;)
    {
        const long long rest = m_buffer.m_size - m_loaded;
        const long long want = step > 0 && step < rest ? step : rest;
        long long got = 0;
        if (want > 0)
        {
            // A short read at the end of a file that shrank, or a failed read, yields what it got; a
            // step that yields nothing ends the load.
            file.Read(m_buffer.m_pData + m_loaded, want, &got);
        }
        m_loaded += static_cast<long>(got);
        if (got == 0)
        {
            return true;
        }
        if (cancel && cancel->TestActive())
        {
            return false;
        }
    }
}
