#pragma once

// Rotation codes in quarter turns, with y growing downwards. The fixed underlying type
// lets callers carry values beyond the four turns (the writers' "keep the orientation").
enum xpRotateDirection : long
{
    xpRotateNone = 0,
    xpRotateLeft = 1, // a quarter turn counter-clockwise
    xpRotateHalf = 2,
    xpRotateRight = 3, // a quarter turn clockwise
};
