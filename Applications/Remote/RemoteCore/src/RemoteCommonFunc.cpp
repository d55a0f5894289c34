/*
 * Reads single settings out of a camera property list and keeps the rules for folder choices; the
 * functions hold no state, and a missing property gets a fixed answer.
 */
#include "RemoteCommonFunc.h"

#include <algorithm>
#include <filesystem>

#include "XfApplication.h"

namespace
{

constexpr std::size_t kMaxFolderPath = 1010;
constexpr std::size_t kMaxHistory = 10;

} // namespace

bool IsEmptySelection(XpStringT<char> title)
{
    const std::string text = static_cast<const char*>(title);
    const std::string placeholder = static_cast<const char*>(XfFindString("Remote/MainWindow/CameraSetting"));
    // An empty placeholder would be found in any text, so it is ruled out first.
    return text.empty() || (!placeholder.empty() && text.find(placeholder) != std::string::npos);
}

// Only the low 16 bits of the drive mode count: 0x10001 gives 1 and passes. A missing 0xD20D
// counts as on, a missing 0x5013 as 0.
bool GetShutterReleaseMode(const std::map<unsigned long, unsigned long>& values)
{
    const auto drive = values.find(0x5013);
    const auto oneShot = values.find(0xD20D);
    const unsigned long driveMode = drive == values.end() ? 0 : drive->second & 0xFFFF;
    const bool oneShotOn = oneShot == values.end() || oneShot->second != 0;
    return driveMode == 1 && oneShotOn;
}

signed char GetBatteryRemain(const std::map<unsigned long, unsigned long>& values)
{
    const auto found = values.find(0xD218);
    return found == values.end() ? static_cast<signed char>(-1) : static_cast<signed char>(found->second & 0xFF);
}

unsigned long GetEstimatePictureSize(const std::map<unsigned long, unsigned long>& values)
{
    const auto found = values.find(0xD214);
    return found == values.end() ? 0 : found->second;
}

bool IsChoosableFolder(const std::string& path)
{
    std::error_code error;
    return !path.empty() && path.size() <= kMaxFolderPath && std::filesystem::is_directory(path, error);
}

// Newest first without duplicates: pushing b onto a, b gives b, a. An eleventh entry drops the
// oldest.
void PushFolderHistory(std::vector<std::string>& history, const std::string& path)
{
    if (path.empty())
        return;
    history.erase(std::remove(history.begin(), history.end(), path), history.end());
    history.insert(history.begin(), path);
    if (history.size() > kMaxHistory)
        history.resize(kMaxHistory);
}
