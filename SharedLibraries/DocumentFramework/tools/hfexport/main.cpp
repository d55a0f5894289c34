// hfexport: opens one raw, JPEG or TIFF file as a document of a headless browser and exports it through
// the document controller, as the browser's export does, then waits for the writer to finish.
//
//   hfexport [--format jpeg|tiff|raw] [--colour-space srgb|adobe-rgb|wide-gamut-d50]
//            [--quality 0-3] [--bits 8|16] --output PATH INPUT
//
// Exit status: 0 when the file was written; 1 when the export failed or was refused (the cause on the
// standard error); 2 for a wrong command line; 130 and 143 when SIGINT or SIGTERM stopped it.

#include <fcntl.h>
#include <getopt.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "HfApplication.h"
#include "HfConfiguration.h"
#include "HfDocument.h"
#include "HfDocumentController.h"
#include "HfDocumentWriter.h"
#include "HfExportParameters.h"
#include "HfNotification.h"
#include "HfNotificationCodes.h"
#include "HfProgramKind.h"
#include "XpErrors.h"
#include "XpFileErrors.h"
#include "plat/AtomicFile.h"
#include "plat/Defaults.h"
#include "plat/MainThreadQueue.h"

namespace
{

constexpr int kUsage = 2;
constexpr int kFailed = 1;

void PrintUsage(FILE* out)
{
    std::fprintf(out,
                 "usage: hfexport [--format jpeg|tiff|raw] [--colour-space srgb|adobe-rgb|wide-gamut-d50]\n"
                 "                [--quality 0-3] [--bits 8|16] --output PATH INPUT\n"
                 "       hfexport --help | --version\n"
                 "Exports a raw, JPEG or TIFF file (JPEG: baseline or progressive; TIFF: uncompressed RGB,\n"
                 "8 or 16 bits) as JPEG, TIFF or raw.\n"
                 "--format: taken from the output's extension when absent (.jpg .jpeg, .tif .tiff,\n"
                 "          .zrw .kx2 .kxf); an extension of another format is refused.\n"
                 "--colour-space: srgb (default), adobe-rgb or wide-gamut-d50; JPEG and TIFF only.\n"
                 "--quality: 0 low, 1 middle, 2 high (default), 3 maximum; JPEG only.\n"
                 "--bits: 8 (default) or 16 per channel; TIFF only.\n"
                 "raw writes a raw file with the document's versions; its input must be a raw file.\n"
                 "The output is replaced only once the new file is complete; it may not be the input.\n"
                 "Exit status: 0 written; 1 the export failed or was refused; 2 wrong command line;\n"
                 "             130 stopped by SIGINT; 143 stopped by SIGTERM.\n");
}

struct Options
{
    HfExportParameters parameters;
    std::string output;
    std::string input;
};

// A whole number from text with nothing after it.
bool Number(const char* text, long& value)
{
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return end != text && *end == '\0';
}

const char* FormatName(long type)
{
    switch (type)
    {
    case hfDocumentTypeJPEG:
        return "jpeg";
    case hfDocumentTypeTIFF:
        return "tiff";
    default:
        return "raw";
    }
}

// The format an output's extension names, compared without regard to case; none for another extension.
std::optional<long> FormatOfExtension(const std::string& path)
{
    const std::size_t last = path.find_last_not_of('/');
    const std::size_t slash = path.rfind('/', last);
    const std::size_t dot = path.rfind('.', last);
    if (last == std::string::npos || dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::nullopt;
    std::string extension = path.substr(dot + 1, last - dot);
    for (char& c : extension)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (extension == "jpg" || extension == "jpeg")
        return hfDocumentTypeJPEG;
    if (extension == "tif" || extension == "tiff")
        return hfDocumentTypeTIFF;
    if (extension == "zrw" || extension == "kx2" || extension == "kxf")
        return hfDocumentTypeRaw;
    return std::nullopt;
}

bool Refuse(const char* message, const std::string& detail = std::string())
{
    std::fprintf(stderr, "hfexport: %s%s\n", message, detail.c_str());
    return false;
}

// False, after saying why, when the command line is wrong.
bool Parse(int argc, char** argv, Options& options)
{
    static const option longOptions[] = {
        {"format", required_argument, nullptr, 'f'},  {"colour-space", required_argument, nullptr, 'c'},
        {"quality", required_argument, nullptr, 'q'}, {"bits", required_argument, nullptr, 'b'},
        {"output", required_argument, nullptr, 'o'},  {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},       {nullptr, 0, nullptr, 0},
    };
    HfExportParameters& p = options.parameters;
    p.SetColorSpace(hfColorSpaceSRGB);
    p.SetQuality(hfQualityHigh);
    p.SetBitCount(8);
    p.SetStoreImageArea(hfStoreImageAreaWhole);
    std::optional<long> format;
    bool colourSpaceGiven = false;
    bool qualityGiven = false;
    bool bitsGiven = false;
    for (int c; (c = ::getopt_long(argc, argv, "f:c:q:b:o:h", longOptions, nullptr)) != -1;)
    {
        const std::string value = optarg != nullptr ? optarg : "";
        long number = 0;
        switch (c)
        {
        case 'f':
            if (value == "jpeg")
                format = hfDocumentTypeJPEG;
            else if (value == "tiff")
                format = hfDocumentTypeTIFF;
            else if (value == "raw")
                format = hfDocumentTypeRaw;
            else
                return Refuse("unknown format ", "\"" + value + "\"");
            break;
        case 'c':
            // The wide-gamut D65 space is the engine's working space: no writer puts it in a file.
            if (value == "srgb")
                p.SetColorSpace(hfColorSpaceSRGB);
            else if (value == "adobe-rgb")
                p.SetColorSpace(hfColorSpaceAdobeRGB);
            else if (value == "wide-gamut-d50")
                p.SetColorSpace(hfColorSpaceWideGamutRGBD50);
            else
                return Refuse("unknown colour space ", "\"" + value + "\"");
            colourSpaceGiven = true;
            break;
        case 'q':
            if (!Number(value.c_str(), number) || number < hfQualityLow || number > hfQualityMaximum)
                return Refuse("the quality is 0, 1, 2 or 3");
            p.SetQuality(static_cast<hfQuality>(number));
            qualityGiven = true;
            break;
        case 'b':
            if (!Number(value.c_str(), number) || (number != 8 && number != 16))
                return Refuse("the bits per channel are 8 or 16");
            p.SetBitCount(number);
            bitsGiven = true;
            break;
        case 'o':
            options.output = value;
            break;
        case 'h':
            PrintUsage(stdout);
            std::exit(0);
        case 'V':
            std::printf("hfexport %s\n", HF_EXPORT_VERSION);
            std::exit(0);
        default:
            return false;
        }
    }
    if (optind != argc - 1 || options.output.empty())
        return Refuse("one input file and --output are needed");
    options.input = argv[optind];

    const std::optional<long> named = FormatOfExtension(options.output);
    if (!format && !named)
        return Refuse("the extension of the output does not name a format; give --format");
    if (format && named && *format != *named)
        return Refuse("--format ", std::string(FormatName(*format)) + " contradicts the output's extension (" +
                                       FormatName(*named) + ")");
    const long type = format ? *format : *named;
    p.SetType(static_cast<hfDocumentType>(type));
    if (qualityGiven && type != hfDocumentTypeJPEG)
        return Refuse("--quality applies to JPEG only");
    if (bitsGiven && type != hfDocumentTypeTIFF)
        return Refuse("--bits applies to TIFF only");
    if (colourSpaceGiven && type == hfDocumentTypeRaw)
        return Refuse("--colour-space does not apply to raw");
    return true;
}

// The folder part of a path, "." for a bare name.
std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// False, after saying why, when the files named cannot make an export: checked before anything starts,
// so that a refusal writes nothing.
bool CheckFiles(const Options& options)
{
    struct stat input{};
    if (::stat(options.input.c_str(), &input) != 0)
    {
        if (errno != ENOENT)
            return Refuse("cannot read: ", options.input);
        // Named with the framework's code, as a failed open would be, whatever the input's extension.
        char notFound[48];
        std::snprintf(notFound, sizeof notFound, "error 0x%lX: not found: ", static_cast<unsigned long>(xperrFileNotFound));
        return Refuse(notFound, options.input);
    }
    if (S_ISDIR(input.st_mode))
        return Refuse("the input is a folder: ", options.input);

    const std::string& output = options.output;
    struct stat target{};
    if (output.back() == '/' || (::stat(output.c_str(), &target) == 0 && S_ISDIR(target.st_mode)))
        return Refuse("the output is a folder: ", output);
    struct stat folder{};
    const std::string parent = FolderOf(output);
    if (::stat(parent.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode))
        return Refuse("no such output folder: ", parent);
    // Whatever the spelling (another path, a link, a hard link), the same file is the same device and inode.
    if (::stat(output.c_str(), &target) == 0 && target.st_dev == input.st_dev && target.st_ino == input.st_ino)
        return Refuse("the output is the input file; nothing written: ", output);
    return true;
}

// SIGINT and SIGTERM: the handler only wakes a thread, which removes the temporaries of a save cut short
// and ends the program with 128 + the signal's number.
int g_signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t g_caughtSignal = 0;
std::atomic<bool> g_stopping{false};

[[noreturn]] void StopForSignal(int number)
{
    // The watcher and a main thread that finished meanwhile may both get here: one ends the program.
    if (g_stopping.exchange(true))
    {
        for (;;)
            ::pause();
    }
    plat::AbandonTemporaries();
    const char message[] = "hfexport: stopped\n";
    [[maybe_unused]] const ssize_t written = ::write(2, message, sizeof message - 1);
    ::_exit(128 + number);
}

void OnSignal(int signal)
{
    const int saved = errno;
    g_caughtSignal = signal;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &number, 1);
    errno = saved;
}

void WatchSignals()
{
    if (::pipe2(g_signalPipe, O_CLOEXEC) != 0)
        return;
    std::thread([] {
        unsigned char number = 0;
        ssize_t got = 0;
        while ((got = ::read(g_signalPipe[0], &number, 1)) < 0 && errno == EINTR)
        {
        }
        if (got != 1)
            return;
        StopForSignal(number);
    }).detach();
    struct sigaction action{};
    action.sa_handler = OnSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

std::string Text(const XpStringT<char>& text)
{
    return text.GetBuffer() != nullptr ? std::string(text.GetBuffer()) : std::string();
}

// Stands for the user: every prompt is shown on the standard error and answered with the most careful
// button it offers (No before Cancel before OK), so that nothing changes a file unasked and nothing
// waits for an answer forever.
bool AnswerPrompt(XpSharedPtr<HfNotification> notification, void*)
{
    auto* prompt = dynamic_cast<HfNotificationWithPrompt*>(notification.get());
    if (prompt == nullptr)
        return false;
    const long severity = prompt->GetPromptType() & xfPromptSeverityMask;
    if (severity == xfPromptSeverityWarning)
        std::fprintf(stderr, "hfexport: warning: %s\n", Text(prompt->GetMessage()).c_str());
    else if (severity == xfPromptSeverityError)
        std::fprintf(stderr, "hfexport: %s\n", Text(prompt->GetMessage()).c_str());
    const long buttons = prompt->GetPromptType() & xfPromptButtonMask;
    long answer = xfPromptButtonOK;
    if (buttons & xfPromptButtonNo)
        answer = xfPromptButtonNo;
    else if (buttons & xfPromptButtonCancel)
        answer = xfPromptButtonCancel;
    prompt->Complete(answer);
    return true;
}

void AttachAnswerer(HfApplication* application, void*)
{
    application->SetAdapterPointers(&AnswerPrompt, nullptr, nullptr);
}

// Waits for the end of one document's save: the writer posts 20003 after every store, whatever the
// outcome (20006 before it when it saved); its completion code follows.
class SaveWatcher : public IHfNotificationObserver
{
public:
    void Watch(const XpSharedPtr<HfDocument>& document)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_document = document;
    }
    void Update(XpSharedPtr<HfNotification> notification) override
    {
        const long id = notification->GetId();
        if (id != hfNotifyPixmapsChanged)
            return;
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_document || notification->GetDocument() != m_document)
            return;
        if (id == hfNotifyPixmapsChanged)
        {
            m_stored = true;
            m_changed.notify_all();
        }
    }
    bool Stored()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_stored;
    }
    void WaitBriefly()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait_for(lock, std::chrono::milliseconds(5), [&] { return m_stored; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    XpSharedPtr<HfDocument> m_document;
    bool m_stored = false;
};

void ReportFailure(long code, const std::string& name)
{
    std::fprintf(stderr, "hfexport: error 0x%lX: %s\n", static_cast<unsigned long>(code),
                 Text(HfFindStringWithErrorCodeMRCKX(code, name.c_str())).c_str());
}

// The export of one opened document: 0 once the file is written, else the framework's code.
long Export(HfDocumentController& controller, const XpSharedPtr<HfDocument>& document, const Options& options,
            SaveWatcher& watcher)
{
    watcher.Watch(document);
    const long started = controller.SaveDocumentWithParameters(document, options.output.c_str(), options.parameters);
    if (started != 0)
        return started;
    const XpSharedPtr<HfDocumentWriter> writer = document->GetDocumentWriter();
    if (!writer)
        return xperrGeneric;
    // The writer may ask the main thread for help (a conversion's messages), so it is served meanwhile.
    // A writer that completed without error has its file in place, and the notification behind it only
    // comes after every tile's own in the framework's queue; a failure waits for it, so that its prompt,
    // posted before it, has been shown.
    plat::MainThreadQueue& queue = plat::MainThreadQueue::Instance();
    while (!writer->WasCompleted() || (writer->GetCompleteCode() != 0 && !watcher.Stored()))
    {
        if (!queue.DispatchOne())
            watcher.WaitBriefly();
    }
    return writer->GetCompleteCode();
}

// Ends the program once its file is written, flushed and renamed: the document's planes and the
// framework's threads would only be taken apart to be thrown away, a tenth of a second or more of
// unmapping and joining. The defaults are written as the registry's close would write them.
void EndAfterExport()
{
#if defined(__SANITIZE_THREAD__)
    // The race checker counts a thread left unjoined at the exit as a fault: its builds take the long way.
    return;
#endif
    // A signal that came first stops the program as one; one that comes now waits for the end.
    if (g_caughtSignal != 0 || g_stopping.exchange(true))
        return;
    plat::Defaults::Standard().Synchronize();
    std::fflush(nullptr);
    ::_exit(0);
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!Parse(argc, argv, options))
    {
        std::fprintf(stderr, "Try 'hfexport --help'.\n");
        return kUsage;
    }
    if (!CheckFiles(options))
        return kFailed;
    WatchSignals();

    plat::MainThreadQueue::Instance().SetMainThread();
    HfSetProgramKind(HfProgramKind::Browser);
    HfSetApplicationCreatedHook(&AttachAnswerer, nullptr);
    HfInitializeApplication();
    HfApplication* application = HfGetApplication();
    if (application == nullptr)
    {
        std::fprintf(stderr, "hfexport: the document framework did not start\n");
        return kFailed;
    }
    // One render of one document: the engine's cache planes would only be filled, never read again.
    if (HfConfiguration* configuration = application->GetConfiguration())
        configuration->UseMemoryCache(false);
    SaveWatcher watcher;
    application->GetNotificationManager()->AddObserver(&watcher);
    HfDocumentController& controller = *application->GetDocumentController();

    long code = 0;
    const XpSharedPtr<HfDocument> document = controller.OpenDocument(options.input.c_str(), code, nullptr);
    if (!document)
    {
        if (code == 0)
            code = xperrFileOpenFailed;
    }
    else
    {
        code = Export(controller, document, options, watcher);
        if (code == 0)
            EndAfterExport();
        controller.CloseDocument(document);
    }
    if (code != 0)
        ReportFailure(code, options.input);

    // A signal that came while the save was finishing still stops the program as one: it is told so.
    if (const int caught = g_caughtSignal)
        StopForSignal(caught);
    application->GetNotificationManager()->RemoveObserver(&watcher);
    HfUninitializeApplication();
    HfSetApplicationCreatedHook(nullptr, nullptr);
    return code == 0 ? 0 : kFailed;
}
