// Reading the tag tree of a JPEG with a full Exif block (IFD0, Exif, interoperability, GPS, a
// maker note and IFD1 with a thumbnail), 10,000 times: from memory and from disk, against
// exiv2's library when it is installed, and against the raw time to copy the APP1 bytes out.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "XpFile.h"
#include "XpMemoryFile.h"
#include "XpTiffTagManager.h"

#ifdef XP_HAVE_EXIV2
#include <exiv2/exiv2.hpp>
#endif

namespace
{

constexpr int kIterations = 10000;
constexpr long long kTiffAt = 12; // SOI (2), APP1 marker and length (4), "Exif\0\0" (6)

void AddAsciiValues(XpTiffTagIFD* ifd, std::initializer_list<std::pair<unsigned short, const char*>> values)
{
    for (const auto& [tag, text] : values)
    {
        ifd->AddAscii(tag, text);
    }
}

// The TIFF structure of a camera-like Exif block.
std::vector<unsigned char> MakeExifTiff()
{
    XpTiffTagManager tags;
    tags.Create();
    auto* ifd0 = new XpTiffTagIFD;
    AddAsciiValues(ifd0, {{270, "                               "},
                          {271, "Tavu"},
                          {272, "VX-C3"},
                          {305, "VX-C3 Ver 1.00"},
                          {306, "2021:03:04 05:06:07"},
                          {315, "Someone"},
                          {33432, "Copyright someone"}});
    ifd0->AddShort(274, 1);
    ifd0->AddRational(282, 72, 1);
    ifd0->AddRational(283, 72, 1);
    ifd0->AddShort(296, 2);
    ifd0->AddShort(531, 2);

    auto* exif = new XpTiffTagIFD;
    exif->AddRational(33434, 1, 250);
    exif->AddRational(33437, 28, 10);
    exif->AddShort(34850, 2);
    exif->AddShort(34855, 200);
    // The count 4 leaves out the literal's terminating null, which is not part of the value.
    exif->AddUndefined(36864, reinterpret_cast<const unsigned char*>("0230"), 4);
    AddAsciiValues(exif, {{36867, "2021:03:04 05:06:07"}, {36868, "2021:03:04 05:06:07"}});
    exif->AddUndefined(37121, reinterpret_cast<const unsigned char*>("\1\2\3\0"), 4);
    exif->AddRational(37122, 4, 1);
    exif->AddSRational(37377, 8, 1);
    exif->AddRational(37378, 3, 1);
    exif->AddSRational(37380, -1, 3);
    exif->AddRational(37381, 3, 1);
    exif->AddShort(37383, 5);
    exif->AddShort(37384, 0);
    exif->AddShort(37385, 16);
    exif->AddRational(37386, 500, 10);
    // Exif starts a user comment with an 8-byte character code, so the text proper is the 56
    // spaces left after it.
    std::vector<unsigned char> comment(64, ' ');
    std::memcpy(comment.data(), "ASCII\0\0\0", 8);
    exif->AddUndefined(37510, comment.data(), static_cast<unsigned long>(comment.size()));
    AddAsciiValues(exif, {{37520, "00"}, {37521, "00"}, {37522, "00"}});
    exif->AddUndefined(40960, reinterpret_cast<const unsigned char*>("0100"), 4);
    exif->AddShort(40961, 1);
    exif->AddLong(40962, 3264);
    exif->AddLong(40963, 2448);
    exif->AddShort(41495, 2);
    exif->AddUndefined(41728, reinterpret_cast<const unsigned char*>("\3"), 1);
    exif->AddUndefined(41729, reinterpret_cast<const unsigned char*>("\1"), 1);
    exif->AddShort(41985, 0);
    exif->AddShort(41986, 0);
    exif->AddShort(41987, 0);
    exif->AddRational(41988, 0, 1);
    exif->AddShort(41989, 75);
    exif->AddShort(41990, 0);
    exif->AddShort(41992, 0);
    exif->AddShort(41993, 0);
    exif->AddShort(41994, 0);
    exif->AddAscii(42016, "00112233445566778899aabbccddeeff");

    // The nested directories are all built alike: fill the directory, put it into a pointer tag
    // (40965 here), then add that tag to the parent directory.
    auto* interop = new XpTiffTagIFD;
    interop->AddAscii(1, "R98");
    interop->AddUndefined(2, reinterpret_cast<const unsigned char*>("0100"), 4);
    auto* interopPointer = new XpTiffTagDataIFD(40965);
    interopPointer->AddIFD(interop);
    exif->AddTagData(interopPointer);

    auto* note = new XpTiffTagIFD;
    note->SetMakerNote(true);
    // Sixteen entries, 0x2000 to 0x200F, each holding its own tag number as the value.
    for (unsigned short tag = 0x2000; tag < 0x2010; ++tag)
    {
        note->AddLong(tag, tag);
    }
    // A TIFF entry has room for 4 bytes of value, so these 256 bytes are stored outside the entry
    // and reached by an offset.
    std::vector<unsigned char> face(256, 0);
    note->AddUndefined(0x3000, face.data(), static_cast<unsigned long>(face.size()));
    auto* notePointer = new XpTiffTagDataIFD(37500);
    notePointer->AddIFD(note);
    exif->AddTagData(notePointer);

    auto* exifPointer = new XpTiffTagDataIFD(34665);
    exifPointer->AddIFD(exif);
    ifd0->AddTagData(exifPointer);

    auto* gps = new XpTiffTagIFD;
    XpGPSInfo info;
    info.m_version.m_valid = true;
    std::memcpy(info.m_version.m_version, "\2\2\0\0", 4);
    for (XpGPSRef* ref : {&info.m_latitudeRef, &info.m_longitudeRef})
    {
        ref->m_valid = true;
        // Comparing addresses tells the two references apart: the latitude gets 'N', the longitude
        // 'E'.
        ref->m_ref = ref == &info.m_latitudeRef ? 'N' : 'E';
    }
    // Each triple becomes 10/1, 11/1, 12/1, which reads as 10 degrees 11 minutes 12 seconds for
    // the positions and as 10:11:12 for the time stamp.
    for (XpGPSRational3* dms : {&info.m_latitude, &info.m_longitude, &info.m_timeStamp})
    {
        dms->m_valid = true;
        for (int k = 0; k < 3; ++k)
        {
            dms->m_numerators[k] = static_cast<std::uint32_t>(10 + k);
            dms->m_denominators[k] = 1;
        }
    }
    info.m_altitudeRef.m_valid = true;
    info.m_altitude.m_valid = true;
    // 1234/10 gives an altitude of 123.4.
    info.m_altitude.m_numerator = 1234;
    info.m_altitude.m_denominator = 10;
    info.m_mapDatum.SetString("WGS-84");
    info.m_dateStamp.SetString("2021:03:04");
    gps->AddGpsInfo(info);
    auto* gpsPointer = new XpTiffTagDataIFD(34853);
    gpsPointer->AddIFD(gps);
    ifd0->AddTagData(gpsPointer);
    tags.GetRootIFD()->AddIFD(ifd0);

    auto* ifd1 = new XpTiffTagIFD;
    ifd1->AddShort(259, 6);
    ifd1->AddRational(282, 72, 1);
    ifd1->AddRational(283, 72, 1);
    ifd1->AddShort(296, 2);
    // The thumbnail's offset is unknown until the tree has been stored, so zeros hold the places
    // of offset and length. Both entries must exist by then: adding them later would change the
    // size of the tree and move the thumbnail.
    ifd1->AddLong(0x0201, 0);
    ifd1->AddLong(0x0202, 0);
    tags.GetRootIFD()->AddIFD(ifd1);

    // This file holds the TIFF structure alone, starting at 0, so a position in it is also a TIFF
    // offset. That is why the size after Store can serve directly as the thumbnail's offset.
    XpMemoryFile file;
    tags.Store(file);
    // A 4 KiB thumbnail after the tree; IFD1 points at it.
    const long long thumbnailAt = file.GetSize();
    std::vector<unsigned char> thumbnail(4096, 0x55);
    // Just the start and end markers of a JPEG are real; the bytes between are filler and would
    // not decode as a picture.
    thumbnail[0] = 0xFF, thumbnail[1] = 0xD8, thumbnail[4094] = 0xFF, thumbnail[4095] = 0xD9;
    file.Seek(thumbnailAt, XpAbstractFile::seekBegin);
    file.Write(thumbnail.data(), static_cast<long long>(thumbnail.size()), nullptr);
    XpTiffTagManager::SetJpegInterchangeFrmat(file, 0, static_cast<unsigned long>(thumbnailAt), 4096);
    // The result is a copy, so it outlives the local memory file.
    return std::vector<unsigned char>(file.GetBuffer(), file.GetBuffer() + file.GetSize());
}

// SOI, the Exif APP1 segment, a minimal scan and EOI.
std::vector<unsigned char> MakeJpeg()
{
    const std::vector<unsigned char> tiff = MakeExifTiff();
    std::vector<unsigned char> jpeg = {0xFF, 0xD8, 0xFF, 0xE1};
    // The segment length counts its own 2 bytes, the 6 of the Exif signature and the TIFF data,
    // but not the marker. It is written high byte first: 5000 bytes of TIFF give 5008, stored as
    // 0x13 0x90. The field has 16 bits, so the TIFF data may not exceed 65527 bytes.
    const std::size_t length = 2 + 6 + tiff.size();
    jpeg.push_back(static_cast<unsigned char>(length >> 8));
    jpeg.push_back(static_cast<unsigned char>(length));
    jpeg.insert(jpeg.end(), {'E', 'x', 'i', 'f', 0, 0});
    jpeg.insert(jpeg.end(), tiff.begin(), tiff.end());
    // The scan header's length of 8 covers itself and the six bytes after it; a single data byte
    // follows, then EOI.
    jpeg.insert(jpeg.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00, 0x00, 0xFF, 0xD9});
    return jpeg;
}

// Built on the first call and kept for the whole process. The benchmarks call it before their
// loops, so building the data is not timed and they all read the same bytes.
const std::vector<unsigned char>& Jpeg()
{
    static const std::vector<unsigned char> jpeg = MakeJpeg();
    return jpeg;
}

void BM_TagTree_FromMemory(benchmark::State& state)
{
    const auto& jpeg = Jpeg();
    XpMemoryFile file(const_cast<unsigned char*>(jpeg.data()), static_cast<long long>(jpeg.size()), false);
    for (auto _ : state)
    {
        // Load is given no offset, so the file has to stand at the TIFF header. Reading moves the
        // position, hence the seek in every pass.
        file.Seek(kTiffAt, XpAbstractFile::seekBegin);
        // A new manager per pass makes each load start from an empty tree; building and destroying
        // that tree is part of the measured time.
        XpTiffTagManager tags;
        benchmark::DoNotOptimize(tags.Load(file));
        benchmark::DoNotOptimize(tags.GetExifIFD());
    }
    // The rate is based on the size of the whole JPEG, thumbnail included, not on the bytes a load
    // really reads.
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(jpeg.size()));
}
BENCHMARK(BM_TagTree_FromMemory)->Iterations(kIterations);

void BM_TagTree_FromDisk(benchmark::State& state)
{
    const auto& jpeg = Jpeg();
    // mkstemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char path[] = "/tmp/tifftag-bench-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0 || ::write(fd, jpeg.data(), jpeg.size()) != static_cast<ssize_t>(jpeg.size()))
    {
        state.SkipWithError("no temporary file");
        return;
    }
    ::close(fd);
    // The braces matter: with parentheses the line would declare a function. The file is opened
    // once, before the loop, so passes time seeking and reading but not opening. Having just been
    // written, the data normally comes from the system's page cache rather than the device.
    XpFile file{XpStringT<char>(path)};
    file.Open(XpAbstractFile::modeRead, 1);
    for (auto _ : state)
    {
        file.Seek(kTiffAt, XpAbstractFile::seekBegin);
        XpTiffTagManager tags;
        benchmark::DoNotOptimize(tags.Load(file));
    }
    file.Close();
    ::unlink(path);
}
BENCHMARK(BM_TagTree_FromDisk)->Iterations(kIterations);

// The floor: finding the APP1 segment and copying its bytes out.
void BM_RawApp1Copy(benchmark::State& state)
{
    const auto& jpeg = Jpeg();
    // Kept outside the loop so that its capacity is reused: after the first pass, assign copies
    // without allocating.
    std::vector<unsigned char> app1;
    for (auto _ : state)
    {
        // MakeJpeg puts APP1 right after SOI, so the length is at bytes 4 and 5. It counts itself,
        // which is why the copy starts at 4 and ends at 4 + length.
        const std::size_t length = std::size_t(jpeg[4]) << 8 | jpeg[5];
        app1.assign(jpeg.begin() + 4, jpeg.begin() + 4 + static_cast<long>(length));
        benchmark::DoNotOptimize(app1.data());
    }
}
BENCHMARK(BM_RawApp1Copy)->Iterations(kIterations);

#ifdef XP_HAVE_EXIV2
// exiv2 decoding the same TIFF structure into its Exif data.
void BM_Exiv2_ExifParserDecode(benchmark::State& state)
{
    const auto& jpeg = Jpeg();
    const auto* tiff = jpeg.data() + kTiffAt;
    // Removes the 2 length bytes and the 6 signature bytes from the segment length, leaving the
    // TIFF size: 5008 becomes 5000.
    const auto size = static_cast<std::uint32_t>((std::size_t(jpeg[4]) << 8 | jpeg[5]) - 8);
    // exiv2 reports errors by throwing. An exception leaving the benchmark would end the whole
    // program, so it is turned into a skipped run.
    try
    {
        for (auto _ : state)
        {
            // Made anew in each pass, so freeing the decoded data is timed too, as it is for the
            // tag manager.
            Exiv2::ExifData data;
            Exiv2::ExifParser::decode(data, tiff, size);
            benchmark::DoNotOptimize(data.count());
        }
    }
    catch (const std::exception& e)
    {
        state.SkipWithError(e.what());
    }
}
BENCHMARK(BM_Exiv2_ExifParserDecode)->Iterations(kIterations);

// exiv2 reading the JPEG's metadata from memory (segment scan included).
void BM_Exiv2_JpegReadMetadata(benchmark::State& state)
{
    const auto& jpeg = Jpeg();
    try
    {
        for (auto _ : state)
        {
            // Opening works out the image type from the leading bytes; the metadata is not parsed
            // until readMetadata.
            auto image = Exiv2::ImageFactory::open(jpeg.data(), static_cast<long>(jpeg.size()));
            image->readMetadata();
            benchmark::DoNotOptimize(image->exifData().count());
        }
    }
    catch (const std::exception& e)
    {
        state.SkipWithError(e.what());
    }
}
BENCHMARK(BM_Exiv2_JpegReadMetadata)->Iterations(kIterations);
#endif

} // namespace
