#pragma once

#include "XpString.h"

// The pipe's constants and one decoded request, with the message text every sender composes and
// every reader parses. The document controller reads the version of its link paths with the same
// number conversion.
namespace CommandEncode
{

inline constexpr const char* PIPE_NAME = "tavuRawApp_Pipe";
inline constexpr const char* KEY_COMMAND = "Command";
inline constexpr const char* KEY_VERSION = "Version";
// Defined with the others; nothing writes or reads it.
inline constexpr const char* KEY_SAVE = "Save";

struct Command
{
    Command() = default;
    Command(const XpStringT<char>& path_, long command_, long version_)
        : path(path_), command(command_), version(version_)
    {
    }

    XpStringT<char> path; // decoded, UTF-8
    long command = -1;
    long version = -1;
};

// Leading white space, an optional sign and the leading digits; an empty or non-numeric text is 0.
// Values beyond 32 bits saturate.
long XpStringToXpInt32(const XpStringT<char>& text);

// Encode(path) + "?Command=<command>&Version=<version>", without the terminating NUL.
XpStringT<char> ComposeMessage(const XpStringT<char>& path, long command, long version);
// A missing key reads as 0. False, and the request is to be ignored, when the decoded path is empty
// or relative: it would be resolved against the reader's working folder.
bool ParseMessage(const XpStringT<char>& message, Command& request);

} // namespace CommandEncode
