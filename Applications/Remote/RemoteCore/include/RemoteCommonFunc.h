#pragma once

// Readings of the polled values and the folder rules the main controller and the panel share.

#include <map>
#include <string>
#include <vector>

#include "XpString.h"

// True when the title is empty or holds the text of "Remote/MainWindow/CameraSetting".
bool IsEmptySelection(XpStringT<char> title);
// The one-shot release mode: drive mode (0x5013, 0 when absent) 1 and 0xD20D non-zero (non-zero when
// absent).
bool GetShutterReleaseMode(const std::map<unsigned long, unsigned long>& values);
// 0xD218 as a signed byte, -1 when absent.
signed char GetBatteryRemain(const std::map<unsigned long, unsigned long>& values);
// 0xD214, 0 when absent.
unsigned long GetEstimatePictureSize(const std::map<unsigned long, unsigned long>& values);

// A path that may become the capture folder: 1 to 1010 characters naming an existing folder.
bool IsChoosableFolder(const std::string& path);
// Puts `path` at the top of the folder history: newest first, no duplicates, at most 10.
void PushFolderHistory(std::vector<std::string>& history, const std::string& path);
