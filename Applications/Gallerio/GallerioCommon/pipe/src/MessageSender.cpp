/*
 * Sends one message, its bytes plus a NUL, through a FIFO opened for that message alone.
 * SendMessageWithRetry goes through a new MessageSender for each attempt; FormatUTF8 and
 * FormatTCHAR convert between strings and NUL-terminated bytes.
 */
#include "MessageSender.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

MessageSender::MessageSender(const XpStringT<char>& pipeName) : m_client(PipePathFor(pipeName)) {}

bool MessageSender::SendMessage(const XpStringT<char>& text)
{
    unsigned long size = 0;
    char* bytes = FormatUTF8(text, size);
    if (!bytes)
        return false;
    // A failed open leaves the end closed, and the write then answers 1.
    m_client.Open();
    // The result is held back so that the buffer is freed and the pipe closed on failure too.
    const long result = m_client.Write(bytes, size);
    std::free(bytes);
    m_client.Close();
    return result == kPipeSuccess;
}

bool MessageSender::SendMessage(const XpStringT<char>& pipeName, const XpStringT<char>& text)
{
    MessageSender sender(pipeName);
    return sender.SendMessage(text);
}

bool SendMessageWithRetry(const XpStringT<char>& pipeName, const XpStringT<char>& text,
                          std::chrono::milliseconds timeout, std::chrono::milliseconds step)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
        if (MessageSender::SendMessage(pipeName, text))
            return true;
        // Gives up when the next attempt would start too late: with 2000 and 20, from 1981 ms on.
        // An attempt under way is not cut short and may run past the deadline.
        if (std::chrono::steady_clock::now() + step > deadline)
            return false;
        std::this_thread::sleep_for(step);
    }
}

char* FormatUTF8(const XpStringT<char>& text, unsigned long& size)
{
    const unsigned long length = static_cast<unsigned long>(text.Length());
    char* bytes = static_cast<char*>(std::malloc(length + 1));
    if (!bytes)
        return nullptr;
    std::memcpy(bytes, text.GetBuffer(), length);
    bytes[length] = '\0';
    size = length + 1;
    return bytes;
}

XpStringT<char> FormatTCHAR(const char* bytes, long size)
{
    if (!bytes || size < 1)
        return XpStringT<char>();
    // A size of 4 over "abcdef" gives "abc"; the scan stays within size - 1 bytes when no NUL
    // comes.
    const std::size_t length = strnlen(bytes, static_cast<std::size_t>(size - 1));
    return XpStringT<char>(std::string(bytes, length).c_str());
}
