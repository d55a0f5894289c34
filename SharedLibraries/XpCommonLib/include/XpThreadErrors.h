#pragma once

// Thread, lock and child-process failures.
enum : long
{
    xperrThreadFailure = 0x8200,
    xperrTimeout = 0x8201,         // busy or timed out
    xperrNotPermitted = 0x8202,
    xperrSchedNotSupported = 0x8203,
    xperrNoSystemSemaphore = 0x8204, // the inter-process mutex has no system semaphore, or it was removed
    xperrJoinSelf = 0x8205,
    xperrInvalidArgument = 0x8206,
    xperrSchedRejected = 0x8207,
};
