#pragma once

// What a floating palette panel tells the window that owns it (the main window's controller). Kept in a
// header of its own so that the owner's real class and the tests' recording owner both implement it.

class PaletteBasePanel;

class HmPaletteOwner
{
public:
    // Main thread: the panel's place in the window order changed.
    virtual void _changeCommandUI(PaletteBasePanel& panel) = 0;

protected:
    ~HmPaletteOwner() = default;
};
