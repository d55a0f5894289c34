/*
 * Sorts the command line into option files and files to open, and reads lists of paths from
 * property-list XML when /input names one. It also holds a lock file beside the named pipe for as
 * long as a GallerioInstanceLock lives, and sends paths through that pipe to a browser that is
 * already running. Relative arguments are made absolute during the scan, while a path list's
 * entries are taken as written.
 */
#include "GallerioStartup.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>

#include <pugixml.hpp>

#include "CommandEncode.h"
#include "MessageSender.h"
#include "NamedPipe.h"
#include "XpFileErrors.h"
#include "XpFileOperation.h"
#include "XpPathUtil.h"

namespace
{

using Text = XpStringT<char>;

std::string plain(const Text& text)
{
    return std::string(text.GetBuffer(), static_cast<std::size_t>(text.Length()));
}

// The value element that follows <key>name</key> in a property-list dictionary; empty when missing.
pugi::xml_node dictValue(const pugi::xml_node& dict, const char* name)
{
    // Keys and values are siblings in a property list, so the value is the node right after its
    // key. Keys of nested dictionaries are not searched, and the first of two equal keys wins.
    for (pugi::xml_node key = dict.child("key"); key; key = key.next_sibling("key"))
    {
        if (std::strcmp(key.child_value(), name) == 0)
            return key.next_sibling();
    }
    return pugi::xml_node();
}

bool isKind(const pugi::xml_node& node, const char* kind)
{
    return node && node.type() == pugi::node_element && std::strcmp(node.name(), kind) == 0;
}

// The array under `name` in `dict`, or a wrong-type result.
pugi::xml_node arrayOf(const pugi::xml_node& dict, const char* name, long& result)
{
    const pugi::xml_node value = dictValue(dict, name);
    if (!isKind(value, "array"))
    {
        // Written on failure only, so an error from an earlier group survives later good ones. The
        // null node returned makes the caller's loop run zero times.
        result = kFileListUnreadable;
        return pugi::xml_node();
    }
    return value;
}

// The pipe refuses relative paths: a path given relative to this process's folder is made whole here.
Text absolute(const std::string& argument)
{
    std::error_code error;
    const std::filesystem::path whole = std::filesystem::absolute(argument, error);
    // Normalising works on the text alone: from /home/u, "../a/./b.jpg" becomes "/home/a/b.jpg".
    // If the current folder can't be read, the argument is passed on unchanged.
    return Text(error ? argument.c_str() : whole.lexically_normal().string().c_str());
}

} // namespace

long ReadFileList(const Text& path, std::vector<Text>& files)
{
    if (!XpFileOperation::IsFileAvailable(path))
        return xperrFileNotFound;
    pugi::xml_document document;
    // Neither a document type definition nor entities beyond the five predefined ones are read.
    const unsigned options = pugi::parse_default & ~pugi::parse_doctype;
    if (!document.load_file(plain(path).c_str(), options))
        return kFileListUnreadable;
    pugi::xml_node root = document.document_element();
    // The plist wrapper is optional: a document whose root is the dict itself is read the same
    // way.
    if (isKind(root, "plist"))
        root = root.first_child();
    if (!isKind(root, "dict"))
        return kFileListUnreadable;
    long result = 0;
    std::size_t added = 0;
    const pugi::xml_node groups = arrayOf(root, "ContentsGroupList", result);
    for (pugi::xml_node group = groups.first_child(); group; group = group.next_sibling())
    {
        if (!isKind(group, "dict"))
        {
            // A bad entry marks the result but doesn't end the read, so the caller can get an
            // error code together with the paths of the good entries.
            result = kFileListUnreadable;
            continue;
        }
        const pugi::xml_node lists = arrayOf(group, "ContentsList", result);
        for (pugi::xml_node list = lists.first_child(); list; list = list.next_sibling())
        {
            if (!isKind(list, "dict"))
            {
                result = kFileListUnreadable;
                continue;
            }
            const pugi::xml_node names = arrayOf(list, "Files", result);
            for (pugi::xml_node name = names.first_child(); name; name = name.next_sibling())
            {
                if (!isKind(name, "string"))
                {
                    result = kFileListUnreadable;
                    continue;
                }
                // Counts what this call added, not what the caller's vector already held. At the
                // limit the remaining names are dropped without an error of their own.
                if (added == kMaxFileListPaths)
                    return result;
                files.emplace_back(name.child_value());
                ++added;
            }
        }
    }
    return result;
}

GallerioArguments ScanGallerioArguments(const std::vector<std::string>& arguments, const Text& workspaceExtension)
{
    GallerioArguments scan;
    std::vector<Text> collected;
    const std::string extension = plain(workspaceExtension);
    // Element 0 is the program's own name.
    for (std::size_t i = 1; i < arguments.size(); ++i)
    {
        const std::string& argument = arguments[i];
        // Matched exactly, unlike /remote, which ignores case. It ends the scan: the next argument
        // is the list's path and whatever follows that is ignored.
        if (argument == "/input")
        {
            if (i + 1 < arguments.size())
                scan.fileListResult = ReadFileList(Text(arguments[i + 1].c_str()), scan.optionFiles);
            break;
        }
        const std::string fileExtension = plain(XpPathUtil::GetFileExt(Text(argument.c_str())));
        // The order decides the outcome: an argument with the workspace extension becomes an
        // option file even if it doesn't exist, while other arguments must exist to be opened.
        // What fits no case is dropped.
        if (::strcasecmp(argument.c_str(), "/remote") == 0)
            collected.emplace_back(argument.c_str());
        else if (!extension.empty() && ::strcasecmp(fileExtension.c_str(), extension.c_str()) == 0)
            collected.push_back(absolute(argument));
        else if (!argument.empty() && ::access(argument.c_str(), F_OK) == 0)
            scan.openFiles.push_back(absolute(argument));
    }
    // Collected arguments replace the paths read through /input: "/remote /input list" leaves just
    // "/remote", though fileListResult still tells how the reading went.
    if (!collected.empty())
        scan.optionFiles = std::move(collected);
    return scan;
}

Text StartupFileMessage(const Text& path)
{
    return CommandEncode::ComposeMessage(path, 1, 0);
}

GallerioInstanceLock::GallerioInstanceLock(const Text& pipeName)
{
    const Text fifo = PipePathFor(pipeName);
    if (fifo.IsEmpty())
        return;
    m_path = plain(fifo) + ".lock";
    // O_NOFOLLOW makes the open fail if the lock's name is a symbolic link, and O_CLOEXEC keeps
    // programs started from here from inheriting the descriptor and with it the lock.
    const int fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    // The lock, not the file's existence, marks a running instance. The system drops it when the
    // process ends, so a file left by a crash doesn't block the next start. LOCK_NB makes a second
    // instance fail at once instead of waiting.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        ::close(fd);
        return;
    }
    // Set once the lock is held; the destructor removes the file only for a descriptor that isn't
    // negative.
    m_fd = fd;
}

GallerioInstanceLock::~GallerioInstanceLock()
{
    if (m_fd < 0)
        return;
    ::unlink(m_path.c_str());
    ::close(m_fd);
}

std::size_t ForwardToRunningBrowser(const std::vector<Text>& paths)
{
    // One limit for all the paths: a browser that hangs keeps this process no longer for many files.
    const auto deadline = std::chrono::steady_clock::now() + kBrowserSendPatience;
    std::size_t delivered = 0;
    for (const Text& path : paths)
    {
        // Each path gets what the earlier ones left: after 300 ms of sending, the next has the
        // full limit less 300 ms. Past the deadline this is clamped to 0 rather than going
        // negative.
        const auto left = std::max(std::chrono::milliseconds(0),
                                   std::chrono::duration_cast<std::chrono::milliseconds>(
                                       deadline - std::chrono::steady_clock::now()));
        // A path that doesn't exist is neither sent nor counted, so the result can be lower than
        // the number of paths.
        if (::access(plain(path).c_str(), F_OK) == 0 &&
            SendMessageWithRetry(CommandEncode::PIPE_NAME, StartupFileMessage(path), left))
            ++delivered;
    }
    return delivered;
}
