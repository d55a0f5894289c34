/*
 * Counts the files with a supported extension among the given files and folders, and asks the user
 * when there are too many or when a folder holds subfolders. Check sends each path to CheckFile or
 * CheckDir, and CheckDir passes the files it meets to CheckFile. Counts, flags and answers are
 * members that carry over from path to path, so neither question is repeated for a later path. The
 * walk of a folder ends early once both questions have been put, or at kEntryLimit entries.
 */
#include "FolderCheck.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <set>
#include <string>
#include <strings.h>
#include <utility>

#include "MessageDialogController.h"
#include "XfApplication.h"

namespace
{

constexpr long kAnswerNo = 8;
constexpr long kPromptYesNoWarning = 0x200C;
constexpr long kPromptYesNoQuestion = 0x100C;

const char* const kSupportedExtensions[] = {".jpg", ".kxf", ".kx2", ".zrw", ".tiff", ".jpeg", ".jpe", ".tif"};

long ask(long promptType, const char* key)
{
    return Message(promptType, XfFindString(key)).DoModal();
}

std::string plain(const XpStringT<char>& text)
{
    return text.GetBuffer() != nullptr ? std::string(text.GetBuffer()) : std::string();
}

} // namespace

bool FolderCheck::IsSupportedExtension(const XpStringT<char>& path)
{
    const std::string name = plain(path);
    // The last dot must lie in the file name itself: in "/a.b/readme" it belongs to the folder, so
    // the path has no extension.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.find('/', dot) != std::string::npos)
        return false;
    for (const char* extension : kSupportedExtensions)
        if (::strcasecmp(name.c_str() + dot, extension) == 0)
            return true;
    return false;
}

long FolderCheck::Check(const std::vector<XpStringT<char>>& paths)
{
    for (const XpStringT<char>& path : paths)
    {
        struct stat info
        {
        };
        // Kept for a path that stat cannot reach. CheckDir and CheckFile return 0 whatever the
        // user answers, so a refusal shows only in m_isCanceled.
        long result = kResultNotFound;
        if (::stat(plain(path).c_str(), &info) == 0)
            result = S_ISDIR(info.st_mode) ? CheckDir(path) : CheckFile(path);
        if (result != 0)
            return result;
    }
    return 0;
}

long FolderCheck::CheckFile(const XpStringT<char>& path)
{
    if (m_isLimitReached)
        return 0;
    if (IsSupportedExtension(path))
        ++m_count;
    if (m_count >= kFileLimit)
        warnLimit();
    return 0;
}

void FolderCheck::warnLimit()
{
    // Set whatever the answer is, so that CheckFile stops counting and does not ask again.
    m_isLimitReached = true;
    if (ask(kPromptYesNoWarning, "Warnings/Contents/Import1000Over") == kAnswerNo)
        m_isCanceled = true;
}

long FolderCheck::CheckDir(const XpStringT<char>& path)
{
    // A walk with its own stack: a deep tree cannot exhaust the thread's, and a folder reached twice
    // through links (or a link back up the tree) is walked once.
    struct Level
    {
        std::string folder;
        std::vector<std::string> names;
        std::size_t next = 0;
    };
    std::set<std::pair<dev_t, ino_t>> walked;
    std::vector<Level> levels;
    const auto enter = [&](const std::string& folder)
    {
        struct stat info
        {
        };
        if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            !walked.insert({info.st_dev, info.st_ino}).second)
            return;
        DIR* listing = ::opendir(folder.c_str());
        if (listing == nullptr)
            return;
        // All names are read before the walk goes on, so a deep tree does not keep one directory
        // open per level.
        Level level{folder, {}, 0};
        // Never more names than the walk may still look at.
        const std::size_t room = kEntryLimit - m_entries;
        while (const dirent* entry = ::readdir(listing))
        {
            const std::string name = entry->d_name;
            // These two are folders as well and would bring up the subfolder question for a folder
            // without any.
            if (name == "." || name == "..")
                continue;
            level.names.push_back(name);
            if (level.names.size() >= room)
                break;
        }
        ::closedir(listing);
        levels.push_back(std::move(level));
    };

    // With both questions put, further walking could change neither the count nor an answer.
    if (m_entries >= kEntryLimit || (m_isLimitReached && m_isSubFolderAsked))
        return 0;
    enter(plain(path));
    while (!levels.empty())
    {
        Level& level = levels.back();
        if (level.next == level.names.size())
        {
            levels.pop_back();
            continue;
        }
        // `next` moves on before any descent, so the walk resumes at the following name once the
        // subfolder is done. The root gets no second slash.
        const std::string entry =
            (level.folder == "/" ? std::string() : level.folder) + "/" + level.names[level.next++];
        ++m_entries;
        struct stat info
        {
        };
        if (::stat(entry.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        {
            if (!m_isSubFolderAsked)
            {
                m_isSubFolderAsked = true;
                m_includeSubFolders = ask(kPromptYesNoQuestion, "Messages/Contents/FoundSubFolder") != kAnswerNo;
            }
            if (m_includeSubFolders)
                enter(entry); // `level` may move from here on
        }
        else if (!m_isLimitReached)
        {
            CheckFile(XpStringT<char>(entry.c_str()));
        }
        if (m_isLimitReached && m_isSubFolderAsked)
            break;
        // Entries of any kind count here, so a huge tree with few pictures also comes to an end,
        // with the same warning.
        if (m_entries >= kEntryLimit)
        {
            if (!m_isLimitReached)
                warnLimit();
            break;
        }
    }
    return 0;
}
