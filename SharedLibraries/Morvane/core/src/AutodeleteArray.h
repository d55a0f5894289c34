#ifndef MORVANE_AUTODELETEARRAY_H
#define MORVANE_AUTODELETEARRAY_H

#include <cstddef>

// Owns one array made with new[] and frees it on every way out of the scope that holds it.
template <typename T>
class AutodeleteArray
{
public:
    explicit AutodeleteArray(T* p) : pointer(p) {}
    virtual ~AutodeleteArray()
    {
        delete[] pointer;
        pointer = nullptr;
    }

    T* get() const { return pointer; }
    T& operator[](std::ptrdiff_t i) const { return pointer[i]; }

private:
    AutodeleteArray(AutodeleteArray const&);
    AutodeleteArray& operator=(AutodeleteArray const&);

    T* pointer;
};

#endif
