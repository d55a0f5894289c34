// hfexport: opens one raw, JPEG or TIFF file as a document of a headless browser and exports it through
// the document controller, as the browser's export does, then waits for the writer to finish.
//
//   hfexport [--format jpeg|tiff|raw] [--colour-space srgb|adobe-rgb|wide-gamut-d50|wide-gamut-d65]
//            [--quality 0-3] [--bits 8|16] --output PATH INPUT
//
// Exit status 0 when the file was written; otherwise 1 with the framework's error code and its text on
// the standard error (2 for a wrong command line).

#include <getopt.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "HfApplication.h"
#include "HfDocument.h"
#include "HfDocumentController.h"
#include "HfDocumentWriter.h"
#include "HfExportParameters.h"
#include "HfNotification.h"
#include "HfNotificationCodes.h"
#include "HfProgramKind.h"
#include "XpErrors.h"
#include "XpFileErrors.h"
#include "plat/MainThreadQueue.h"

namespace
{

constexpr int kUsage = 2;
constexpr int kFailed = 1;

void PrintUsage(FILE* out)
{
    std::fprintf(out,
                 "usage: hfexport [--format jpeg|tiff|raw]\n"
                 "                [--colour-space srgb|adobe-rgb|wide-gamut-d50|wide-gamut-d65]\n"
                 "                [--quality 0-3] [--bits 8|16] --output PATH INPUT\n"
                 "Exports a raw, JPEG or TIFF file. Defaults: jpeg, srgb, quality 2, 8 bits.\n"
                 "--quality: 0 low, 1 middle, 2 high, 3 maximum (JPEG); --bits: per channel (TIFF).\n"
                 "raw writes a raw file with the document's versions; its input must be a raw file.\n");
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

// False, after saying why, when the command line is wrong.
bool Parse(int argc, char** argv, Options& options)
{
    static const option longOptions[] = {
        {"format", required_argument, nullptr, 'f'},  {"colour-space", required_argument, nullptr, 'c'},
        {"quality", required_argument, nullptr, 'q'}, {"bits", required_argument, nullptr, 'b'},
        {"output", required_argument, nullptr, 'o'},  {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    HfExportParameters& p = options.parameters;
    p.SetType(hfDocumentTypeJPEG);
    p.SetColorSpace(hfColorSpaceSRGB);
    p.SetQuality(hfQualityHigh);
    p.SetBitCount(8);
    p.SetStoreImageArea(hfStoreImageAreaWhole);
    for (int c; (c = ::getopt_long(argc, argv, "f:c:q:b:o:h", longOptions, nullptr)) != -1;)
    {
        const std::string value = optarg != nullptr ? optarg : "";
        long number = 0;
        switch (c)
        {
        case 'f':
            if (value == "jpeg")
                p.SetType(hfDocumentTypeJPEG);
            else if (value == "tiff")
                p.SetType(hfDocumentTypeTIFF);
            else if (value == "raw")
                p.SetType(hfDocumentTypeRaw);
            else
            {
                std::fprintf(stderr, "hfexport: unknown format \"%s\"\n", value.c_str());
                return false;
            }
            break;
        case 'c':
            if (value == "srgb")
                p.SetColorSpace(hfColorSpaceSRGB);
            else if (value == "adobe-rgb")
                p.SetColorSpace(hfColorSpaceAdobeRGB);
            else if (value == "wide-gamut-d50")
                p.SetColorSpace(hfColorSpaceWideGamutRGBD50);
            else if (value == "wide-gamut-d65")
                p.SetColorSpace(hfColorSpaceWideGamutRGBD65);
            else
            {
                std::fprintf(stderr, "hfexport: unknown colour space \"%s\"\n", value.c_str());
                return false;
            }
            break;
        case 'q':
            if (!Number(value.c_str(), number) || number < hfQualityLow || number > hfQualityMaximum)
            {
                std::fprintf(stderr, "hfexport: the quality is 0, 1, 2 or 3\n");
                return false;
            }
            p.SetQuality(static_cast<hfQuality>(number));
            break;
        case 'b':
            if (!Number(value.c_str(), number) || (number != 8 && number != 16))
            {
                std::fprintf(stderr, "hfexport: the bits per channel are 8 or 16\n");
                return false;
            }
            p.SetBitCount(number);
            break;
        case 'o':
            options.output = value;
            break;
        case 'h':
            PrintUsage(stdout);
            std::exit(0);
        default:
            return false;
        }
    }
    if (optind != argc - 1 || options.output.empty())
    {
        std::fprintf(stderr, "hfexport: one input file and --output are needed\n");
        return false;
    }
    options.input = argv[optind];
    return true;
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
    if (severity == xfPromptSeverityWarning || severity == xfPromptSeverityError)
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
        m_changed.wait_for(lock, std::chrono::milliseconds(20), [&] { return m_stored; });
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
    plat::MainThreadQueue& queue = plat::MainThreadQueue::Instance();
    while (!watcher.Stored() || !writer->WasCompleted())
    {
        if (!queue.DispatchOne())
            watcher.WaitBriefly();
    }
    return writer->GetCompleteCode();
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!Parse(argc, argv, options))
    {
        PrintUsage(stderr);
        return kUsage;
    }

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
        controller.CloseDocument(document);
    }
    if (code != 0)
        ReportFailure(code, options.input);

    application->GetNotificationManager()->RemoveObserver(&watcher);
    HfUninitializeApplication();
    HfSetApplicationCreatedHook(nullptr, nullptr);
    return code == 0 ? 0 : kFailed;
}
