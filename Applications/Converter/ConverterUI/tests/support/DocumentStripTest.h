// The converter's document controller over a converter-kind framework, its documents shown in a window
// that holds a real tab strip: each document's window controller is reduced to that strip. Modal runs go
// through the test's script; one the test does not expect is a failure of the test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "HfApplication.h"
#include "HfDocument.h"
#include "HmDocument.h"
#include "HmDocumentController.h"
#include "HmDocumentWindowController.h"
#include "HmTabView.h"
#include "NailFixture.h"
#include "XfNotification.h"
#include "XpTestSupport.h"
#include "plat/Application.h"
#include "plat/MainThreadQueue.h"
#include "plat/Panel.h"
#include "plat/ViewAnimation.h"
#include "plat/Window.h"
#include "support/ConverterUiTest.h"
#include "support/DocumentStandIns.h"
#include "support/HfTestFiles.h"

namespace cptest
{

class DocumentStripTest : public ConverterUiTest
{
protected:
    // Each write's progress dialog runs as long as the write, counted in m_progressRuns.
    void UseWaitingProgressDialog()
    {
        HmSetProgressDialogFactory([this]
                                   { return std::make_unique<WaitingProgressDialog>(m_progressRuns); });
    }
    // Once the converter has started and the fixture has set what the window and the documents see.
    void OpenStripWindow()
    {
        plat::MainThreadQueue::Instance().SetMainThread();
        plat::ModalScript::Arm([this](const std::string& message) { m_failures.push_back(message); });
        plat::SetViewAnimationInstant(true);
        m_window = plat::Window::Create({50, 50, 800, 200}, "tabs");
        m_strip = HmTabView::initWithFrame(m_window->ContentView(), {10, 10, 760, 42});
        m_strip->awakeFromNib();
        HmSetDocumentWindowControllerFactory(
            [this](HmDocument& document)
            {
                m_strip->setDocument(&document);
                auto controller = std::make_unique<StripWindowController>(m_strip.get());
                m_controller = controller.get();
                return controller;
            });
        m_documents = std::make_unique<HmDocumentController>();
    }

    // Each owner goes before what it points at: the test's holders of the documents, the documents (their
    // window controllers point at the strip), the strip (a child of the window's view), the window. The
    // calls the teardown posts are served while the script is still armed, so a late modal run fails the
    // test instead of waiting for a user.
    void TearDown() override
    {
        ReleaseDocumentHolders();
        if (m_documents)
        {
            if (HmDocument* document = m_documents->current_doc())
                document->close();
            // The close's notifications find their document and its strip still there.
            ServeMainQueue();
            if (m_strip)
                m_strip->setDocument(nullptr);
            m_controller = nullptr;
            m_documents.reset();
        }
        HmSetDocumentWindowControllerFactory(nullptr);
        m_strip.reset();
        m_window.reset();
        HmSetProgressDialogFactory(nullptr);
        plat::SetViewAnimationInstant(false);
        RestoreProcessState();
        plat::ModalScript::Clear();
        ServeMainQueue();
        plat::ModalScript::Disarm();
        EXPECT_TRUE(m_failures.empty()) << m_failures.front();
        hftest::ApplicationTest::TearDown();
    }
    // What the test made that points at the documents or their controller.
    virtual void ReleaseDocumentHolders() {}
    // Process-wide settings the fixture changed, besides the progress dialog's factory.
    virtual void RestoreProcessState() {}

    static void ServeMainQueue()
    {
        plat::Application::ProcessEvents();
        while (plat::MainThreadQueue::Instance().DispatchOne())
        {
        }
    }

    HmDocument& document() { return *m_documents->_doOpenUntitled(); }
    XpSharedPtr<HfDocument> shown() { return *document().GetHfDocumentPtr(); }

    std::string Write(const std::string& name, const rawfixture::Bytes& bytes)
    {
        const std::string path = m_folder.Path(name);
        EXPECT_TRUE(xptest::WriteFile(path, std::string(bytes.begin(), bytes.end())));
        return path;
    }
    // A camera file with three versions (0, 1 and 2, the current one).
    std::string Raw(const std::string& name) { return Write(name, hftest::ThreeVersionZrw(96, 64, 48, 32)); }
    // A JPEG picture; its first-open message is answered.
    std::string Jpeg(const std::string& name, int width = 64, int height = 48)
    {
        const std::string path = Write(name, rawfixture::SolidJpeg(width, height, {10, 20, 30}));
        m_answerer.Answer(hftest::S(HfFindString("Messages/DocumentRead/OpenJPEGFileAtFirst")),
                          xfPromptButtonOK);
        return path;
    }
    // The file names of the strip's tabs, left to right.
    std::vector<std::string> TabNames() const
    {
        std::vector<std::string> names;
        for (const auto& tab : m_strip->tabs)
            names.push_back(std::filesystem::path(hftest::S(tab->getOrgPath())).filename().string());
        return names;
    }

    std::vector<std::string> m_failures;
    int m_progressRuns = 0;
    std::unique_ptr<plat::Window> m_window;
    std::unique_ptr<HmTabView> m_strip;
    // The window controller the last document made.
    StripWindowController* m_controller = nullptr;
    std::unique_ptr<HmDocumentController> m_documents;
};

} // namespace cptest
