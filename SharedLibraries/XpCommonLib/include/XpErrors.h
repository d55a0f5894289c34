#pragma once

// Every operation of the suite answers a long: 0 for success, otherwise a code
// whose second byte names its family (0x81 files, 0x82 threads, 0x84 memory,
// 0x85 settings, 0x86 image formats, 0x88 colour).
enum : long
{
    xperrNone = 0,
    xperrGeneric = 0x8000,
    xperrNoMemory = 0x8401,
};
