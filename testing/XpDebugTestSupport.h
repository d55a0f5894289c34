// A debug sink for tests: records failed assertions and traces while it is installed, so a test can
// check what was reported instead of the program stopping.
#pragma once

#include "XpDebugHooks.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace xptest
{

// Installs itself as the debug sink when constructed and puts the previous one back when
// destroyed, so nested recorders must end in reverse order. Reports are appended under one mutex,
// and the readers return copies taken under it, so threads may report while a test looks.
class RecordingDebugSink : public XpDebugSink
{
public:
    RecordingDebugSink() : m_previous(XpSetDebugSink(this)) {}
    ~RecordingDebugSink() override { XpSetDebugSink(m_previous); }
    // A copy's destructor would restore the previous sink while the original was still recording.
    RecordingDebugSink(const RecordingDebugSink&) = delete;
    RecordingDebugSink& operator=(const RecordingDebugSink&) = delete;

    void FailedAssertion(const char* condition, const char* file, long line) override
    {
        std::lock_guard lock(m_mutex);
        // Stored as std::string, so the text outlives the caller's buffer; a null pointer is not
        // allowed. One failure has the same index in all three vectors.
        m_assertions.push_back(condition);
        m_files.push_back(file);
        m_lines.push_back(line);
    }

    void Trace(const char* text) override
    {
        std::lock_guard lock(m_mutex);
        m_traces.push_back(text);
    }

    std::vector<std::string> Assertions() const
    {
        std::lock_guard lock(m_mutex);
        return m_assertions;
    }

    std::vector<std::string> AssertionFiles() const
    {
        std::lock_guard lock(m_mutex);
        return m_files;
    }

    std::vector<std::string> Traces() const
    {
        std::lock_guard lock(m_mutex);
        return m_traces;
    }

    // Empties the records but leaves the sink installed.
    void Clear()
    {
        std::lock_guard lock(m_mutex);
        m_assertions.clear();
        m_files.clear();
        m_lines.clear();
        m_traces.clear();
    }

private:
    XpDebugSink* m_previous;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_assertions;
    std::vector<std::string> m_files;
    std::vector<long> m_lines;
    std::vector<std::string> m_traces;
};

} // namespace xptest
