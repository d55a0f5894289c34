#pragma once

#include <map>

#include "XpSharedPtr.h"
#include "XpSignal.h"
#include "XpString.h"

// Turns first-generation ZRW files, which cannot be developed directly, into temporary KX2 files through
// the external converter program. One object serves one load: a path asked for twice is converted
// once. The temporary files live in the user's private temporary folder and go when the object is
// destroyed (the caller has read them into memory by then) or, for objects never destroyed, at exit.
// Used by one thread at a time.
class ZRWv1Converter
{
public:
    ZRWv1Converter();
    ~ZRWv1Converter();
    ZRWv1Converter(const ZRWv1Converter&) = delete;
    ZRWv1Converter& operator=(const ZRWv1Converter&) = delete;

    // The path of a KX2 file with the picture of `path`. The source is read once in 100 KiB steps with
    // `stop` tested after each; "" when `stop` was active, or when no temporary file could be made.
    // The converter's own result is not looked at: the caller loads whatever the file holds.
    XpStringT<char> GetConvertedFilepath(const XpStringT<char>& path, XpSharedPtr<XpSignal> stop);

private:
    std::map<XpStringT<char>, XpStringT<char>> m_converted;
};
