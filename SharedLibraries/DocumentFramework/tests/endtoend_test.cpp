// The document framework's whole path, headless: the test's thread is the main thread and runs the
// main-thread queue's own loop; prompts go to the scripted answerer.

#include "support/HfEndToEnd.h"

#include "plat/MainThreadQueue.h"

namespace
{

class EndToEndHeadless : public hftest::EndToEnd
{
protected:
    void RunOnMain(const std::function<void()>& body) override
    {
        plat::MainThreadQueue& queue = plat::MainThreadQueue::Instance();
        queue.Post([&] {
            body();
            queue.Quit();
        });
        queue.Run();
    }
};

TEST_F(EndToEndHeadless, ARawFileIsShownDevelopedAgainAndSavedInEveryFormat)
{
    Walk(6000, 4000);
}

TEST_F(EndToEndHeadless, FourDocumentsSaveAtOnce)
{
    FourDocumentsAtOnce(6000, 4000);
}

} // namespace
