#pragma once

// The browser application's stores under test: a browser core whose database is the program's accessor,
// recorders of contents notices and of messages, and generated image files.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "GaStoreHarness.h"
#include "HbContentsNotification.h"
#include "HbTestSupport.h"
#include "PropertyFixture.h"
#include "XfApplication.h"
#include "XfNotification.h"
#include "XfNotificationManager.h"
#include "XpTestSupport.h"
#include "ZrwFixture.h"
#include "plat/Panel.h"

namespace gatest
{

using Bytes = std::vector<uint8_t>;

using hbtest::S;
using hbtest::Text;
using hbtest::WaitFor;

// Contents notices as (type, state, detail, number of items).
class NoticeRecorder : public HbContentsObserver
{
public:
    struct Seen
    {
        long type, state, detail;
        std::size_t items;
        bool operator==(const Seen&) const = default;
    };
    long Update(HbContentsNotification* n) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_seen.push_back({n->GetType(), n->GetState(), n->GetDetailInfo(),
                          n->GetChildren() ? n->GetChildren()->size() : 0});
        return 0;
    }
    std::vector<Seen> Of(long type)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        std::vector<Seen> out;
        for (const Seen& s : m_seen)
            if (s.type == type)
                out.push_back(s);
        return out;
    }

private:
    std::mutex m_lock;
    std::vector<Seen> m_seen;
};

// The prompt types of the messages shown, in order.
class MessageRecorder : public IXfNotificationObserver
{
public:
    void Update(XpSharedPtr<XfNotification> notification) override
    {
        if (auto* prompt = dynamic_cast<XfNotificationWithPrompt*>(notification.get()))
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_types.push_back(long(prompt->GetPromptType()));
        }
    }
    void Clear()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_types.clear();
    }
    std::vector<long> Types()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_types;
    }

private:
    std::mutex m_lock;
    std::vector<long> m_types;
};

// A browser core over the accessor, with its notices and messages recorded.
template <class Accessor>
class StoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app = std::make_unique<StoreApplication<Accessor>>();
        app->initialize(); // answers 0xC302 whenever an accessor was registered
        ASSERT_NE(nullptr, app->Database());
        app->Core()->AttachObserver(&notices);
        app->GetNotificationManager()->AddObserver(&messages);
    }
    void TearDown() override
    {
        if (app)
        {
            app->GetNotificationManager()->RemoveObserver(&messages);
            app->Core()->DetachObserver(&notices);
        }
        app.reset();
        messages.Clear();
    }
    Accessor& Database() { return *app->Database(); }
    // Messages arrive on the framework's dispatch thread: waits for `count`, then a little for more.
    std::vector<long> MessagesAfter(std::size_t count)
    {
        WaitFor([&] { return messages.Types().size() >= count; }, std::chrono::seconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return messages.Types();
    }

    xptest::TempFolder folder{"gastore"};
    xptest::ScopedEnv env{{"TMPDIR", folder.Root()}};
    NoticeRecorder notices;
    MessageRecorder messages;
    std::unique_ptr<StoreApplication<Accessor>> app;
};

// Returns once every notice posted before the call has been delivered: notices the views posted may hold
// the last references to browser objects, which must be gone before the application goes.
// A modal run no test step expected: the test fails and the run ends cancelled, so nothing waits for a person.
inline void RefuseModal(plat::ModalRun& run, const std::string& detail = std::string())
{
    ADD_FAILURE() << "unexpected dialog " << run.Builder() << detail;
    if (run.GetPanel() != nullptr)
        run.GetPanel()->AbortModal();
    else
        run.Cancel();
}

inline void WaitForPostedNotices(XfNotificationManager& manager, long fenceCode = 1000)
{
    struct Fence : IXfNotificationObserver
    {
        explicit Fence(long code) : code(code) {}
        void Update(XpSharedPtr<XfNotification> notification) override
        {
            if (notification->GetId() == code)
                seen = true;
        }
        const long code;
        std::atomic<bool> seen{false};
    } fence(fenceCode);
    manager.AddObserver(&fence);
    XfPostNotify(XpSharedPtr<XfNotification>(new XfNotificationInternal(
        XpSharedPtr<XfObject>(), XpSharedPtr<XfObject>(), fenceCode, XpSharedPtr<XfObject>(), false, true)));
    EXPECT_TRUE(WaitFor([&] { return fence.seen.load(); }));
    manager.RemoveObserver(&fence);
}

// A small JPEG; `seed` changes its pixels.
inline void WriteJpeg(const std::string& path, uint32_t seed = 1)
{
    // Encoded once for the default seed: tests write thousands of these.
    static const Bytes usual = propfixture::StoredJpeg(32, 24, 1);
    propfixture::WriteBytes(path, seed == 1 ? usual : propfixture::StoredJpeg(32, 24, seed));
}

// A ZRW file with `versions` picture versions; an orientation of 0 writes none.
inline void WriteRaw(const std::string& path, int versions, uint16_t orientation = 0)
{
    rawfixture::ZrwFile desc = rawfixture::Model257Zrw(64, 48);
    desc.orientation = orientation;
    desc.history = rawfixture::MakeHistoryBlock(propfixture::Versions(versions, 96, 64));
    propfixture::WriteBytes(path, rawfixture::MakeZrwFile(desc));
}

} // namespace gatest

namespace gatest
{

// A JPEG with Exif: the model, an orientation (so it can be turned in place) and a maker-note rating.
inline void WriteExifJpeg(const std::string& path, const std::string& model, int64_t rating)
{
    propfixture::Exif e;
    e.model = model;
    e.orientation = 1;
    e.rating = rating;
    const gatest::Bytes bare = propfixture::WithoutApp1(propfixture::StoredJpeg(32, 24, 3));
    propfixture::WriteBytes(path, propfixture::WithApp1(bare, propfixture::ExifTiff(e)));
}

} // namespace gatest
