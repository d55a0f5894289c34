#pragma once

#include <atomic>

#include "XpImageConverterZKVToKX2.h"
#include "XpString.h"

class XpThread;

// Turns a first-generation ZRW file into a temporary KX2 file in the user's temporary folder, on a
// thread of its own, through the external converter program. Posts 20039 for each progress mark and
// 20040 when the thread ends. One conversion per object; the temporary file belongs to the caller from
// Convert on, and outlives the converter.
class HfZRWConverter : public IXpImageConverterZKVToKX2Progress
{
public:
    HfZRWConverter();
    // Waits for a conversion that was not collected.
    ~HfZRWConverter() override;
    HfZRWConverter(const HfZRWConverter&) = delete;
    HfZRWConverter& operator=(const HfZRWConverter&) = delete;

    // Makes "<source name><8-digit counter>.KX2", empty, and starts the conversion into it. 0 with the
    // path in temporary; 0x8100 when no name could be made; 0x8200 when the thread did not start, the
    // file then removed again. temporary is set only on success.
    long Convert(const XpStringT<char>& source, XpStringT<char>& temporary);
    // The conversion's result once the thread has ended; 0 when no thread is pending.
    long Wait();
    // Posts 20039 with the value truncated; always 0 (go on).
    long OnProgress(double value) override;

    // A flag the conversion thread clears once it has posted its end, for a caller who must know the
    // end was already posted; set before Convert. Not owned.
    void SetRunningFlag(std::atomic<bool>* running) { m_running = running; }

    // Tests only: while set, conversion threads fail to start.
    static void SetThreadStartFailsForTesting(bool fails);

private:
    static void* convertThreadProc(void* object);

    XpStringT<char> m_srcPath;
    XpStringT<char> m_tmpPath;
    XpThread* m_pThread = nullptr;
    std::atomic<bool>* m_running = nullptr;
    XpImageConverterZKVToKX2 m_converter;
};
