// The classification by content and the shooting-date readers on arbitrary bytes: the input is
// written once under each extension whose content is read (.avi, .mpg, .m2ts, .jpg), then
// classified and asked for its dates. The movie readers also run directly, whatever the
// classification, so lying sizes reach every walk. Besides not crashing: a reader that fails leaves
// its result alone.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

#include "XpFormatChecker.h"

namespace
{

// Where the folder goes: TMPDIR when set, else memory when the system offers it, since every input
// is written four times.
std::string Parent()
{
    const char* base = std::getenv("TMPDIR");
    if (base != nullptr && *base == '/')
    {
        return base;
    }
    return ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
}

// One folder for the whole process, removed at exit. The name is never destroyed, so the exit
// handler may still read it.
const std::string& Folder()
{
    static const std::string* folder = []
    {
        std::string pattern = Parent() + "/classify_fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
        {
            std::perror("mkdtemp");
            std::abort();
        }
        auto* name = new std::string(pattern);
        std::atexit([] { std::filesystem::remove_all(Folder()); });
        return name;
    }();
    return *folder;
}

bool WriteAll(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
    {
        return false;
    }
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

const XpDateTime kSentinel(1901, 2, 3, 4, 5, 6);

void CheckUntouched(bool found, const XpDateTime& date)
{
    if (!found && date != kSentinel)
    {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    for (const char* name : {"in.avi", "in.mpg", "in.m2ts", "in.jpg"})
    {
        const std::string path = Folder() + "/" + name;
        if (!WriteAll(path, data, size))
        {
            std::abort();
        }
        const XpStringT<char> p(path.c_str());
        (void)XpFormatChecker::GetFileType(p);
        XpDateTime date = kSentinel;
        CheckUntouched(XpFormatChecker::GetOriginalDateTime(p, date), date);
    }

    const XpStringT<char> avi((Folder() + "/in.avi").c_str());
    const XpStringT<char> mpg((Folder() + "/in.mpg").c_str());
    const XpStringT<char> ts((Folder() + "/in.m2ts").c_str());
    const XpStringT<char> jpg((Folder() + "/in.jpg").c_str());
    using Reader = bool (*)(const XpStringT<char>&, XpDateTime&);
    const std::pair<Reader, const XpStringT<char>*> readers[] = {
        {XpFormatChecker::getOriginalDateTimeFromDVAVI, &avi},
        {XpFormatChecker::getOriginalDateTimeFromMJpeg, &avi},
        {XpFormatChecker::getOriginalDateTimeFromMpeg2PS, &mpg},
        {XpFormatChecker::getOriginalDateTimeFromMpeg2TS_HDV, &ts},
    };
    for (const auto& [reader, path] : readers)
    {
        XpDateTime date = kSentinel;
        CheckUntouched(reader(*path, date), date);
    }
    XpDateTime shown;
    if (!XpFormatChecker::GetDateTime(jpg, shown))
    {
        __builtin_trap();
    }
    return 0;
}
