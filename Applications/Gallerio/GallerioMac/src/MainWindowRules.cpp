/*
 * Works out window sizes, the status line and the answer to a silenced prompt from the arguments
 * alone, so MainFrame can apply the results and no window is needed here.
 */
#include "MainWindowRules.h"

#include <algorithm>
#include <string>

#include "XfNotification.h"

XpRectTemplate<long> GaFirstWindowRect(long screenWidth, long screenHeight)
{
    long width = 992;
    long height = 736;
    // A screen 800 wide gives width 768 and left 16; one of exactly 992 keeps the full width.
    if (screenWidth < width)
        width = screenWidth - 32;
    if (screenHeight < height)
        height = screenHeight - 32;
    const long left = (screenWidth - width) / 2;
    const long top = (screenHeight - height) / 2;
    return XpRectTemplate<long>(left, top, left + width, top + height);
}

XpSizeTemplate<long> GaClampWindowSize(XpSizeTemplate<long> proposed)
{
    return XpSizeTemplate<long>(std::max(proposed.w, 900L), std::max(proposed.h, 600L));
}

XpStringT<char> GaStatusLineText(const std::vector<XpStringT<char>>& paths)
{
    std::string text;
    for (const XpStringT<char>& path : paths)
    {
        text += ' ';
        text.append(path.GetBuffer(), static_cast<std::size_t>(path.Length()));
    }
    if (!text.empty())
        text.erase(0, 1);
    constexpr std::size_t kLongest = 126;
    constexpr std::size_t kKept = 123;
    if (text.size() > kLongest)
    {
        // Lengths are in bytes: 127 become 123 plus three dots, or fewer when the cut backs out of
        // a UTF-8 character.
        std::size_t cut = kKept;
        // Back to the first byte of the character the cut would split.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        text.resize(cut);
        text += "...";
    }
    return XpStringT<char>(text.c_str());
}

long GaSilencedPromptAnswer(long promptType)
{
    // The order decides: a prompt offering Yes and No answers Yes, and one with none of these
    // answers Cancel.
    for (const long button : {xfPromptButtonOK, xfPromptButtonYes, xfPromptButtonYesToAll, xfPromptButtonNo})
    {
        if ((promptType & button) != 0)
            return button;
    }
    return xfPromptButtonCancel;
}
