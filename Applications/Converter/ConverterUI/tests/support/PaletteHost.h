// A window with one palette over a real development view: a converter-kind framework with the program's
// string tables, a generated camera file opened as the program opens it, the holder of the development
// view, and doubles of the application object, the main window's controller and a palette's host window
// that record what the palettes ask of them.
#pragma once

#include <QApplication>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DevPaletteView.h"
#include "HfCommand.h"
#include "HfDocument.h"
#include "HfDocumentController.h"
#include "HfDocumentManager.h"
#include "HfImage.h"
#include "HfNotification.h"
#include "HfNotificationCodes.h"
#include "HfStringsManager.h"
#include "HfViewDevelopment.h"
#include "HmApplicationInterfaces.h"
#include "HmViewDeveloper.h"
#include "NotificationRecorder.h"
#include "plat/Application.h"
#include "plat/MainThreadQueue.h"
#include "plat/Window.h"
#include "support/ConverterUiTest.h"
#include "support/HfTestApplication.h"
#include "support/HfTestFiles.h"

namespace cptest
{

class RecordingEventWindow : public HmEventWindow
{
public:
    void frame(double& x, double& y, double& width, double& height) const override
    {
        x = m_x;
        y = m_y;
        width = m_width;
        height = m_height;
    }
    long windowNumber() const override { return m_number; }
    void sendEvent(const Event& event) override { events.push_back(event); }

    double m_x = 0, m_y = 0, m_width = 800, m_height = 600;
    long m_number = 1;
    std::vector<Event> events;
};

class RecordingMainWindowController : public HmMainWindowController
{
public:
    void _updatePalettes() override
    {
        ++updates;
        std::lock_guard<std::mutex> hold(lock);
        if (refresh)
        {
            plat::MainThreadQueue::Instance().Post(refresh);
        }
    }
    HmEventWindow* window() override { return hasWindow ? &mainWindow : nullptr; }

    std::atomic<int> updates{0};
    std::mutex lock;
    std::function<void()> refresh; // posted to the main thread on each request
    bool hasWindow = true;
    RecordingEventWindow mainWindow;
};

class RecordingDocument : public HmDocumentActions
{
public:
    bool performCloseFirstWindow(void* sender) override
    {
        closedBy.push_back(sender);
        return true;
    }
    std::vector<void*> closedBy;
};

class RecordingApplication : public HmApplicationServices
{
public:
    void _checkCommandUI(void* sender) override
    {
        ++checks;
        lastSender = sender;
    }
    HmMainWindowController* mainWindowController() override { return &controller; }
    HmDocumentActions* currentDocument() override { return document; }

    std::atomic<int> checks{0};
    std::atomic<void*> lastSender{nullptr};
    RecordingMainWindowController controller;
    HmDocumentActions* document = nullptr; // none unless a case gives one
};

class RecordingPaletteWindow : public HmPaletteHostWindow
{
public:
    void frame(double& x, double& y, double& width, double& height) const override
    {
        x = 900;
        y = 500;
        width = 300;
        height = 200;
    }
    long windowNumber() const override { return 7; }
    void sendEvent(const Event& event) override { events.push_back(event); }
    void _arrangeViews() override { calls.push_back("_arrangeViews"); }
    void _startFade(int percent) override { fades.push_back(percent); }
    void orderFront(void*) override { calls.push_back("orderFront"); }
    void orderWindow(int, int) override { calls.push_back("orderWindow"); }
    void setAlphaValue(double value) override { alphas.push_back(value); }

    std::vector<std::string> calls;
    std::vector<int> fades;
    std::vector<double> alphas;
    std::vector<Event> events;
};

// The development-history entries of a document, oldest first.
struct HistoryEntry
{
    long code;
    bool unfinished;
};

inline std::vector<HistoryEntry> History(HfDocument& document)
{
    std::vector<HistoryEntry> entries;
    HfCommandHistory& history = *document.GetCommandHistory();
    for (long i = 0; i < history.GetUndoCommandCount(); ++i)
    {
        const XpSharedPtr<HfCommand> command = history.GetCommandByIndex(i);
        const auto* wrapper = dynamic_cast<HfCommandUnfinished*>(command.get());
        entries.push_back({static_cast<long>(wrapper != nullptr ? wrapper->GetCommand()->GetId() : command->GetId()),
                           wrapper != nullptr});
    }
    return entries;
}

// The point of a slider's knob, in the slider's own pixels.
inline QPoint KnobCentre(QSlider& slider)
{
    QStyleOptionSlider option;
    option.initFrom(&slider);
    option.orientation = slider.orientation();
    option.minimum = slider.minimum();
    option.maximum = slider.maximum();
    option.sliderPosition = slider.sliderPosition();
    option.sliderValue = slider.value();
    return slider.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider).center();
}

inline QSlider* SliderWidget(HmControl& control)
{
    return static_cast<QSlider*>(control.nativeHandle());
}

inline QWidget* Widget(HmControl& control)
{
    return static_cast<QWidget*>(control.nativeHandle());
}

class PaletteHost : public cptest::ConverterUiTest
{
protected:
    void SetUp() override
    {
        hftest::ApplicationTest::SetUp();
        StartConverter();
        m_answerer.Answer(ColourModeQuestion(), xfPromptButtonNo); // unless a case says otherwise
        HmSetApplicationServices(&m_application);
        m_recorder = std::make_unique<NotificationRecorder>();
        m_holder = std::make_unique<HmViewDeveloper>();
        m_window = plat::Window::Create({50, 50, 340, 700}, "palettes");
        m_window->Show();
    }
    // The colour-mode question as the program's string table words it.
    static std::string ColourModeQuestion()
    {
        const XpStringT<char> text = HfFindString("Messages/Develop/ChangeColorMode");
        return text.GetBuffer() != nullptr ? text.GetBuffer() : "";
    }
    void TearDown() override
    {
        {
            std::lock_guard<std::mutex> hold(m_application.controller.lock);
            m_application.controller.refresh = nullptr;
        }
        m_palettes.clear();
        m_holder.reset();
        if (m_recorder)
        {
            m_recorder->Flush();
        }
        plat::Application::ProcessEvents();
        if (HfDocumentManager* documents = HfGetDocumentManager())
        {
            if (const XpSharedPtr<HfDocument> shown = documents->GetActiveDocument())
                HfGetDocumentController()->CloseDocument(shown);
        }
        m_recorder.reset();
        m_window.reset();
        HmSetApplicationServices(nullptr);
        hftest::ApplicationTest::TearDown();
    }

    HfViewDevelopment& view() { return *m_holder->viewDevelopment(); }

    // A generated camera file, opened as the program opens a tab, taken up by the development view.
    XpSharedPtr<HfDocument> OpenRaw(int width = 3000, int height = 2000)
    {
        const std::string path = m_folder.Path("DSC00001.ZRW");
        const rawfixture::Bytes bytes = hftest::ThreeVersionZrw(width, height);
        EXPECT_TRUE(xptest::WriteFile(path, std::string(bytes.begin(), bytes.end())));
        long error = -1;
        XpSharedPtr<HfDocument> document = HfGetDocumentController()->OpenDocument(path.c_str(), error, nullptr);
        EXPECT_EQ(error, 0);
        Settle();
        EXPECT_EQ(view().GetDocument().get(), document.get());
        return document;
    }
    // Every notification delivered and every record posted to the main thread run.
    void Settle()
    {
        m_recorder->Flush();
        plat::Application::ProcessEvents();
    }
    // The document's settings changed behind the view's back, then taken up as after a re-development.
    template <class Change>
    void EditDocument(const XpSharedPtr<HfDocument>& document, Change change)
    {
        Settle();
        document->WriteLock();
        change(document->GetImage(hfImageTypeMain)->GetDevelopmentParameters());
        document->WriteUnlock();
        view().Update(XpSharedPtr<HfNotification>(new HfNotificationInternal(
            document, hfNotifyDevelopAgain, XpSharedPtr<HfObject>(), false, false)));
        Settle();
    }

    // A palette in the host window, bound to the development view.
    template <class Palette>
    Palette& Host()
    {
        std::unique_ptr<Palette> palette = Palette::Create(&m_window->ContentView(), {10, 10});
        Palette& made = *palette;
        m_palettes.push_back(std::move(palette));
        made._initialize(nullptr, &view());
        return made;
    }
    // The palette refreshes whenever the holder asks the main window to refresh (as the edit panel does).
    void RefreshOnRequest(DevPaletteView& palette)
    {
        std::lock_guard<std::mutex> hold(m_application.controller.lock);
        m_application.controller.refresh = [&palette] { palette._updateControls(); };
    }

    RecordingApplication m_application;
    std::unique_ptr<NotificationRecorder> m_recorder;
    std::unique_ptr<HmViewDeveloper> m_holder;
    std::unique_ptr<plat::Window> m_window;
    std::vector<std::unique_ptr<DevPaletteView>> m_palettes;
};

} // namespace cptest
