/*
 * Drives the running application from a text script named by an environment variable and leaves a
 * JSON record of the outcome next to that script. Start parses the script into word lists,
 * installs the answers for modal prompts and starts a 20 ms timer. Step then carries out the steps
 * in order, leaving early when a wait is not yet met and trying the same step again on a later
 * tick. A message in the shared failure list, whether from a step or from the modal hooks, stops
 * the script. The last step or the first failure leads to Finish, which writes the state and then
 * quits the application.
 */
#include "RcAutotest.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "DisplayPanel.h"
#include "MainController.h"
#include "PTPControlMac.h"
#include "RcControls.h"
#include "RcHandOff.h"
#include "SettingsController.h"
#include "plat/Application.h"
#include "plat/AtomicFile.h"
#include "plat/Automation.h"
#include "plat/Panel.h"

namespace
{

constexpr std::chrono::milliseconds kTick{20};

// Builds a JSON string literal. Quotes and backslashes get a backslash in front, so a"b comes out
// as "a\"b", while control characters are left out altogether: a tab between a and b gives "ab".
std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text)
    {
        if (c == '"' || c == '\\')
            out += '\\';
        // Without the cast, bytes of 0x80 and above would be negative where char is signed, would
        // compare below 0x20, and non-ASCII file names would lose their letters.
        if (static_cast<unsigned char>(c) < 0x20)
            continue;
        out += c;
    }
    return out + "\"";
}

std::string List(const std::vector<std::string>& items)
{
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i != 0 ? ", " : "") + Quoted(items[i]);
    return out + "]";
}

} // namespace

RcAutotest::RcAutotest(MainController& controller) : m_controller(controller)
{
}

RcAutotest::~RcAutotest()
{
    // An empty script path means that Start turned the run down and installed nothing, so there is
    // nothing to write or undo.
    if (!m_script.empty())
    {
        // The application can go down before the script is through. The state is still written
        // then, which reads the controller and its panel, so both must still be usable when this
        // destructor runs.
        if (!m_finished)
        {
            m_finished = true;
            WriteState();
        }
        // The modal hooks set in Start capture this object and must not outlive it.
        plat::ModalScript::Clear();
        plat::ModalScript::Disarm();
    }
}

// Returns false, with nothing armed, when the variable is unset or empty. Otherwise it returns
// true even if the script could not be read or has already ended in the first Step, since such
// results are reported through the state file.
bool RcAutotest::Start()
{
    const char* script = std::getenv("TETHERDESK_AUTOTEST");
    if (script == nullptr || *script == '\0')
        return false;
    m_script = script;
    std::ifstream in(m_script);
    std::string line;
    while (std::getline(in, line))
    {
        // Everything from the first # on is a comment. Without one, find gives npos and substr
        // keeps the whole line. Words split on white space, so "wait files dated 3 # two shots"
        // becomes four words, and a line with no words adds no step.
        std::istringstream words(line.substr(0, line.find('#')));
        std::vector<std::string> step;
        for (std::string word; words >> word;)
            step.push_back(word);
        if (!step.empty())
            m_steps.push_back(step);
    }
    // A file read to its end leaves the eof flag set, while one that never opened does not. The
    // recorded failure keeps Step from running anything and takes it straight to Finish.
    if (!in.eof())
        m_failures.push_back("script not readable: " + m_script);
    m_start = m_stepStart = std::chrono::steady_clock::now();
    plat::ModalScript::Arm([this](const std::string& message) { m_failures.push_back(message); });
    plat::ModalScript::SetTimeLimit(std::chrono::seconds(30));
    plat::ModalScript::Set(
        [this](plat::ModalRun& run)
        {
            // Each prompt is noted with its message number and time before it is answered. "wait
            // prompt" searches this list and WriteState prints it.
            m_prompts.emplace_back(g_rccMsg.load(), SinceStart());
            // A run without a panel is answered with a path rather than a button. With no "folder"
            // step so far, or with "folder cancel", it is cancelled. The path is handed over as
            // written in the script, not resolved through Beside.
            if (run.GetPanel() == nullptr)
            {
                if (m_folderAnswer.empty() || m_folderAnswer == "cancel")
                    run.Cancel();
                else
                    run.AnswerPaths({m_folderAnswer});
                return;
            }
            // After "answer none" the panel is left standing. Otherwise it ends with 1 for "ok"
            // and 0 for any other word.
            if (!m_answerNone)
                run.GetPanel()->StopModal(m_answerOk ? 1 : 0);
        });
    m_controller.m_window->NotifyWhenExposed(
        [this]
        {
            WriteMilestone("window shown");
            m_windowShownMs = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                    std::chrono::steady_clock::now() - m_start)
                                                    .count());
        });
    m_timer = plat::Timer::Create([this] { Step(); });
    m_timer->Start(kTick);
    // The script's first steps (a switch pressed, the answer for prompts) come before anything the camera's
    // threads ask of the main loop: a prompt already waiting at the first tick was answered, and the
    // captures it let in were saved, before them.
    Step();
    return true;
}

// Runs as many steps as it can in one call: those that need no waiting follow each other at once,
// and an unmet wait breaks out without advancing m_next. A wait tests its condition before its
// time limit, so one that is met late but before a tick has seen the limit pass still succeeds.
void RcAutotest::Step()
{
    const auto now = std::chrono::steady_clock::now();
    // A negative value means not yet recorded, so only the first tick that finds the controls
    // enabled sets the time. It is therefore as coarse as the tick.
    if (m_enabledMs < 0 && g_bAllControlEnabled.load())
        m_enabledMs =
            static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(now - m_start).count());
    while (m_next < m_steps.size() && m_failures.empty())
    {
        const std::vector<std::string>& step = m_steps[m_next];
        const std::string& verb = step[0];
        // Tells whether the time limit in the word at the given index has passed since the
        // previous step was completed. Without that word the limit is 10 seconds, so "wait
        // enabled" gives up after 10 and "wait enabled 2.5" after two and a half.
        auto waited = [&](std::size_t index)
        {
            const double limit = index < step.size() ? std::atof(step[index].c_str()) : 10.0;
            return now - m_stepStart > std::chrono::duration<double>(limit);
        };
        if (verb == "answer" && step.size() == 2)
        {
            m_answerOk = step[1] == "ok";
            m_answerNone = step[1] == "none";
        }
        else if (verb == "folder" && step.size() == 2)
            m_folderAnswer = step[1];
        else if (verb == "wait" && step.size() >= 2 && step[1] == "enabled")
        {
            if (!g_bAllControlEnabled.load())
            {
                if (waited(2))
                    m_failures.push_back("controls not enabled in time");
                break;
            }
        }
        else if (verb == "wait" && step.size() >= 4 && step[1] == "files")
        {
            // The count is a minimum, so extra files do no harm. "wait files dated 3 20" passes
            // with three or more files and fails once 20 seconds are over.
            if (Files(step[2]).size() < std::strtoul(step[3].c_str(), nullptr, 10))
            {
                if (waited(4))
                    m_failures.push_back("files not there in time: " + step[2] + " " + step[3]);
                break;
            }
        }
        else if (verb == "click" && step.size() == 2)
        {
            ControlButton* button = step[1] == "m_buttonShutter" ? m_controller.m_buttonShutter
                                    : step[1] == "m_buttonAFAE"  ? m_controller.m_buttonAFAE
                                    : step[1] == "m_buttonAEL"   ? m_controller.m_buttonAEL
                                    : step[1] == "m_buttonAFL"   ? m_controller.m_buttonAFL
                                    : step[1] == "m_buttonPlus"  ? m_controller.m_buttonPlus
                                    : step[1] == "m_buttonMinus" ? m_controller.m_buttonMinus
                                                                 : nullptr;
            // Reached for a name outside the list above and also for a listed button whose pointer
            // is null in the controller.
            if (button == nullptr)
                m_failures.push_back("no such button: " + step[1]);
            else
            {
                plat::MouseEvent event;
                event.kind = plat::MouseKind::press;
                event.button = 0;
                event.point = {4, 4};
                button->OnMouse(event);
                event.kind = plat::MouseKind::release;
                button->OnMouse(event);
            }
        }
        else if (verb == "interval" && step.size() == 3)
        {
            const long seconds = std::atol(step[1].c_str());
            // The sheet may be opened only while the controller would allow its menu item, the
            // same condition a user is held to.
            if (m_sheet == nullptr || !m_controller.validateMenuItem())
                m_failures.push_back("the interval sheet cannot be opened");
            else
            {
                m_controller.onMenuSettings();
                m_sheet->m_radioStart->SelectCell(0, 0);
                m_sheet->onRadioStart();
                // The script gives the interval in seconds and the sheet takes minutes and seconds
                // apart: 90 becomes 1 and 30. The fields must be filled before errorCheck and
                // onStart are called.
                m_sheet->m_tfIntervalMin->Field().SetStringValue(std::to_string(seconds / 60));
                m_sheet->m_tfIntervalSec->Field().SetStringValue(std::to_string(seconds % 60));
                m_sheet->m_tfCount->Field().SetStringValue(step[2]);
                m_sheet->errorCheck();
                m_sheet->onStart();
                if (g_nMode != kIntervalModeShooting)
                    m_failures.push_back("the interval run did not start");
            }
        }
        else if (verb == "wait" && step.size() >= 2 && step[1] == "interval")
        {
            if (g_nMode != kIntervalModeFinished)
            {
                if (waited(2))
                    m_failures.push_back("interval run not finished in time");
                break;
            }
        }
        // The timed driver's steps: a pause, and a capture's transfer under way.
        else if (verb == "wait" && step.size() == 3 && step[1] == "time")
        {
            // Here the passing of the limit is the success, not a failure. The pause is counted
            // from the end of the step before it, so "wait time 1.5" holds the script for just
            // over 1.5 seconds.
            if (!waited(2))
                break;
        }
        else if (verb == "wait" && step.size() >= 2 && step[1] == "receiving")
        {
            PTPControlMac* link = GetPTPCtrl();
            if (link == nullptr || link->GetReceiveStatus() != 1)
            {
                if (waited(2))
                    m_failures.push_back("no transfer under way in time");
                break;
            }
        }
        else if (verb == "close" && step.size() == 2 && step[1] == "interval" && m_sheet != nullptr)
            m_sheet->onCancel(m_sheet);
        else if (verb == "select" && step.size() >= 3)
        {
            // Parsing split the title at its spaces, so its words are joined again with single
            // spaces. A title holding a double space or a # cannot be matched this way.
            std::string title = step[2];
            for (std::size_t i = 3; i < step.size(); ++i)
                title += " " + step[i];
            RcPopUpButton* popup = nullptr;
            for (RcPopUpButton* candidate :
                 {m_controller.m_popupDriveMode, m_controller.m_popupWB, m_controller.m_popupCCFilter,
                  m_controller.m_popupTRE, m_controller.m_popupCompressionSetting,
                  m_controller.m_popupImageSize, m_controller.m_popupAspectRatio})
                if (candidate != nullptr && m_controller.Outlet(step[1]) == &candidate->NativeView())
                    popup = candidate;
            long index = -1;
            for (long i = 0; popup != nullptr && i < popup->Control().ItemCount(); ++i)
                if (popup->Control().ItemTitle(i) == title)
                    index = i;
            // A null popup skips the search loop and leaves index at -1, so the first test stops
            // the second from using the pointer. If two items share a title, the last one is
            // chosen.
            if (index < 0 || !popup->Control().IsEnabled())
                m_failures.push_back("no item to choose: " + step[1] + " " + title);
            else
            {
                // Opening comes before the selection and dismissing after it, so that the popup's
                // own handlers run around the change as they are called here.
                popup->open();
                popup->Control().SelectItem(index);
                popup->onDismissPopup();
            }
        }
        else if (verb == "press" && step.size() == 2)
        {
            plat::NativeView* control = m_controller.Outlet(step[1]);
            if (control == nullptr || !plat::AutomationPress(*control))
                m_failures.push_back("cannot press " + step[1]);
        }
        else if (verb == "wait" && step.size() >= 2 && step[1] == "handoff")
        {
            bool empty = false;
            {
                // The lock covers only the look at the buffer and is released before the script
                // goes on or waits for another tick.
                std::lock_guard<std::mutex> lock(GAHandOffLock());
                empty = s_fileBuffer.empty();
            }
            if (!empty)
            {
                if (waited(2))
                    m_failures.push_back("captures not handed over in time");
                break;
            }
        }
        else if (verb == "pick" && step.size() == 2)
        {
            DisplayPanel* panel = m_controller.m_displayPanel;
            const XpSharedPtr<RpObject> item = panel != nullptr
                                                   ? panel->View().GetObject(std::atol(step[1].c_str()))
                                                   : XpSharedPtr<RpObject>();
            if (!item)
                m_failures.push_back("no panel item " + step[1]);
            else
            {
                const XpRectTemplate<long>& rect = item->GetRect();
                plat::MouseEvent event;
                event.kind = plat::MouseKind::press;
                event.button = 0;
                // The click lands in the middle of the item: edges at 10 and 30 give 20.
                event.point = {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
                panel->OnMouse(event);
                event.kind = plat::MouseKind::release;
                panel->OnMouse(event);
            }
        }
        else if (verb == "wait" && step.size() >= 4 && step[1] == "value")
        {
            // Base 0 lets the script write codes and values in decimal or hex, so 0x5007 and 20487
            // are the same code. A leading zero means octal.
            const unsigned long code = std::strtoul(step[2].c_str(), nullptr, 0);
            const unsigned long value = std::strtoul(step[3].c_str(), nullptr, 0);
            DisplayPanel* panel = m_controller.m_displayPanel;
            const auto found = panel != nullptr ? panel->LastPropertyMap().find(code)
                                                : DisplayPanel::PropertyMap::const_iterator();
            // The null test must come first, because without a panel found is an empty iterator
            // that may not be compared or followed. A code missing from the map counts as not
            // there yet.
            if (panel == nullptr || found == panel->LastPropertyMap().end() || found->second != value)
            {
                if (waited(4))
                    m_failures.push_back("panel value " + step[2] + " not " + step[3] + " in time");
                break;
            }
        }
        else if (verb == "grab" && step.size() == 2)
        {
            if (m_controller.m_displayPanel == nullptr)
                m_failures.push_back("no panel to grab");
            else if (const std::string error =
                         plat::AutomationGrabView(m_controller.m_displayPanel->NativeView(), Beside(step[1]));
                     !error.empty())
                m_failures.push_back("grab: " + error);
        }
        else if (verb == "where" && step.size() == 3)
        {
            plat::NativeView* control = m_controller.Outlet(step[1]);
            if (control == nullptr)
                m_failures.push_back("no such outlet: " + step[1]);
            else
            {
                const plat::ViewPoint origin = control->MapToScreen({0, 0});
                const plat::ViewRect frame = control->Frame();
                // One line with the screen position of the view's origin and then its size, such
                // as "100 200 80 24", for whoever reads the file to find the control on screen.
                const std::string place = std::to_string(origin.x) + " " + std::to_string(origin.y) + " " +
                                          std::to_string(frame.width) + " " + std::to_string(frame.height) + "\n";
                if (plat::WriteFileAtomically(Beside(step[2]).c_str(), place.data(), place.size()) != 0)
                    m_failures.push_back("cannot write " + step[2]);
            }
        }
        else if (verb == "wait" && step.size() >= 3 && step[1] == "folder")
        {
            // The paths are compared as text, so the same folder spelled differently, for example
            // with a slash at the end, does not match.
            if (Beside(step[2]) != static_cast<const char*>(g_currentFolderPath))
            {
                if (waited(3))
                    m_failures.push_back("the chosen folder is not " + step[2] + " in time");
                break;
            }
        }
        else if (verb == "mark" && step.size() == 2)
        {
            // An empty file whose presence is the signal. Together with "wait file" it lets the
            // script keep pace with another process.
            if (plat::WriteFileAtomically(Beside(step[1]).c_str(), "", 0) != 0)
                m_failures.push_back("cannot mark " + step[1]);
        }
        else if (verb == "wait" && step.size() >= 3 && step[1] == "file")
        {
            std::error_code error;
            // With the error code overload, a path that cannot be examined counts as not there yet
            // and is tried again until the limit.
            if (!std::filesystem::exists(Beside(step[2]), error))
            {
                if (waited(3))
                    m_failures.push_back("no file in time: " + step[2]);
                break;
            }
            m_filesSeen.emplace_back(step[2], SinceStart());
        }
        else if (verb == "wait" && step.size() >= 3 && step[1] == "receive")
        {
            PTPControlMac* link = GetPTPCtrl();
            if (link == nullptr || link->GetReceiveStatus() != std::atol(step[2].c_str()))
            {
                if (waited(3))
                    m_failures.push_back("receive status not " + step[2] + " in time");
                break;
            }
        }
        else if (verb == "wait" && step.size() >= 3 && step[1] == "prompt")
        {
            const int message = std::atoi(step[2].c_str());
            // The whole list since the start is searched and nothing is removed, so a prompt that
            // came and went before this step satisfies it too.
            if (std::none_of(m_prompts.begin(), m_prompts.end(),
                             [message](const std::pair<int, long>& prompt)
                             { return prompt.first == message; }))
            {
                if (waited(3))
                    m_failures.push_back("no prompt " + step[2] + " in time");
                break;
            }
        }
        else if (verb == "quit")
        {
            // Moving past the last step ends the script without a failure, and whatever follows in
            // it is not run.
            m_next = m_steps.size();
            break;
        }
        else
            m_failures.push_back("unknown step: " + verb);
        ++m_next;
        // The time was taken on entry to this call, so whatever a step spends inside its own work
        // already counts towards the limit of a wait that follows.
        m_stepStart = now;
    }
    if (m_next >= m_steps.size() || !m_failures.empty())
        Finish();
    else
        m_timer->Start(kTick);
}

void RcAutotest::Finish()
{
    // A tick started earlier can still arrive after the end, for instance when the first Step,
    // called directly from Start, finishes the script. The flag keeps the state from being written
    // and the quit from being asked for again, and also tells the destructor that the work is
    // done.
    if (m_finished)
        return;
    m_finished = true;
    WriteState();
    // The normal quit; a refused one (captures waiting) is asked again, which goes through.
    if (!plat::Application::Terminate())
        plat::Application::Terminate();
}

// Resolves a name against the script's folder: with the script at /t/run/a.txt, "shot" becomes
// /t/run/shot. Absolute and empty names come back unchanged.
std::string RcAutotest::Beside(const std::string& name) const
{
    if (name.empty() || name[0] == '/')
        return name;
    return std::filesystem::path(m_script).parent_path().append(name).string();
}

long RcAutotest::SinceStart() const
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start)
            .count());
}

// Lists the names, without their folder, of the regular files directly in one of two folders:
// "dated" picks the collect path and any other word the chosen folder. A folder that cannot be
// opened gives an empty list, which a "wait files" step sees as zero files.
std::vector<std::string> RcAutotest::Files(const std::string& which) const
{
    const std::string folder = which == "dated" ? std::string(static_cast<const char*>(GetCollectPath()))
                                                : std::string(static_cast<const char*>(g_currentFolderPath));
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.is_regular_file(error))
            files.push_back(entry.path().filename().string());
    // Directory order is unspecified, so sorting keeps the recorded lists comparable between runs.
    std::sort(files.begin(), files.end());
    return files;
}

// Puts the JSON together by hand, so the separators in the pieces below have to fit each other. It
// is called once the script has ended, or from the destructor if it never did.
void RcAutotest::WriteState()
{
    PTPControlMac* link = GetPTPCtrl();
    std::string json = "{\n";
    json += "  \"appState\": " + std::to_string(g_appState.load()) + ",\n";
    // With no link object the status is written as -1.
    json += "  \"receiveStatus\": " + std::to_string(link != nullptr ? link->GetReceiveStatus() : -1) + ",\n";
    json += "  \"datedFolder\": " + Quoted(static_cast<const char*>(GetCollectPath())) + ",\n";
    json += "  \"chosenFolder\": " + Quoted(static_cast<const char*>(g_currentFolderPath)) + ",\n";
    json += "  \"dated\": " + List(Files("dated")) + ",\n";
    json += "  \"chosen\": " + List(Files("chosen")) + ",\n";
    json += "  \"windowShownMs\": " + std::to_string(m_windowShownMs) + ",\n";
    json += "  \"controlsEnabledMs\": " + std::to_string(m_enabledMs) + ",\n";
    json += "  \"prompts\": [";
    for (std::size_t i = 0; i < m_prompts.size(); ++i)
        json += std::string(i != 0 ? ", " : "") + "{\"message\": " + std::to_string(m_prompts[i].first) +
                ", \"ms\": " + std::to_string(m_prompts[i].second) + "}";
    json += "],\n  \"filesSeen\": {";
    for (std::size_t i = 0; i < m_filesSeen.size(); ++i)
        json += std::string(i != 0 ? ", " : "") + Quoted(m_filesSeen[i].first) + ": " +
                std::to_string(m_filesSeen[i].second);
    // What the panel shows for the shutter speed and the aperture, and the values it was given.
    json += "},\n  \"panel\": {";
    if (DisplayPanel* panel = m_controller.m_displayPanel)
    {
        // Each text ends with a comma whether or not the other one exists. That stays valid JSON
        // because the two property entries below are written in any case, with null for a missing
        // value.
        for (const long id : {2L, 3L})
            if (const XpSharedPtr<RpObjectText> text = panel->View().GetTextObject(id))
                json += Quoted(std::to_string(id)) + ": " +
                        Quoted(static_cast<const char*>(text->GetText())) + ", ";
        const DisplayPanel::PropertyMap& values = panel->LastPropertyMap();
        for (const unsigned long code : {0xD20DUL, 0x5007UL})
        {
            const auto found = values.find(code);
            char key[16];
            std::snprintf(key, sizeof key, "0x%04lX", code);
            json += Quoted(key) + ": " + (found != values.end() ? std::to_string(found->second) : "null") +
                    (code == 0x5007 ? "" : ", ");
        }
    }
    json += "},\n  \"failures\": " + List(m_failures) + "\n}\n";
    // The suffix is added to the full script name, so a.txt gives a.txt.json.
    const std::string path = m_script + ".json";
    if (plat::WriteFileAtomically(path.c_str(), json.data(), json.size()) != 0)
        std::fprintf(stderr, "Tetherdesk: the autotest state could not be written\n");
}
