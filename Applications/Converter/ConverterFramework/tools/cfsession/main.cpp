// cfsession: the converter's whole session run headless on a generated camera file — four tabs, edits
// through the development view, undo and redo, versions, a tab switch, exports, saves and the close of
// every tab — with each step's record; or the session's figures; or one save to be interrupted.
//
//   cfsession [--workers N] [--size WxH] [--bench | --save raw|jpeg TARGET] FOLDER
//
// Exit status: 0 when every check of the run held (or the save was written); 1 when one failed (each on
// the standard error); 2 for a wrong command line.

#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "CfSession.h"

namespace
{

constexpr int kUsage = 2;
constexpr int kFailed = 1;

void PrintUsage(FILE* out)
{
    std::fprintf(out,
                 "usage: cfsession [--workers N] [--size WxH] [--bench | --save raw|jpeg TARGET] FOLDER\n"
                 "       cfsession --help | --version\n"
                 "Runs the converter's session headless in FOLDER (made when missing; its files, settings\n"
                 "and temporaries stay there) on a generated camera file of WxH pixels (default 6000x4000).\n"
                 "--workers: conversion workers, 1 to 64 (default: one per processor).\n"
                 "--bench: prints the session's figures instead of checking it.\n"
                 "--save: writes the camera file once into TARGET as a raw file or a JPEG, and ends.\n"
                 "Exit status: 0 every check held (or the save was written); 1 a check or the save failed;\n"
                 "             2 wrong command line.\n");
}

// Returning false in every case lets Parse print the reason and give up in one return statement;
// main then adds the hint about the help text and ends with kUsage.
bool Refuse(const char* message)
{
    std::fprintf(stderr, "cfsession: %s\n", message);
    return false;
}

// What Parse hands to main. With bench false and saveKind 0 main runs the whole checked session;
// target is filled only together with a saveKind other than 0.
struct Command
{
    cfsession::Options options;
    bool bench = false;
    long saveKind = 0; // 1 raw, 2 JPEG
    std::string target;
};

// On false, command may be partly filled and must not be used. The help and version options end
// the process from in here, so they never reach the checks after the loop.
bool Parse(int argc, char** argv, Command& command)
{
    static const option longOptions[] = {
        {"workers", required_argument, nullptr, 'w'}, {"size", required_argument, nullptr, 's'},
        {"bench", no_argument, nullptr, 'b'},         {"save", required_argument, nullptr, 'S'},
        {"help", no_argument, nullptr, 'h'},          {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    for (int c; (c = ::getopt_long(argc, argv, "h", longOptions, nullptr)) != -1;)
    {
        // getopt_long leaves optarg null for options without an argument, and a std::string must
        // not be built from null.
        const std::string value = optarg != nullptr ? optarg : "";
        char* end = nullptr;
        switch (c)
        {
        case 'w':
            command.options.workers = std::strtol(value.c_str(), &end, 10);
            // An empty value also leaves end on the terminator, so it needs its own test; "8x"
            // stops at the x and is refused. strtol clamps a number too large for long, which the
            // upper limit then catches. 0 is refused too: one worker per processor is had by
            // leaving the option out.
            if (value.empty() || *end != '\0' || command.options.workers < 1 || command.options.workers > 64)
                return Refuse("--workers takes a number from 1 to 64");
            break;
        case 's':
        {
            long width = 0;
            long height = 0;
            char tail = 0;
            // The trailing %c detects leftovers: "6000x4000" converts 2 items, "6000x4000px"
            // converts 3 and "6000" only 1, so exactly 2 is accepted. The locals keep the defaults
            // untouched until both sides have passed.
            if (std::sscanf(value.c_str(), "%ldx%ld%c", &width, &height, &tail) != 2 || width < 64 || height < 64 ||
                width > 12000 || height > 12000)
                return Refuse("--size takes WxH, each side from 64 to 12000");
            command.options.width = width;
            command.options.height = height;
            break;
        }
        case 'b':
            command.bench = true;
            break;
        case 'S':
            if (value == "raw")
                command.saveKind = 1;
            else if (value == "jpeg")
                command.saveKind = 2;
            else
                return Refuse("--save takes raw or jpeg");
            if (optind >= argc)
                return Refuse("--save needs a TARGET");
            // getopt_long takes one argument per option, so TARGET is fetched by hand and optind
            // stepped past it. For "cfsession --save raw out dir" optind is 3 here; it becomes 4,
            // which leaves dir as the one operand.
            command.target = argv[optind++];
            break;
        case 'h':
            PrintUsage(stdout);
            std::exit(0);
        case 'V':
            std::printf("cfsession %s\n", CF_SESSION_VERSION);
            std::exit(0);
        default:
            // getopt_long has already printed its own message for an unknown option or a missing
            // argument.
            return false;
        }
    }
    // Tested after the loop because the two options may come in either order.
    if (command.bench && command.saveKind != 0)
        return Refuse("--bench and --save exclude each other");
    // optind now indexes the first operand, so this refuses both a missing folder and a second
    // one.
    if (optind != argc - 1)
        return Refuse("one work FOLDER is needed");
    // Made absolute against the current directory at launch, so a later change of directory cannot
    // redirect it. The normalising is purely textual, so the folder need not exist yet.
    command.options.folder = std::filesystem::absolute(argv[optind]).lexically_normal().string();
    if (!command.target.empty())
        command.target = std::filesystem::absolute(command.target).lexically_normal().string();
    return true;
}

// A negative value means the figure was not measured. The goal is only printed beside the value,
// never compared with it.
void PrintFigure(const char* name, double value, const char* unit, const char* target)
{
    if (value < 0)
        std::printf("%-26s %10s      (goal %s)\n", name, "failed", target);
    else
        std::printf("%-26s %10.3f %-4s (goal %s)\n", name, value, unit, target);
}

} // namespace

int main(int argc, char** argv)
{
    Command command;
    if (!Parse(argc, argv, command))
    {
        std::fprintf(stderr, "Try 'cfsession --help'.\n");
        return kUsage;
    }
    std::error_code error;
    // With an error code the call does not throw, and a folder that already exists is no error.
    std::filesystem::create_directories(command.options.folder, error);
    if (error || !std::filesystem::is_directory(command.options.folder))
    {
        std::fprintf(stderr, "cfsession: cannot make the work folder %s\n", command.options.folder.c_str());
        return kFailed;
    }

    // Declared outside the block so that the session is destroyed before main returns the status.
    int status = 0;
    {
        command.options.log = !command.bench;
        cfsession::Session session(command.options);
        if (command.saveKind != 0)
        {
            const long code = session.SaveOnce(command.saveKind, command.target);
            if (code != 0)
                std::fprintf(stderr, "cfsession: error 0x%lX: the save failed\n", static_cast<unsigned long>(code));
            status = code == 0 ? 0 : kFailed;
        }
        else if (command.bench)
        {
            const cfsession::Figures f = session.Bench();
            // The temporary from std::to_string lives until the end of this whole statement, so
            // its c_str stays valid during the call.
            std::printf("cfsession --bench: %ldx%ld, %s workers\n", command.options.width, command.options.height,
                        command.options.workers > 0 ? std::to_string(command.options.workers).c_str() : "all");
            PrintFigure("edit to visible tiles", f.editToVisible, "s", "<= 0.25 s at 8, 1.2 s at 1 worker");
            PrintFigure("tab switch", f.tabSwitch, "s", "<= 1.5 s at 8, 3 s at 1");
            PrintFigure("thinning switch", f.thinningSwitch, "s", "<= 1.2 s");
            PrintFigure("raw save, 3 versions", f.rawSave, "s", "<= 1.5 s");
            PrintFigure("JPEG export, quality 3", f.jpegExport, "s", "<= 4.0 s at 8, 14 s at 1");
            PrintFigure("TIFF export, 16 bits", f.tiffExport, "s", "<= 4.5 s");
            PrintFigure("peak RSS", f.peakRssMiB, "MiB", "<= 700 MB");
            for (const std::string& failure : session.Failures())
                std::fprintf(stderr, "cfsession: %s\n", failure.c_str());
            // A figure that misses its goal does not fail the run; one of these five left
            // unmeasured does.
            status = f.editToVisible < 0 || f.tabSwitch < 0 || f.jpegExport < 0 || f.tiffExport < 0 || f.rawSave < 0
                         ? kFailed
                         : 0;
        }
        else
        {
            // The result can be ignored: the steps recorded so far are printed either way, and the
            // failures decide the status.
            session.Run();
            for (const cfsession::Step& step : session.Steps())
                std::printf("%-22s %7.2f s  %zu history states  %d/%d displays equal a fresh development\n",
                            step.name.c_str(), step.seconds, step.undo.size(), step.comparisons - step.mismatches,
                            step.comparisons);
            std::printf("RSS %ld KiB at the start, %ld KiB after the close, peak %ld KiB; allocations %ld KiB at the "
                        "start, %ld KiB after the close\n",
                        session.RssAtStartKiB(), session.RssAtEndKiB(), cfsession::Session::PeakRssKiB(),
                        session.HeapAtStartKiB(), session.HeapAtEndKiB());
            for (const std::string& failure : session.Failures())
                std::fprintf(stderr, "cfsession: %s\n", failure.c_str());
            status = session.Failures().empty() ? 0 : kFailed;
        }
        // Covers the save and bench branches, where a recorded failure must fail the run even if
        // the code was 0 or the five figures were measured.
        if (!session.Failures().empty() && status == 0)
            status = kFailed;
    }
    return status;
}
