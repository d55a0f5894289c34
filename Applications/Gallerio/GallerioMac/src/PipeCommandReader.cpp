/*
 * Reads messages from a named pipe on a thread of its own and has their commands carried out on
 * the main thread. ReadLoop passes each read to analyzePipeMessage, which parses the messages and
 * gives the work to runOnMain. That queues a call in the shared Gate, posts a wake-up and waits
 * until Gate::Serve has run the call or Gate::Close has dropped it. Stop closes the gate before
 * joining the threads, since a thread still waiting for the main thread would never end.
 */
#include "PipeCommandReader.h"

#include <strings.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include "CommandEncode.h"
#include "GaDelayCmd.h"
#include "HbCTP.h"
#include "Preview.h"
#include "WorkspaceManager.h"
#include "XfApplication.h"
#include "plat/MainThreadQueue.h"
#include "plat/Panel.h"
#include "plat/Timer.h"

namespace
{

using Text = XpStringT<char>;

std::string plain(const Text& text)
{
    return std::string(text.GetBuffer(), static_cast<std::size_t>(text.Length()));
}

std::function<bool()>& modalProbe()
{
    static std::function<bool()> probe;
    return probe;
}

bool insideModalRun()
{
    const std::function<bool()>& probe = modalProbe();
    // Without a probe the count of the platform layer's own modal panels decides.
    return probe ? probe() : plat::Panel::ModalDepth() > 0;
}

bool isFolder(const Text& path)
{
    struct stat info
    {
    };
    // stat follows links, so a link to a folder counts as a folder, and a path that can't be
    // examined does not.
    return ::stat(plain(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// From the last dot of the last component, the dot included, against the string table's extension.
bool hasWorkspaceExtension(const Text& path)
{
    const std::string text = plain(path);
    const std::size_t slash = text.rfind('/');
    const std::size_t dot = text.rfind('.');
    // In "/a.b/file" the last dot is at 2 and the last slash at 4, so the dot belongs to a folder
    // and the file has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return false;
    const std::string extension = plain(XfFindString("Strings/WSP/Extension"));
    return !extension.empty() && ::strcasecmp(text.c_str() + dot, extension.c_str()) == 0;
}

} // namespace

// Calls of the reader for the main thread, each waited for by the reader that queued it.
struct PipeCommandReader::Gate
{
    struct Call
    {
        std::function<void()> call;
        // Releases the waiter, while `ran` tells it the outcome: Serve sets both, Close sets this
        // one alone.
        bool done = false;
        bool ran = false;
    };

    // Guards the queue, `closed` and the two flags of each call.
    std::mutex mutex;
    std::condition_variable finished;
    std::deque<std::shared_ptr<Call>> calls;
    bool closed = false;
    // Main thread only.
    bool serving = false;
    std::shared_ptr<Call> running; // the call under way on the main thread
    std::unique_ptr<plat::Timer> retry;

    // Runs on the main thread and empties the whole queue, so a later wake-up may find nothing to
    // do.
    void Serve(const std::shared_ptr<Gate>& self)
    {
        {
            std::lock_guard<std::mutex> hold(mutex);
            if (closed)
                return;
        }
        // A call can start an event loop that brings Serve in again; `serving` keeps a second call
        // from running inside the first.
        if (serving || insideModalRun())
        {
            // A modal run serves the queue too: come back once it has ended.
            if (!retry)
                retry = plat::Timer::Create([weak = std::weak_ptr<Gate>(self)]
                                            {
                                                // The gate owns the timer, so a strong pointer in
                                                // its handler would keep both alive for good.
                                                if (const std::shared_ptr<Gate> gate = weak.lock())
                                                    gate->Serve(gate);
                                            });
            retry->Start(std::chrono::milliseconds(20));
            return;
        }
        serving = true;
        for (;;)
        {
            std::shared_ptr<Call> next;
            {
                std::lock_guard<std::mutex> hold(mutex);
                if (calls.empty())
                    break;
                next = calls.front();
                calls.pop_front();
            }
            running = next;
            // Runs without the lock: the call may take long, and if it leads to Stop, Close needs
            // this same mutex.
            next->call();
            // Lets go of what the call captured here on the main thread, before its waiter goes
            // on.
            next->call = nullptr;
            running = nullptr;
            {
                std::lock_guard<std::mutex> hold(mutex);
                // If Close has already answered this waiter, these writes reach nobody, but the
                // shared Call keeps them valid.
                next->done = true;
                next->ran = true;
            }
            finished.notify_all();
        }
        serving = false;
    }

    // `underWay`: the main thread's call under way when closing from inside it (a modal run it started
    // may end the program): its waiter is answered "dropped" at once, so that joining the reader never
    // waits for a call lower on the closing thread's own stack. The call itself runs to its end.
    void Close(const std::shared_ptr<Call>& underWay)
    {
        // Declared outside the lock, so this list lets go of the dropped calls after the mutex is
        // free.
        std::deque<std::shared_ptr<Call>> dropped;
        {
            std::lock_guard<std::mutex> hold(mutex);
            closed = true;
            dropped.swap(calls);
            for (const std::shared_ptr<Call>& call : dropped)
                call->done = true;
            if (underWay)
                underWay->done = true;
        }
        finished.notify_all();
    }
};

PipeCommandReader::PipeCommandReader(const Text& pipeName) : m_reader(pipeName), m_gate(std::make_shared<Gate>()) {}

PipeCommandReader::~PipeCommandReader()
{
    Stop();
}

void PipeCommandReader::SetModalProbe(std::function<bool()> probe)
{
    // One probe serves the whole program, and Serve reads it on the main thread without a lock.
    modalProbe() = std::move(probe);
}

void PipeCommandReader::Start()
{
    // A second start does nothing, and a stopped reader can't be started again because m_stopping
    // stays set.
    if (m_thread.joinable() || m_stopping.load())
        return;
    m_thread = std::thread(&PipeCommandReader::ReadLoop, this);
}

unsigned long PipeCommandReader::ReadLoop(PipeCommandReader* self)
{
    std::vector<Text> messages;
    while (self->m_reader.ReadMessage(messages) == kPipeSuccess)
    {
        self->analyzePipeMessage(messages);
        messages.clear();
    }
    return 0;
}

void PipeCommandReader::Inject(std::vector<Text> messages)
{
    if (messages.empty() || m_stopping.load())
        return;
    // Each batch gets its own thread because analyzePipeMessage waits for the main thread, which
    // would block itself by running it directly. The threads are joined in Stop.
    m_injectors.emplace_back([this, batch = std::move(messages)] { analyzePipeMessage(batch); });
}

void PipeCommandReader::Stop()
{
    // Set first, so that Start and Inject begin no new thread from here on.
    m_stopping.store(true);
    m_reader.Stop();
    const bool onMain = plat::MainThreadQueue::Instance().IsMainThread();
    // `running` belongs to the main thread, so another thread passes null and its join waits for
    // the call under way to finish.
    m_gate->Close(onMain ? m_gate->running : nullptr);
    if (m_thread.joinable())
        m_thread.join();
    for (std::thread& injector : m_injectors)
        injector.join();
    m_injectors.clear();
    // Another thread leaves the timer alone; if it still fires, it finds the gate gone or closed.
    if (onMain)
        m_gate->retry.reset();
}

void PipeCommandReader::ServeMain()
{
    m_gate->Serve(m_gate);
}

// Returns true once the call has run, and false if the gate was closed or dropped it. It must not
// be used on the main thread, which would then wait for itself.
bool PipeCommandReader::runOnMain(std::function<void()> call)
{
    auto waiting = std::make_shared<Gate::Call>();
    waiting->call = std::move(call);
    {
        std::lock_guard<std::mutex> hold(m_gate->mutex);
        if (m_gate->closed)
            return false;
        m_gate->calls.push_back(waiting);
    }
    // The post holds the gate itself, not the reader, so it may arrive after the reader is gone.
    plat::MainThreadQueue::Instance().Post([gate = m_gate] { gate->Serve(gate); });
    std::unique_lock<std::mutex> hold(m_gate->mutex);
    // notify_all wakes every waiter, so each checks the flag of its own call.
    m_gate->finished.wait(hold, [&] { return waiting->done; });
    return waiting->ran;
}

void PipeCommandReader::analyzePipeMessage(const std::vector<Text>& messages)
{
    // The read's files form one batch for the manager, ended whichever way the read ends. Written on
    // the main thread while this thread waits for it; shared, as a call answered "dropped" outlives this frame.
    const auto handingOver = std::make_shared<std::atomic<bool>>(false);
    struct EndBatch
    {
        PipeCommandReader& reader;
        std::shared_ptr<std::atomic<bool>> begun;
        ~EndBatch()
        {
            // Only a file that is not a workspace begins a hand-over, so a read of folders,
            // workspaces or previews alone sends no end.
            if (*begun)
                reader.runOnMain([]
                                 {
                                     if (const XpSharedPtr<WorkspaceManager> manager = WorkspaceManager::GetInstance())
                                         manager->EndHandOver();
                                 });
        }
    } endBatch{*this, handingOver};
    for (const Text& message : messages)
    {
        CommandEncode::Command request;
        // A message that can't be parsed is skipped and the next one tried, whereas the returns
        // below give up the rest of the read.
        if (!CommandEncode::ParseMessage(message, request))
            continue;
        Text path = request.path;
        const long version = request.version;
        if (request.command == 1)
        {
            bool folder = false;
            {
                // Only for the rules: the reader never holds the manager across a call to the main thread.
                const XpSharedPtr<WorkspaceManager> manager = WorkspaceManager::GetInstance();
                if (!manager)
                    return;
                // A busy manager means the rest of the read is dropped, not kept for later.
                if (manager->m_isOperationSelecting.load() || manager->m_lockCount.IsLock())
                    return;
                WorkspaceManager::ResolveLink(path);
                folder = isFolder(path);
                // Held for the message so that the main thread's modal commands and quit see it as busy.
                if (!folder && !manager->m_lockCount.TryLockIfFree())
                    return;
            }
            if (folder)
            {
                if (!runOnMain([path]
                               {
                                   if (const XpSharedPtr<WorkspaceManager> manager = WorkspaceManager::GetInstance())
                                       manager->InsertFilePath(path, false, true);
                               }))
                    return;
                continue;
            }
            // Owned by the call: one answered "dropped" while it runs outlives this frame.
            const auto cancelled = std::make_shared<bool>(false);
            const bool workspace = hasWorkspaceExtension(path);
            if (!runOnMain([path, version, workspace, cancelled, handingOver]
                           {
                               const XpSharedPtr<WorkspaceManager> manager = WorkspaceManager::GetInstance();
                               if (!manager)
                                   return;
                               // Begun once for each read: of three pictures, the first begins the
                               // hand-over, the other two find the flag set, and endBatch ends it
                               // after the third.
                               if (!workspace && !*handingOver)
                               {
                                   manager->BeginHandOver();
                                   *handingOver = true;
                               }
                               if (workspace)
                               {
                                   // A result of 2 leaves the workspace unloaded and, through
                                   // `cancelled`, gives up the remaining messages.
                                   if (manager->checkChangedWorkspace() == 2)
                                       *cancelled = true;
                                   else
                                       manager->LoadWorkspace(path);
                               }
                               else if (manager->InsertFilePath(path, false, true) > 0)
                               {
                                   // Only a path that was really inserted gets this command, which
                                   // selects its preview and then moves the focus on.
                                   auto command = XpSharedPtr<GaDelayCmd>(new GaDelayCmd);
                                   command->m_tasks.push_back(XpSharedPtr<GaDTask>(
                                       new GaDSelectTask(PreviewKey(HbCTP(path), version), -1, true)));
                                   command->m_tasks.push_back(XpSharedPtr<GaDTask>(new GaDNextFocusTask));
                                   manager->SetDelayCmd(command);
                               }
                               // Pairs with TryLockIfFree on the reader's thread; a cancelled
                               // workspace load gets here too, as it only sets a flag.
                               manager->m_lockCount.Unlock();
                           }))
                return;
            // runOnMain returned true, so the call has ended and its write can be read here.
            if (*cancelled)
                return;
        }
        else if (request.command == 2)
        {
            // Only single files have a preview to update; this command neither checks nor takes
            // the manager's lock count.
            if (isFolder(path) || hasWorkspaceExtension(path))
                continue;
            if (!runOnMain([path, version]
                           {
                               if (const XpSharedPtr<WorkspaceManager> manager = WorkspaceManager::GetInstance())
                                   manager->updatePreview(PreviewKey(HbCTP(path), version), true);
                           }))
                return;
        }
    }
}
