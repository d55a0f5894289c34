#pragma once

// The program's hook for tests without a person: with GALLERIO_AUTOTEST=<file> in the environment the
// browser waits until its items have settled, writes its state to the file as JSON (items, selection,
// window frame and maximised flag, title, status line, start-up milestones in milliseconds) and quits
// by the normal path. Without the variable it does nothing.

class MainFrame;

// Main thread, once launching has finished.
void GaStartAutotest(MainFrame* mainFrame);
