#pragma once

#include <chrono>

#include "NamedPipe.h"
#include "XpString.h"

// The writing side of the pipe: one message per object. Writes only into a FIFO of this user that
// a reader holds open; nothing is retried here.
class MessageSender
{
public:
    explicit MessageSender(const XpStringT<char>& pipeName);

    // The text and its NUL in one write; false when no reader was there or the write failed.
    bool SendMessage(const XpStringT<char>& text);
    static bool SendMessage(const XpStringT<char>& pipeName, const XpStringT<char>& text);

private:
    NamedPipeClient m_client;
};

// For the suite's own programs, which must not lose a message while the reader is between two
// connections: sends again every `step` until it succeeds or `timeout` has passed.
bool SendMessageWithRetry(const XpStringT<char>& pipeName, const XpStringT<char>& text,
                          std::chrono::milliseconds timeout = std::chrono::milliseconds(2000),
                          std::chrono::milliseconds step = std::chrono::milliseconds(20));

// How long a sender that knows a browser to be there keeps trying: the browser's reader comes to the pipe
// only once the browser has started, and back to it only once its main thread carried out the message
// before, which on a busy machine or beside a large folder takes seconds.
inline constexpr std::chrono::milliseconds kBrowserSendPatience{30000};

// The text's bytes and a NUL in a malloc'ed buffer (free it with free); `size` = length + 1. Null when
// the buffer cannot be had.
char* FormatUTF8(const XpStringT<char>& text, unsigned long& size);
// The NUL-terminated text of `bytes`, cut to size - 1 bytes when longer; empty for a size below 1.
XpStringT<char> FormatTCHAR(const char* bytes, long size);
