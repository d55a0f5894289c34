#pragma once

// The program's hook for runs without a person (TETHERDESK_AUTOTEST=<script>): it answers every prompt
// and folder panel as the script says, runs the script's steps one after another on the main loop,
// writes a JSON state (application state, receive status, files in the dated and the chosen folder,
// milestones, failures) beside the script, and quits by the normal path. Without the variable it does
// nothing. Steps, one a line ('#' starts a comment):
//   answer ok|cancel|none                how later prompts are answered (ok at first; none leaves them
//                                        to the person, or to a quit)
//   folder PATH|cancel                   how later folder panels are answered (cancel at first)
//   wait enabled SECONDS                 until the camera's controls are enabled
//   wait files dated|chosen N SECONDS    until the folder holds at least N files
//   click OUTLET                         presses and releases a picture button (m_buttonShutter, …)
//   interval SECONDS COUNT               the Settings… command, then the sheet's Start right away with
//                                        that interval and count
//   wait interval SECONDS                until the interval run has finished
//   close interval                       the sheet's Close
//   select OUTLET TITLE                  chooses the pop-up's item with that title as a user would
//                                        (m_popupCompressionSetting RAW+JPEG, …)
//   press OUTLET                         clicks a native control (m_checkGallerio, m_buttonDefault)
//   wait handoff SECONDS                 until every saved capture has been handed to the browser
//   pick ITEM                            clicks the status panel's item with that id (3: the aperture)
//   wait value CODE VALUE SECONDS        until the panel has been given that value of the property
//   grab FILE.png                        the status panel's pixels (the screen's on a display)
//   mark FILE                            makes an empty FILE, telling the test a point is reached
//   wait file FILE SECONDS               until FILE exists: the test's answer to a mark
//   wait receive STATUS SECONDS          until the link's receive status is STATUS (1: downloading)
//   wait prompt MESSAGE SECONDS          until a prompt with that g_rccMsg has been answered
//   wait time SECONDS                    a pause
//   where OUTLET FILE                    writes the control's place on the screen to FILE: "x y width
//                                        height" in pixels, y down (for a test's real input)
//   wait folder PATH SECONDS             until PATH is the chosen capture folder
//   wait receiving SECONDS               until a capture's transfer is under way
//   quit
// Relative files are taken from the script's folder. The state also lists the prompts answered
// (g_rccMsg and milliseconds since the start), when each "wait file" was met, and what the panel shows.
// A run that ends before its last step (a prompt's Cancel quits) writes the state as it is.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "plat/Timer.h"

class MainController;
class SettingsController;

class RcAutotest
{
public:
    explicit RcAutotest(MainController& controller);
    ~RcAutotest();
    // Reads the script named by TETHERDESK_AUTOTEST; false when there is none.
    bool Start();
    void SetIntervalSheet(SettingsController* sheet) { m_sheet = sheet; }

private:
    void Step();
    void Finish();
    void WriteState();
    std::vector<std::string> Files(const std::string& which) const;
    std::string Beside(const std::string& name) const;
    long SinceStart() const;

    MainController& m_controller;
    SettingsController* m_sheet = nullptr;
    std::string m_script;
    std::vector<std::vector<std::string>> m_steps;
    std::size_t m_next = 0;
    bool m_answerOk = true;
    bool m_answerNone = false;
    std::string m_folderAnswer;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_stepStart;
    long m_windowShownMs = -1;
    long m_enabledMs = -1;
    std::vector<std::string> m_failures;
    std::vector<std::pair<int, long>> m_prompts; // g_rccMsg, milliseconds since the start
    std::vector<std::pair<std::string, long>> m_filesSeen;
    std::unique_ptr<plat::Timer> m_timer;
    bool m_finished = false;
};
