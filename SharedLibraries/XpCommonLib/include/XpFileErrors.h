#pragma once

#include "XpErrors.h"

// File, folder and file-operation failures.
enum : long
{
    xperrFileOther = 0x8100,   // an error number no table lists
    xperrFileBadPath = 0x8101, // not a folder, is a folder, link loop, name too long; no open file
    xperrFileInvalidArgument = 0x8102,
    xperrFileEndOfFile = 0x8103,
    xperrFileNotFound = 0x8105,
    xperrFileNoParent = 0x8106, // the parent folder of a new folder is missing
    xperrFileAlreadyOpen = 0x8107,
    xperrFileAccessDenied = 0x8108,
    xperrFileNoSpace = 0x8109,
    xperrFileExists = 0x810A,
    xperrFileTooManyOpen = 0x810B,
    xperrFileOpenFailed = 0x810D,
    xperrFileNotOpen = 0x810E, // Close of a file that is not open
    xperrFileDeleteFailed = 0x810F,
    xperrFileReadFailed = 0x8110,
    xperrFileWriteFailed = 0x8111, // also a creation that failed
    xperrFileMakeDirFailed = 0x8112,
    xperrFileCopyFailed = 0x8113,
    xperrFileMoveFailed = 0x8114,
    xperrFileCancelled = 0x8115, // the progress observer asked to stop
    xperrFileNotSupported = 0x8116,
    xperrFileDirNotEmpty = 0x8117,
    // A writer's target is a FIFO, a device or another node that is no regular file: left as it is.
    xperrFileNotRegular = 0x8118,

    // Generic family, answered by a file operation that has no implementation.
    xperrFileNotImplemented = 0x8001,
};
