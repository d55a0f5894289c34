#pragma once

// The browser's side of the pipe: a thread that reads the messages other programs send, parses them and
// applies the drop rules, and hands each message's workspace-manager work to the main thread as one call
// that it waits for. Those calls run only at the top level of the main loop, never inside a modal run.

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "MessageReader.h"
#include "XpString.h"

class PipeCommandReader
{
public:
    explicit PipeCommandReader(const XpStringT<char>& pipeName);
    // Stops the threads when still running.
    ~PipeCommandReader();
    PipeCommandReader(const PipeCommandReader&) = delete;
    PipeCommandReader& operator=(const PipeCommandReader&) = delete;

    // Starts the reader thread once; later calls do nothing.
    void Start();
    // Main thread: wakes the reader wherever it waits, answers the calls still waiting for the main
    // thread "dropped" (and the one under way, when stopping from inside it), joins. Nothing more runs
    // on the main thread for the pipe afterwards.
    void Stop();
    bool IsRunning() const { return m_thread.joinable(); }

    // The program's own start-up files: carried out under the same parse, rules and order as a read of
    // the FIFO, without going through it (the FIFO may not exist yet).
    void Inject(std::vector<XpStringT<char>> messages);

    // Carries out one read, in order. Not on the main thread: each message waits there for its turn.
    void analyzePipeMessage(const std::vector<XpStringT<char>>& messages);

    // Main thread: runs the calls that wait for it, unless a modal run is under way (then they are
    // retried after it). The reader posts this itself; a program calls it when a modal run ends.
    void ServeMain();

    // Whether the main thread is inside a modal run now; the dialog kit's depth by default.
    static void SetModalProbe(std::function<bool()> probe);

    MessageReader& GetReader() { return m_reader; }

    // Reader-thread body: reads until the reader fails or is stopped; 0.
    static unsigned long ReadLoop(PipeCommandReader* self);

private:
    struct Gate;

    // False when the call was dropped (stopping) without running.
    bool runOnMain(std::function<void()> call);

    MessageReader m_reader;
    std::shared_ptr<Gate> m_gate;
    std::thread m_thread;
    std::vector<std::thread> m_injectors;
    std::atomic<bool> m_stopping{false};
};
