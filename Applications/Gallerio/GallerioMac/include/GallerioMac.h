#pragma once

// The browser program's object: it scans the process arguments, makes the main frame and hands the
// command-line files to the pipe reader. One per process, reached through g_gallerioMac.

#include <string>
#include <vector>

#include "XpSharedPtr.h"

class MainFrame;
class MainFrameFragment;

class GallerioMac
{
public:
    explicit GallerioMac(MainFrameFragment* fragment);
    ~GallerioMac();
    GallerioMac(const GallerioMac&) = delete;
    GallerioMac& operator=(const GallerioMac&) = delete;

    // The process's arguments, the program path first; set by main.
    static void SetArguments(std::vector<std::string> arguments);
    static const std::vector<std::string>& Arguments();

    XpSharedPtr<MainFrame> m_mainFrame;
};

// Null until the object's constructor has returned.
extern GallerioMac* g_gallerioMac;

void _GaMacMain(MainFrameFragment* fragment);
// Lets the main frame go (its destructor runs), deletes the object and ends the UI framework.
bool _GaMacExiting();
