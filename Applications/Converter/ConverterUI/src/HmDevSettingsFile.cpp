/*
 * Moves development settings between a document's main image, the clipboard and files. Clipboard
 * data and files go through one parser, which checks size and structure and then builds a fresh
 * parameter set. Applying it merges the loaded values into a clone of the image's parameters and
 * hands that to a command, so the live set is not written here. Data that cannot be read or
 * written is reported with a warning notification.
 */
#include "HmDevSettingsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "HfApplication.h"
#include "HfCommand.h"
#include "HfDocument.h"
#include "HfDocumentCommands.h"
#include "HfImage.h"
#include "HfNotification.h"
#include "KxfContext.h"
#include "XpIniDict.h"
#include "plat/DragDrop.h"

void HmRegisterDevSettingsPasteboardType()
{
    plat::SetClipboardMimeType(kHmDevSettingsPasteboardType, kHmDevSettingsMimeType);
}

HmDevSettingsResult HmReadDevSettings(const std::vector<std::uint8_t>& bytes,
                                      std::unique_ptr<HfDevelopmentParameters>& out)
{
    // Tested before parsing, so oversized input costs no parser work.
    if (bytes.size() > kHmDevSettingsMaxBytes)
        return HmDevSettingsResult::tooLarge;
    XpIniDict dict;
    if (bytes.empty() || dict.LoadFromMemFile(bytes) != 0)
        return HmDevSettingsResult::unreadable;
    // Input that parses but lacks this dictionary is told apart from unreadable input.
    const XpIniElement* root = dict["DevelopmentParameters"];
    if (root == nullptr || root->GetIniNodeType() != XpIniNodeDict)
        return HmDevSettingsResult::noParameters;
    auto set = std::make_unique<HfDevelopmentParameters>();
    if (set->Load(dict) != 0)
        return HmDevSettingsResult::refused;
    // Written on success alone; after an error the caller's set is still what it was.
    out = std::move(set);
    return HmDevSettingsResult::ok;
}

HmDevSettingsResult HmReadDevSettingsFile(const std::string& path,
                                          std::unique_ptr<HfDevelopmentParameters>& out)
{
    // Non-blocking: a FIFO planted under the name must not hang the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return HmDevSettingsResult::unreadable;
    struct stat info
    {
    };
    // The open descriptor is examined rather than the path, so the check concerns the same file
    // that is read below. A directory or pipe gives the same tooLarge result as a file over the
    // limit.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
        static_cast<unsigned long long>(info.st_size) > kHmDevSettingsMaxBytes)
    {
        ::close(fd);
        return HmDevSettingsResult::tooLarge;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    for (;;)
    {
        // A read may return less than a full chunk, so the loop goes on until it gets 0 for the
        // end of the file.
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0)
        {
            ::close(fd);
            return HmDevSettingsResult::unreadable;
        }
        if (got == 0)
            break;
        bytes.insert(bytes.end(), chunk, chunk + got);
        // The file may grow while it is read.
        if (bytes.size() > kHmDevSettingsMaxBytes)
        {
            ::close(fd);
            return HmDevSettingsResult::tooLarge;
        }
    }
    ::close(fd);
    return HmReadDevSettings(bytes, out);
}

std::string HmDefaultDevSettingsName(const std::string& displayName)
{
    // Start of each character: a byte that is not a UTF-8 continuation byte.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < displayName.size(); ++i)
        if ((static_cast<unsigned char>(displayName[i]) & 0xC0) != 0x80)
            starts.push_back(i);
    // The last four characters are dropped, counted as characters and not bytes, and .xml takes
    // their place. The name photo.nef has 9 characters, so the cut falls at starts[5], the dot,
    // and gives photo.xml. With four characters or fewer nothing would be left, hence the pattern.
    if (starts.size() <= 4)
        return "*.xml";
    return displayName.substr(0, starts[starts.size() - 4]) + ".xml";
}

bool HmApplyDevSettings(const XpSharedPtr<HfDocument>& document, const HfDevelopmentParameters& loaded,
                        bool updateNrOption)
{
    if (!document)
        return false;
    HfImage* image = document->GetImage(hfImageTypeMain);
    if (image == nullptr)
        return false;
    // Work is done on a clone, so a refusal below leaves the image's parameters untouched.
    std::unique_ptr<HfDevelopmentParameters> clone(image->GetDevelopmentParameters().Clone());
    if (!clone || clone->GetCurrentAdjuster() == nullptr)
        return false;
    // Set after the checks, so a document that is refused is not marked.
    if (updateNrOption)
        document->m_bUpdateNrOption = 1;
    // The loaded color mode may not be valid for this document's context; in that case the mode it
    // had before is put back. Without a context no such check takes place.
    const xpColorMode kept = clone->GetCurrentColorMode();
    clone->SetParametersOnly(loaded);
    if (tavu_ostrel_utility::KXF* context = document->GetKXF())
    {
        if (!context->IsValidColorMode(static_cast<tavu_morvane::color_mode>(clone->GetCurrentColorMode())))
            clone->SetCurrentColormodeWithoutSideEffect(kept);
    }
    HfExecuteCommand(
        XpSharedPtr<HfCommand>(new HfCommandDevelopment(document, hfCommandIdWholeSettings, *clone)));
    return true;
}

bool HmPasteDevSettings(const XpSharedPtr<HfDocument>& document, const plat::Pasteboard& board)
{
    bool applied = false;
    if (board.AvailableType({kHmDevSettingsPasteboardType}) ==
        std::optional<std::string>(kHmDevSettingsPasteboardType))
    {
        if (const std::optional<std::vector<std::uint8_t>> bytes = board.Data(kHmDevSettingsPasteboardType))
        {
            std::unique_ptr<HfDevelopmentParameters> loaded;
            // The order matters: loaded is dereferenced just after an ok result, which is what
            // guarantees that it is set.
            applied = HmReadDevSettings(*bytes, loaded) == HmDevSettingsResult::ok &&
                      HmApplyDevSettings(document, *loaded);
        }
    }
    // One warning covers a missing type, missing data, data that does not parse and settings that
    // could not be applied.
    if (!applied)
    {
        auto* warning = new HfNotificationWarning(document, 10023, XpSharedPtr<HfObject>());
        warning->SetMessage(HfFindString("Warnings/Development/CantPaste"));
        HfPostNotify(XpSharedPtr<HfNotification>(warning));
    }
    return applied;
}

namespace
{

void PostWarning(const XpSharedPtr<HfDocument>& document, hfNotificationCode code, const char* key)
{
    auto* warning = new HfNotificationWarning(document, code, XpSharedPtr<HfObject>());
    warning->SetMessage(HfFindString(key));
    HfPostNotify(XpSharedPtr<HfNotification>(warning));
}

// Null for a missing document as well as a missing main image, so callers need one test. The
// pointer leads into the image and must not be deleted.
HfDevelopmentParameters* ParametersOf(const XpSharedPtr<HfDocument>& document)
{
    HfImage* image = document ? document->GetImage(hfImageTypeMain) : nullptr;
    return image != nullptr ? &image->GetDevelopmentParameters() : nullptr;
}

} // namespace

bool HmCopyDevSettings(const XpSharedPtr<HfDocument>& document, plat::Pasteboard& board)
{
    bool copied = false;
    if (HfDevelopmentParameters* parameters = ParametersOf(document))
    {
        XpIniDict dict;
        std::vector<std::uint8_t> bytes;
        // The bytes are complete before the clipboard is touched, so a failure up to here leaves
        // its contents as they were. An empty result counts as a failure.
        if (parameters->Store(dict) == 0 && dict.SaveToMemFile(&bytes) == 0 && !bytes.empty())
        {
            board.DeclareTypes({kHmDevSettingsPasteboardType});
            copied = board.SetData(kHmDevSettingsPasteboardType, std::move(bytes));
        }
    }
    if (!copied)
        PostWarning(document, 10023, "Warnings/Development/CantCopy");
    return copied;
}

bool HmSaveDevSettingsFile(const XpSharedPtr<HfDocument>& document, const std::string& path)
{
    HfDevelopmentParameters* parameters = ParametersOf(document);
    // A missing document or image ends in the same warning as a failed write.
    if (parameters != nullptr && parameters->SaveDevSettings(path.c_str()) == 0)
        return true;
    PostWarning(document, 10047, "Errors/File/Other");
    return false;
}

bool HmLoadDevSettingsFile(const XpSharedPtr<HfDocument>& document, const std::string& path)
{
    std::unique_ptr<HfDevelopmentParameters> loaded;
    // Unlike paste, loading a file passes true and so also sets m_bUpdateNrOption. Settings that
    // were read but could not be applied return false without the warning below.
    if (HmReadDevSettingsFile(path, loaded) == HmDevSettingsResult::ok)
        return HmApplyDevSettings(document, *loaded, true);
    auto* warning = new HfNotificationWarning(document, 10047, XpSharedPtr<HfObject>());
    warning->SetMessage(HfFindString("Errors/File/Other"));
    HfPostNotify(XpSharedPtr<HfNotification>(warning));
    return false;
}
