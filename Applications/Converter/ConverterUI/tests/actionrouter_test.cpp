// The router of commands without a target: the order of the chain and the forwarder for the rest.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HmActionRouter.h"

namespace
{

// A responder that answers for some tags and records what it performs, under its name.
struct Recording final : HmActionResponder
{
    // The log is held by reference and shared by the responders of a test, so it has to outlive
    // them and shows their calls in one common order.
    Recording(std::string name, std::vector<long> tags, std::vector<std::string>& log)
        : name(std::move(name)), tags(std::move(tags)), log(log)
    {
    }
    bool respondsToAction(long tag) override
    {
        for (long own : tags)
            if (own == tag)
                return true;
        return false;
    }
    void performAction(long tag, const HmSender& sender) override
    {
        // Tag 602 sent by a sender with tag 602 to "window" is logged as "window 602 from 602".
        log.push_back(name + " " + std::to_string(tag) + " from " + std::to_string(sender.tag));
    }
    std::string name;
    std::vector<long> tags;
    std::vector<std::string>& log;
};

// Undo and zoom are each claimed by two links below, which makes the order of the chain visible;
// export has a single taker.
constexpr long kUndo = 301;
constexpr long kZoom = 602;
constexpr long kExport = 208;

// Each link answers for the tags its row gives; the first in the chain's order performs.
TEST(ActionRouter, TheFirstLinkInTheChainThatAnswersPerformsAndTheRestGoToTheForwarder)
{
    std::vector<std::string> log;
    Recording view("view", {}, log);
    Recording window("window", {kZoom}, log);
    Recording document("document", {kUndo}, log);
    Recording application("application", {}, log);
    Recording delegate("delegate", {kZoom}, log);
    Recording controller("controller", {kUndo, kExport}, log);
    HmActionRouter router;
    router.setResponder(HmActionRouter::focusedView, &view);
    router.setResponder(HmActionRouter::windowController, &window);
    router.setResponder(HmActionRouter::currentDocument, &document);
    router.setResponder(HmActionRouter::application, &application);
    router.setResponder(HmActionRouter::delegate, &delegate);
    router.setResponder(HmActionRouter::documentController, &controller);
    // This has to run before the forwarder is set, since from then on an unanswered command is
    // reported as handled.
    EXPECT_FALSE(router.sendAction(999, HmSender{999})) << "nobody and no forwarder";
    std::vector<long> forwarded;
    // Returning true makes sendAction succeed for tags no link answers, so the loop can expect
    // true in every row.
    router.setForwarder([&forwarded](long tag, const HmSender&) {
        forwarded.push_back(tag);
        return true;
    });

    struct Case
    {
        const char* what;
        HmActionRouter::Link removed; // taken out before the command (linkCount: none)
        long tag;
        const char* performer; // nullptr: the forwarder
    };
    const Case cases[] = {
        {"undo reaches the document while one exists", HmActionRouter::linkCount, kUndo, "document"},
        {"zoom reaches the window's controller before the delegate", HmActionRouter::linkCount, kZoom, "window"},
        {"export is the document controller's", HmActionRouter::linkCount, kExport, "controller"},
        {"no window: the delegate", HmActionRouter::windowController, kZoom, "delegate"},
        {"no document: undo goes on to the document controller", HmActionRouter::currentDocument, kUndo,
         "controller"},
        {"a tag nobody answers for", HmActionRouter::linkCount, 999, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The removed responder is kept so that it can be put back after the row; a null pointer
        // here means the chain stays whole.
        HmActionResponder* kept = c.removed != HmActionRouter::linkCount ? router.responder(c.removed) : nullptr;
        if (kept)
            router.setResponder(c.removed, nullptr);
        log.clear();
        forwarded.clear();
        EXPECT_TRUE(router.sendAction(c.tag, HmSender{c.tag}));
        if (c.performer)
        {
            // Comparing the whole log also shows that the second link claiming the same tag was
            // not called after the first.
            EXPECT_EQ(log, std::vector<std::string>{std::string(c.performer) + " " + std::to_string(c.tag) +
                                                    " from " + std::to_string(c.tag)});
            EXPECT_TRUE(forwarded.empty());
        }
        else
        {
            EXPECT_TRUE(log.empty());
            EXPECT_EQ(forwarded, std::vector<long>{c.tag});
        }
        // Restoring the link makes the rows independent of their order.
        if (kept)
            router.setResponder(c.removed, kept);
    }
}

} // namespace
