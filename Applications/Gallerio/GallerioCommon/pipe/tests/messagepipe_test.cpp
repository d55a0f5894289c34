// The FIFO between the suite's programs and the browser: framing, the rendezvous, stopping the reader in
// every state, and writers and files that do not play by the rules.

#include "MessageReader.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "CommandEncode.h"
#include "MessageSender.h"
#include "XpTestSupport.h"
#include "plat/Process.h"

namespace
{

using namespace std::chrono_literals;
using Messages = std::vector<XpStringT<char>>;
using Clock = std::chrono::steady_clock;

std::string S(const XpStringT<char>& text)
{
    return std::string(text.GetBuffer());
}

std::vector<std::string> Texts(const Messages& messages)
{
    std::vector<std::string> texts;
    for (const XpStringT<char>& message : messages)
        texts.push_back(S(message));
    return texts;
}

// Whether a descriptor of process `pid` names `path` (a FIFO that is still linked or was removed).
bool HoldsDescriptorOf(const std::string& pid, const std::string& path)
{
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc/" + pid + "/fd", error), end; !error && it != end;
         it.increment(error))
    {
        std::error_code ignored;
        const std::string target = std::filesystem::read_symlink(it->path(), ignored).string();
        if (target == path || target == path + " (deleted)")
            return true;
    }
    return false;
}

// Writes `bytes` into the FIFO as a writer that ignores the protocol: blocking writes, the path left
// alone. Retries the open until a reader holds the FIFO.
bool RawWrite(const std::string& path, const std::string& bytes, bool closeAfter = true)
{
    int fd = -1;
    const auto deadline = Clock::now() + 10s;
    while ((fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(2ms);
    if (fd < 0)
        return false;
    ::fcntl(fd, F_SETFL, 0);
    std::size_t done = 0;
    while (done < bytes.size())
    {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    if (closeAfter)
        ::close(fd);
    return done == bytes.size();
}

class Pipe : public ::testing::Test
{
protected:
    void SetUp() override { ::signal(SIGPIPE, SIG_IGN); }

    std::string FifoPath() const { return S(PipePathFor(CommandEncode::PIPE_NAME)); }

    // Runs one ReadMessage on a thread of its own.
    std::future<long> ReadAsync(MessageReader& reader, Messages& messages)
    {
        return std::async(std::launch::async, [&reader, &messages] { return reader.ReadMessage(messages); });
    }

    // Until the reader holds the FIFO open.
    void WaitUntilListening()
    {
        const auto deadline = Clock::now() + 10s;
        while (!HoldsDescriptorOf("self", FifoPath()) && Clock::now() < deadline)
            std::this_thread::sleep_for(200us);
        ASSERT_TRUE(HoldsDescriptorOf("self", FifoPath()));
    }

    // Reads until `count` messages have come.
    Messages ReadAll(MessageReader& reader, std::size_t count)
    {
        Messages messages;
        while (messages.size() < count)
        {
            if (reader.ReadMessage(messages) != kPipeSuccess)
                break;
        }
        return messages;
    }

    xptest::TempFolder m_folder{"pipe"};
    xptest::ScopedEnv m_env{"TMPDIR", m_folder.Root()};
    xptest::HangGuard m_guard{"pipe test", 100};
};

TEST_F(Pipe, FramingAcrossReadsAndConnections)
{
    MessageReader reader(CommandEncode::PIPE_NAME);
    EXPECT_EQ(S(reader.GetPath()), m_folder.Root() + "/tavu-mireal-" + std::to_string(::getuid()) + "/tavuRawApp_Pipe");

    // Two messages in one write come back from one call, in order.
    Messages messages;
    auto pending = ReadAsync(reader, messages);
    ASSERT_TRUE(RawWrite(FifoPath(), std::string("%2Fa?Command=1\0%2Fb?Command=2\0", 30)));
    EXPECT_EQ(pending.get(), kPipeSuccess);
    EXPECT_EQ(Texts(messages), (std::vector<std::string>{"%2Fa?Command=1", "%2Fb?Command=2"}));

    // A 3000-byte message takes three reads and is delivered whole.
    const std::string big(3000, 'x');
    messages.clear();
    pending = ReadAsync(reader, messages);
    ASSERT_TRUE(RawWrite(FifoPath(), big + '\0'));
    EXPECT_EQ(pending.get(), kPipeSuccess);
    EXPECT_EQ(Texts(messages), std::vector<std::string>{big});

    // Bytes without their NUL wait for the next writer and are put in front of its bytes.
    messages.clear();
    pending = ReadAsync(reader, messages);
    ASSERT_TRUE(RawWrite(FifoPath(), "%2Fjoined"));
    ASSERT_TRUE(SendMessageWithRetry(CommandEncode::PIPE_NAME, "%2Fpart?Command=1", 5000ms));
    EXPECT_EQ(pending.get(), kPipeSuccess);
    EXPECT_EQ(Texts(messages), std::vector<std::string>{"%2Fjoined%2Fpart?Command=1"});

    // Every byte but NUL is carried as it is.
    std::string all;
    for (int byte = 1; byte < 256; ++byte)
        all += static_cast<char>(byte);
    messages.clear();
    pending = ReadAsync(reader, messages);
    ASSERT_TRUE(RawWrite(FifoPath(), all + '\0'));
    EXPECT_EQ(pending.get(), kPipeSuccess);
    EXPECT_EQ(Texts(messages), std::vector<std::string>{all});
}

TEST_F(Pipe, SenderWritesOnlyIntoAListeningFifoOfThisUser)
{
    const std::string path = FifoPath();
    const auto sendAtOnce = [&] {
        const auto start = Clock::now();
        const bool sent = MessageSender::SendMessage(CommandEncode::PIPE_NAME, "%2Fa?Command=1");
        EXPECT_LT(Clock::now() - start, 1s); // never waits for a reader
        return sent;
    };

    EXPECT_FALSE(sendAtOnce()); // no FIFO
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_FALSE(sendAtOnce()); // a FIFO without a reader (ENXIO)
    EXPECT_TRUE(std::filesystem::exists(path));
    ::unlink(path.c_str());

    // A file or a link planted at the path receives nothing, and stays.
    ASSERT_TRUE(xptest::WriteFile(path, "keep"));
    EXPECT_FALSE(sendAtOnce());
    EXPECT_EQ(xptest::ReadFile(path), "keep");
    ::unlink(path.c_str());
    const std::string target = m_folder.Path("target");
    ASSERT_TRUE(xptest::WriteFile(target, "keep"));
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    EXPECT_FALSE(sendAtOnce());
    EXPECT_EQ(xptest::ReadFile(target), "keep");
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    ::unlink(path.c_str());

    // Another user's FIFO, even with a reader on it.
    ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
    if (::chown(path.c_str(), 65534, 65534) != 0)
        GTEST_SKIP() << "cannot give a FIFO to another user here";
    const int foreignReader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(foreignReader, 0);
    EXPECT_FALSE(sendAtOnce());
    char byte;
    EXPECT_LE(::read(foreignReader, &byte, 1), 0);
    ::close(foreignReader);
}

TEST_F(Pipe, StopDuringOpenFailsOnceThenReportsNotOpen)
{
    MessageReader reader(CommandEncode::PIPE_NAME);
    Messages messages;
    auto pending = ReadAsync(reader, messages);
    WaitUntilListening();
    reader.GetStopHandle().Stop();
    EXPECT_EQ(pending.get(), kPipeFailure);
    EXPECT_TRUE(reader.IsStopped());
    EXPECT_EQ(reader.ReadMessage(messages), kPipeNotOpen);
    EXPECT_EQ(reader.ReadMessage(messages), kPipeNotOpen);
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(FifoPath())));
}

// A stop reaches the reader waiting for a writer, reading from a writer that holds the FIFO and sends
// nothing, and anywhere between its check of the stop and its open.
TEST_F(Pipe, StopReachesTheReaderInEveryState)
{
    constexpr int kRounds = 1000;
    enum State
    {
        waiting,
        silentWriter,
        starting,
        stoppedBeforeTheCall,
    };
    std::vector<double> latencies;
    for (int round = 0; round < kRounds; ++round)
    {
        for (State state : {waiting, silentWriter, starting, stoppedBeforeTheCall})
        {
            MessageReader reader(CommandEncode::PIPE_NAME);
            const MessageReader::StopHandle stop = reader.GetStopHandle();
            Messages messages;
            if (state == stoppedBeforeTheCall)
                stop.Stop();
            auto pending = ReadAsync(reader, messages);
            int writer = -1;
            if (state == waiting || state == silentWriter)
                WaitUntilListening();
            if (state == silentWriter)
            {
                writer = ::open(FifoPath().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                ASSERT_GE(writer, 0);
                ASSERT_EQ(::write(writer, "%2Fhalf", 7), 7);
            }
            const auto start = Clock::now();
            stop.Stop();
            ASSERT_EQ(pending.wait_for(10s), std::future_status::ready) << "state " << state;
            latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            EXPECT_EQ(pending.get(), kPipeFailure) << "state " << state;
            EXPECT_EQ(reader.ReadMessage(messages), kPipeNotOpen);
            if (writer >= 0)
                ::close(writer);
        }
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("stop to return: median %.3f ms, max %.3f ms over %zu stops\n", latencies[latencies.size() / 2],
                latencies.back(), latencies.size());
    EXPECT_LT(latencies[latencies.size() / 2], 100.0);
}

TEST_F(Pipe, HostileWritersNeitherHangTheReaderNorGrowItsBuffer)
{
    MessageReader reader(CommandEncode::PIPE_NAME);
    const std::string path = FifoPath();
    auto writeFromChild = [&path](const std::string& bytes) {
        xptest::HoldingProcess child([&] { return RawWrite(path, bytes); });
        return child.Made();
    };

    // 1 MiB without a NUL: dropped, with the bytes up to the next NUL, which end the first good message.
    Messages messages;
    auto pending = ReadAsync(reader, messages);
    WaitUntilListening();
    ASSERT_TRUE(writeFromChild(std::string(1 << 20, 'A')));
    ASSERT_TRUE(SendMessageWithRetry(CommandEncode::PIPE_NAME, "%2Ffirst?Command=1", 5000ms));
    ASSERT_TRUE(SendMessageWithRetry(CommandEncode::PIPE_NAME, "%2Fsecond?Command=1", 5000ms));
    EXPECT_EQ(pending.get(), kPipeSuccess);
    EXPECT_EQ(Texts(messages), std::vector<std::string>{"%2Fsecond?Command=1"});
    EXPECT_LE(reader.GetPeakPendingLength(), MessageReader::kMaxPendingBytes);
    EXPECT_EQ(reader.GetPendingLength(), 0u);

    // A burst of 10 000 messages on one connection arrives whole and in order.
    constexpr int kBurst = 10000;
    std::string burst;
    std::vector<std::string> expected;
    for (int i = 0; i < kBurst; ++i)
    {
        expected.push_back(S(CommandEncode::ComposeMessage(("/burst/" + std::to_string(i) + ".jpg").c_str(), 1, 0)));
        burst += expected.back() + '\0';
    }
    std::thread child([&] { EXPECT_TRUE(writeFromChild(burst)); });
    EXPECT_EQ(Texts(ReadAll(reader, kBurst)), expected);
    child.join();
    EXPECT_LE(reader.GetPeakPendingLength(), MessageReader::kMaxPendingBytes);
}

TEST_F(Pipe, WhateverIsPlantedAtThePathIsReplacedByTheReadersFifo)
{
    const std::string path = FifoPath();
    const std::string target = m_folder.Path("target");
    ASSERT_TRUE(xptest::WriteFile(target, "keep"));
    struct Plant
    {
        const char* what;
        std::function<bool()> make;
    };
    const Plant plants[] = {
        {"regular file", [&] { return xptest::WriteFile(path, "planted"); }},
        {"symbolic link", [&] { return ::symlink(target.c_str(), path.c_str()) == 0; }},
        {"folder", [&] { return ::mkdir(path.c_str(), 0700) == 0; }},
        {"another user's FIFO",
         [&] { return ::mkfifo(path.c_str(), 0666) == 0 && ::chown(path.c_str(), 65534, 65534) == 0; }},
    };
    for (const Plant& plant : plants)
    {
        SCOPED_TRACE(plant.what);
        if (!plant.make())
        {
            std::printf("%s could not be planted here: not checked\n", plant.what);
            std::filesystem::remove_all(path);
            continue;
        }
        MessageReader reader(CommandEncode::PIPE_NAME);
        Messages messages;
        auto pending = ReadAsync(reader, messages);
        ASSERT_TRUE(SendMessageWithRetry(CommandEncode::PIPE_NAME, "%2Fa?Command=1", 5000ms));
        EXPECT_EQ(pending.get(), kPipeSuccess);
        EXPECT_EQ(Texts(messages), std::vector<std::string>{"%2Fa?Command=1"});
        EXPECT_EQ(xptest::ReadFile(target), "keep");
        reader.Stop();
    }
}

TEST_F(Pipe, ASilentConnectionIsClosedAndItsBytesKept)
{
    MessageReader reader(CommandEncode::PIPE_NAME);
    const std::string path = FifoPath();
    Messages messages;
    auto pending = ReadAsync(reader, messages);
    WaitUntilListening();
    // A writer that takes the FIFO off the path as the protocol says, sends half a message and stays.
    xptest::HoldingProcess writer([&] {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        return fd >= 0 && ::unlink(path.c_str()) == 0 && ::write(fd, "%2Fslow", 7) == 7;
    });
    ASSERT_TRUE(writer.Made());
    ASSERT_TRUE(SendMessageWithRetry(CommandEncode::PIPE_NAME, "%2Frest?Command=1",
                                     std::chrono::milliseconds(NamedPipe::kIdleConnectionMilliseconds * 4)));
    EXPECT_EQ(pending.get(), kPipeSuccess);
    EXPECT_EQ(Texts(messages), std::vector<std::string>{"%2Fslow%2Frest?Command=1"});
}

// A writer that takes the FIFO off the path and writes only after the reader's next idle tick is still
// read: ending the connection at that tick could close the reading end between a write and its close, and
// the writer would count a lost message as sent.
TEST_F(Pipe, AWriterWhoseWriteFollowsAnIdleTickIsRead)
{
    MessageReader reader(CommandEncode::PIPE_NAME);
    const std::string path = FifoPath();
    Messages messages;
    auto pending = ReadAsync(reader, messages);
    WaitUntilListening();
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::unlink(path.c_str()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(NamedPipe::kIdleConnectionMilliseconds * 3 / 2));
    const char message[] = "%2Flate?Command=1";
    const auto previous = ::signal(SIGPIPE, SIG_IGN);
    const ssize_t written = ::write(fd, message, sizeof message);
    ::signal(SIGPIPE, previous);
    ::close(fd);
    EXPECT_EQ(written, static_cast<ssize_t>(sizeof message));
    if (pending.wait_for(10s) != std::future_status::ready)
        reader.Stop();
    pending.wait();
    EXPECT_EQ(Texts(messages), std::vector<std::string>{"%2Flate?Command=1"});
}

TEST_F(Pipe, AChildStartedMeanwhileHoldsNoDescriptorOfTheFifo)
{
    MessageReader reader(CommandEncode::PIPE_NAME);
    Messages messages;
    auto pending = ReadAsync(reader, messages);
    WaitUntilListening();
    plat::ChildPipes child;
    ASSERT_EQ(plat::SpawnWithPipes("/bin/cat", {"cat"}, child), plat::SpawnResult::started);
    const std::string pid = std::to_string(child.pid);
    // The child is running once /proc shows its program.
    const auto deadline = Clock::now() + 10s;
    while (std::filesystem::read_symlink("/proc/" + pid + "/exe").filename() != "cat" && Clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(HoldsDescriptorOf(pid, FifoPath()));
    bool eventDescriptor = false;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc/" + pid + "/fd", error), end; !error && it != end;
         it.increment(error))
    {
        std::error_code ignored;
        eventDescriptor |= std::filesystem::read_symlink(it->path(), ignored).string().find("eventfd") !=
                           std::string::npos;
    }
    EXPECT_FALSE(eventDescriptor);
    ::close(child.toChild);
    ::close(child.fromChild);
    int code = -1;
    plat::WaitForChild(child.pid, code);
    reader.Stop();
    EXPECT_EQ(pending.get(), kPipeFailure);
}

TEST_F(Pipe, SendToolHandsAPathToTheReader)
{
    MessageReader reader(CommandEncode::PIPE_NAME);
    Messages messages;
    auto pending = ReadAsync(reader, messages);
    plat::ChildPipes child;
    ASSERT_EQ(plat::SpawnWithPipes(GALLERIO_SEND_PATH,
                                   {"gallerio_send", "--command", "2", "--version", "3", "/tmp/a b#1.ZRW"}, child),
              plat::SpawnResult::started);
    ::close(child.toChild);
    ::close(child.fromChild);
    int code = -1;
    ASSERT_EQ(plat::WaitForChild(child.pid, code), plat::ChildEnd::exited);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(pending.get(), kPipeSuccess);
    ASSERT_EQ(messages.size(), 1u);
    CommandEncode::Command request;
    EXPECT_TRUE(CommandEncode::ParseMessage(messages[0], request));
    EXPECT_EQ(S(request.path), "/tmp/a b#1.ZRW");
    EXPECT_EQ(request.command, 2);
    EXPECT_EQ(request.version, 3);
}

} // namespace
