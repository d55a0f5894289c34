// The pipe between the suite's programs and the browser: parsing one message, and a message's round
// trip from a sender to a reader in another process and back to the sender through a plain pipe.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "CommandEncode.h"
#include "MessageReader.h"
#include "MessageSender.h"

namespace
{

const char kPath[] = "/home/someone/Pictures/2026 Winter/DSC01234 \xC3\xA9t\xC3\xA9.ZRW";

void BM_ParseMessage(benchmark::State& state)
{
    const XpStringT<char> message = CommandEncode::ComposeMessage(kPath, 2, 12);
    CommandEncode::Command request;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(CommandEncode::ParseMessage(message, request));
        benchmark::DoNotOptimize(request.version);
    }
}
BENCHMARK(BM_ParseMessage);

void BM_ComposeMessage(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(CommandEncode::ComposeMessage(kPath, 1, 0));
}
BENCHMARK(BM_ComposeMessage);

// A reader process that parses each message and answers one byte; "/quit" ends it.
[[noreturn]] void runReader(int answer)
{
    MessageReader reader(CommandEncode::PIPE_NAME);
    std::vector<XpStringT<char>> messages;
    while (reader.ReadMessage(messages) == kPipeSuccess)
    {
        for (const XpStringT<char>& message : messages)
        {
            CommandEncode::Command request;
            CommandEncode::ParseMessage(message, request);
            if (request.path == "/quit")
                ::_exit(0);
            if (::write(answer, "k", 1) != 1)
                ::_exit(1);
        }
        messages.clear();
    }
    ::_exit(1);
}

// Send → received and parsed in the reader process → answer seen by the sender. Only the attempt
// that reached a listening reader is timed: between two connections the reader makes a new FIFO,
// and a sender that comes too early retries.
void BM_PipeRoundTrip(benchmark::State& state)
{
    char folder[] = "/tmp/pipe-bench-XXXXXX";
    if (!::mkdtemp(folder))
    {
        state.SkipWithError("no temporary folder");
        return;
    }
    ::setenv("TMPDIR", folder, 1);
    int answer[2];
    if (::pipe2(answer, O_CLOEXEC) != 0)
    {
        state.SkipWithError("no pipe");
        return;
    }
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ::close(answer[0]);
        runReader(answer[1]);
    }
    ::close(answer[1]);
    const XpStringT<char> message = CommandEncode::ComposeMessage(kPath, 2, 12);
    for (auto _ : state)
    {
        for (;;)
        {
            const auto start = std::chrono::steady_clock::now();
            if (MessageSender::SendMessage(CommandEncode::PIPE_NAME, message))
            {
                char byte;
                if (::read(answer[0], &byte, 1) != 1)
                {
                    state.SkipWithError("the reader went away");
                    break;
                }
                state.SetIterationTime(
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    }
    SendMessageWithRetry(CommandEncode::PIPE_NAME, CommandEncode::ComposeMessage("/quit", 1, 0));
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(answer[0]);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
BENCHMARK(BM_PipeRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
