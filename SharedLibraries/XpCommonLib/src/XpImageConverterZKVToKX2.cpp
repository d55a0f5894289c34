/*
 * Runs a separate converter program on a source and a target path and turns what it prints into
 * one of the library's error codes. Convert launches the program, hands its pipe byte by byte to
 * ParseConverterOutput, then closes the pipes and waits, in that order. The program's path comes
 * from the resources folder unless a test path is set; that path is shared by all instances, and
 * g_pathLock guards it.
 */
#include "XpImageConverterZKVToKX2.h"

#include "XpErrors.h"
#include "XpFileErrors.h"
#include "XpFileOperation.h"
#include "XpImageErrors.h"
#include "XpPathUtil.h"

#include <cstdlib>
#include <mutex>

namespace
{

std::mutex g_pathLock;
XpStringT<char> g_pathForTesting;

// The number after "E" (as atoi reads its three characters) to a code.
long CodeForReport(int number)
{
    if (number == 102)
        return xperrFileOpenFailed;
    if (number >= 201 && number <= 205)
        return xperrImageBadFormat;
    if ((number >= 301 && number <= 303) || (number >= 401 && number <= 403))
        return xperrFileWriteFailed;
    if (number == 304)
        return xperrNoMemory;
    return xperrImageGeneric;
}

} // namespace

void XpImageConverterZKVToKX2::SetConverterPathForTesting(const XpStringT<char>& path)
{
    std::lock_guard<std::mutex> hold(g_pathLock);
    g_pathForTesting = path;
}

XpStringT<char> XpImageConverterZKVToKX2::getConverterPath()
{
    {
        std::lock_guard<std::mutex> hold(g_pathLock);
        if (!g_pathForTesting.IsEmpty())
            return g_pathForTesting;
    }
    return XpPathUtil::Concatenate(XpPathUtil::GetPath(XpPathUtil::PathResources, false), "mrcmrconv");
}

long XpImageConverterZKVToKX2::ParseConverterOutput(const ByteSource& next,
                                                    IXpImageConverterZKVToKX2Progress* progress)
{
    double marks = 0;
    // Bytes other than '+', 'C' and 'E' are skipped; the loop ends only at a verdict or when next
    // fails.
    for (;;)
    {
        char c = 0;
        const long read = next(c);
        if (read != xperrNone)
            return read;
        if (c == '+')
        {
            // Progress is the running count of marks, so the third '+' reports 3; no total is
            // known here.
            marks += 1;
            if (progress)
                progress->OnProgress(marks);
        }
        else if (c == 'C')
        {
            return xperrNone;
        }
        else if (c == 'E')
        {
            // The fourth byte stays zero and ends the string for atoi. "E304" leaves "304", which
            // becomes xperrNoMemory; "EF" returns before a second digit is read.
            char digits[4] = {};
            for (int i = 0; i < 3; ++i)
            {
                if (next(digits[i]) != xperrNone)
                    return xperrImageGeneric; // the number is missing
                if (i == 0 && digits[0] == 'F')
                    return xperrImageBadFormat;
            }
            return CodeForReport(std::atoi(digits));
        }
    }
}

long XpImageConverterZKVToKX2::Convert(const XpStringT<char>& source, const XpStringT<char>& target,
                                       IXpImageConverterZKVToKX2Progress* progress)
{
    if (!XpFileOperation::IsFileAvailable(source))
        return xperrFileNotFound;
    const long launched = Launch(getConverterPath(), {source, target}, 0);
    if (launched != xperrNone)
        return launched;

    const long code = ParseConverterOutput(
        [this](char& byte)
        {
            long long got = 0;
            const long read = ReadPipe(&byte, 1, &got);
            if (read != xperrNone)
                return read;
            return got == 1 ? long{xperrNone} : long{xperrFileEndOfFile};
        },
        progress);
    // Nothing more is read: a program still writing after its verdict must not block the wait.
    closeAllPipes();
    const long waited = Wait(nullptr);
    if (code == xperrNone)
        return waited;
    // The output ended without a verdict, so a failure reported by Wait says more than the end of
    // the pipe.
    if (code == xperrFileEndOfFile)
        return waited != xperrNone ? waited : code;
    return code;
}
