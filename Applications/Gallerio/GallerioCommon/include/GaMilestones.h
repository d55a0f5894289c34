#pragma once

// Start-up and quit milestones of the browser program for the timed driver: the first time each is
// reached, in milliseconds of the monotonic clock (the same clock in every process, so a driver that
// stamps the exec can subtract). Main thread only. Until Enable() every call does nothing but test a flag.

#include <string>

enum class GaMilestone
{
    mapped,         // the main window first on screen
    firstScreenful, // the thumbnail view's first paint holding a screenful of tiles
    idle,           // the enumeration last finished with nothing pending and the items settled
    quitRequested,
    count
};

namespace GaMilestones
{

// Tiles that make a screenful.
constexpr long kScreenfulTiles = 40;

void Enable();
bool IsEnabled();
// The first mark of each milestone counts, but idle's last: folders handed over one after another each
// end an enumeration of their own.
void Mark(GaMilestone milestone);
// Enabled and not yet marked.
bool IsPending(GaMilestone milestone);
// Whether a paint that shows `shownTiles` of the view's `viewTiles` items holds a screenful: 40 of them,
// every item, or as many as fit (`pastTiles` more are placed beyond the screen, in a strip say).
bool IsScreenful(long shownTiles, long viewTiles, long pastTiles);
// {"mapped": MS, "firstScreenful": MS, "idle": MS, "quitRequested": MS}, null for one not reached.
std::string Json();
// The autotest quits as soon as its state is written: the request is stamped here so that the state
// carries it.
std::string JsonAtQuit();
// Forgets every mark and disables (tests).
void Reset();

} // namespace GaMilestones
