#pragma once

#include "plat/capture/SimulatedCamera.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The captures of the simulator program: a JPEG and a ZRW template made once, and each capture a
// copy with its shooting date and colour space stamped into the template's Exif in place.
namespace simcam
{

using Bytes = std::vector<uint8_t>;

// A JPEG of width x height from our writer, with its Exif block (DateTimeOriginal, ColorSpace).
Bytes MakeJpegTemplate(int width, int height);
// A developable ZRW of width x height (even sizes) from the raw test-file generator.
Bytes MakeZrwTemplate(int width, int height);

// Where a template's Exif keeps DateTimeOriginal (19 characters) and ColorSpace (a short); 0 when
// absent. DateTime and DateTimeDigitized, when present, take the same date.
struct StampPlaces
{
    size_t date = 0;
    std::vector<size_t> otherDates;
    size_t colourSpace = 0;
    bool bigEndian = false;
};
// Walks the TIFF structure of a JPEG's Exif block or of a TIFF-based raw file; never reads past `bytes`.
StampPlaces FindStampPlaces(const Bytes& bytes);
// "YYYY:MM:DD HH:MM:SS" into the date, and 1 (sRGB) or 0xFFFF into the colour space.
void Stamp(Bytes& bytes, const StampPlaces& places, const std::string& date, uint16_t colourSpace);
std::string ExifDateNow();

class TemplateCaptureSource final : public plat::capture::CaptureSource
{
public:
    TemplateCaptureSource(Bytes jpeg, Bytes raw, int width, int height);
    plat::capture::CaptureObject Make(plat::capture::CaptureKind kind, uint32_t sequence) override;
    // Every capture made from now on is also written into `folder` under its object name, so a test
    // can compare what a host saved with what the camera served.
    void DumpInto(std::string folder) { m_dumpFolder = std::move(folder); }

    // A buffer for a capture of `kind` with its pages in place, so that the first release costs what
    // every later one does.
    void Prepare(plat::capture::CaptureKind kind);
    // Buffers made so far (tests).
    size_t PooledBuffers();

private:
    std::shared_ptr<Bytes> FreeBuffer(size_t size);

    std::string m_dumpFolder;
    // Each capture is copied into a buffer the camera has let go of: a fresh copy would fault in its
    // pages (some 30 MB) while the release waits for its answer, which only the delay stands for.
    std::mutex m_poolLock;
    std::vector<std::shared_ptr<Bytes>> m_pool;
    Bytes m_jpeg;
    Bytes m_raw;
    StampPlaces m_jpegPlaces;
    StampPlaces m_rawPlaces;
    int m_width;
    int m_height;
};

struct SimcamArgs
{
    std::string socket;
    std::string quality = "jpeg";
    int width = 6000;
    int height = 4000;
    int backlog = 0;
    int connectivity = 100;
    std::vector<std::string> faults;
    uint64_t rate = 0;
    int delayMs = 300;
    int exposureProgram = 2;
    std::string record;
    std::string dump;
    // Set on the camera when the process gets SIGUSR1, for faults a test wants at a point of its run.
    std::vector<std::string> signalFaults;
};
// False with a message for a bad command line.
bool ParseSimcamArgs(int argc, char** argv, SimcamArgs& args, std::string& error);

// One JSON line of the operation record.
std::string RecordLine(const plat::capture::SimRecordEntry& entry);

} // namespace simcam
