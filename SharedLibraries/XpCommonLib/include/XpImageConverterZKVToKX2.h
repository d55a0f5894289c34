#pragma once

#include <functional>

#include "XpProcess.h"
#include "XpString.h"

// Told of each progress mark of a conversion, on the converting thread.
class IXpImageConverterZKVToKX2Progress
{
public:
    virtual ~IXpImageConverterZKVToKX2Progress() = default;
    // `value`: the number of marks received so far. The result is not used.
    virtual long OnProgress(double value) = 0;
};

// Converts a first-generation ZRW file into a KX2 file by running the "mrcmrconv" program of the
// resource folder and following its output. One conversion per object.
class XpImageConverterZKVToKX2 : public XpProcess
{
public:
    XpImageConverterZKVToKX2() = default;
    ~XpImageConverterZKVToKX2() override = default;

    XpStringT<char> getConverterPath();

    // Blocks until the program has ended. 0 or an error code; whether a target exists after a
    // failure is the program's affair (ours never leaves a partial one), so callers remove their own.
    virtual long Convert(const XpStringT<char>& source, const XpStringT<char>& target,
                         IXpImageConverterZKVToKX2Progress* progress);

    // One byte of the program's output into `byte`: 0, or the read's code (0x8103 at the end).
    using ByteSource = std::function<long(char& byte)>;
    // The output protocol: "+" marks, then "C" (0) or "E" with "F" or three digits; other bytes are
    // skipped. Reads nothing after the verdict. The end of the output gives the read's code.
    static long ParseConverterOutput(const ByteSource& next, IXpImageConverterZKVToKX2Progress* progress);

    // Tests only: run this program instead of the resource folder's; empty restores it.
    static void SetConverterPathForTesting(const XpStringT<char>& path);
};
