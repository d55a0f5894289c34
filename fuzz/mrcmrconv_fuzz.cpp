// The stand-in converter's reading, validation and conversion of a hostile source, without its process.
// A first-generation source holds at least 3888 x 2608 packed samples (15 MB), more than a fuzzer's
// input, so the last 4 bytes of an input (little-endian) give the length the rest is padded to with
// zero bytes (at most 32 MiB; the file stays sparse on /dev/shm). Seeds are the heads of generated files
// with their full length (mrcmrconv_test writes them when XP_WRITE_SEEDS names a folder).

#include "Convert.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{

constexpr uint64_t kMaxPadded = uint64_t(32) << 20;

// A private folder, removed at exit, so parallel runs never share a file.
struct Scratch
{
    std::string folder;
    std::string source;
    std::string target;
    Scratch()
    {
        std::string pattern =
            std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/mrcmrconv_fuzz.XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr)
        {
            folder = pattern;
            source = folder + "/source.ZRW";
            target = folder + "/target.KX2";
        }
    }
    ~Scratch()
    {
        if (!folder.empty())
        {
            unlink(source.c_str());
            unlink(target.c_str());
            rmdir(folder.c_str());
        }
    }
};

void NoMark(char)
{
}

bool WriteSource(std::string const& path, uint8_t const* data, size_t size, uint64_t length)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = true;
    for (size_t done = 0; ok && done < size;)
    {
        const ssize_t n = write(fd, data + done, size - done);
        ok = n > 0;
        done += ok ? size_t(n) : 0;
    }
    if (ok && length > size)
        ok = ftruncate(fd, off_t(length)) == 0;
    return close(fd) == 0 && ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size < 4 || size > (1u << 20))
        return 0;
    static Scratch scratch;
    if (scratch.folder.empty())
        return 0;
    size -= 4;
    const uint64_t length = uint64_t(data[size]) | uint64_t(data[size + 1]) << 8 |
                            uint64_t(data[size + 2]) << 16 | uint64_t(data[size + 3]) << 24;
    if (!WriteSource(scratch.source, data, size, length <= kMaxPadded ? length : 0))
        return 0;

    const int report = mrcmrconv::Convert(scratch.source.c_str(), scratch.target.c_str(), NoMark);
    // A failure leaves no target; a success leaves a complete one.
    struct stat st;
    const bool present = stat(scratch.target.c_str(), &st) == 0;
    if (present != (report == 0))
        std::abort();
    unlink(scratch.target.c_str());
    return 0;
}
