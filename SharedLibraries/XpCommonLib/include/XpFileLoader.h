#pragma once

#include <new>

#include "XpSharedPtr.h"
#include "XpSignal.h"
#include "XpString.h"

// A plain heap array of T with its element count.
template <class T>
class Array
{
public:
    Array() = default;
    ~Array() { delete[] m_pData; }
    Array(const Array&) = delete;
    Array& operator=(const Array&) = delete;

    // Frees the old elements and allocates n new ones with undefined contents. When n is not positive,
    // or the memory cannot be had, the array is left empty (null data, size 0).
    void Inititalize(int n)
    {
        delete[] m_pData;
        m_pData = nullptr;
        m_size = 0;
        if (n > 0)
        {
            m_pData = new (std::nothrow) T[n];
            if (m_pData != nullptr)
            {
                m_size = n;
            }
        }
    }

    T* m_pData = nullptr;
    int m_size = 0;
};

// Reads a whole file into memory step by step, testing a cancel signal between steps, so that a queued
// call can give way and later resume where it stopped. m_buffer.m_pData holds the file's bytes, of which
// the first m_loaded are valid.
class XpFileLoader
{
public:
    XpFileLoader();
    ~XpFileLoader();
    XpFileLoader(const XpFileLoader&) = delete;
    XpFileLoader& operator=(const XpFileLoader&) = delete;

    void Initialize(XpStringT<char> path);
    void Finalize();
    // True once the whole file is in the buffer. False when the file cannot be opened or read into
    // memory, or when cancel is active after a step that read bytes; a later call resumes at m_loaded.
    bool Open(XpSharedPtr<XpSignal> cancel, long step);

    XpStringT<char> m_path;
    long m_loaded;
    Array<unsigned char> m_buffer;
};
