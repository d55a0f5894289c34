// Stand-ins for the converter document's neighbours: the main window's controller reduced to the tab
// strip, and the shared progress dialog of a tab's write.
#pragma once

#include <vector>

#include "HfDocSummary.h"
#include "HfDocument.h"
#include "HmDocumentWindowController.h"
#include "HmTabView.h"
#include "MainQueuePump.h"
#include "plat/Panel.h"

namespace cptest
{

// Holds the tab strip and records its calls.
class StripWindowController final : public HmDocumentWindowController
{
public:
    explicit StripWindowController(HmTabView* strip) : m_strip(strip) {}
    void _initialize(const XpSharedPtr<HfDocument>* document) override { initialized = document; }
    void reInitialize(XpSharedPtr<HfDocument> document) override
    {
        reinitialized.push_back(document.get());
        // The generated camera files carry no thumbnail the manager takes up, and a tab needs one.
        if (const XpSharedPtr<HfDocSummary> summary =
                document ? document->GetDocSummary() : XpSharedPtr<HfDocSummary>())
        {
            if (!summary->m_thumbnail)
            {
                summary->m_thumbnail = XpSharedPtr<XpPixmapCache>(new XpPixmapCache());
                summary->m_thumbnail->Create(40, 30);
            }
        }
    }
    HmTabView* _getTabView() override { return m_strip; }

    const XpSharedPtr<HfDocument>* initialized = nullptr;
    std::vector<HfDocument*> reinitialized;

private:
    HmTabView* m_strip;
};

// Its run lasts as long as the document's write and is counted.
class WaitingProgressDialog final : public HmProgressDialog
{
public:
    explicit WaitingProgressDialog(int& runs) : m_runs(runs) {}
    void _initialize() override {}
    void _setCommandType(long) override {}
    void _setDocument(const XpSharedPtr<HfDocument>* document) override { m_document = *document; }
    void _setLoopCount(long) override {}
    void _setProgressPattern(const HfViewProgress::ProgressPattern*, long) override {}
    void _startProgress() override {}
    long runModal() override
    {
        ++m_runs;
        PumpUntil([this] { return !m_document->IsWriting(); });
        return plat::kModalResponseStop;
    }

private:
    int& m_runs;
    XpSharedPtr<HfDocument> m_document;
};

} // namespace cptest
