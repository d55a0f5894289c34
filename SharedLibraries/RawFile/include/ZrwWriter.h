#ifndef RAWFILE_ZRWWRITER_H
#define RAWFILE_ZRWWRITER_H

// Writes a new format-4 ZRW file from an opened raw-file context: a header of fixed size built in memory
// (the outer IFDs, the enciphered private block with the camera records of every colour mode, the
// application IFD with the current settings, the raw IFD), then the source's sensor data unchanged.
// Entries the source has are mostly copied from it; the rest get fixed defaults.

#include <cstdint>
#include <memory>
#include <vector>

class XpAbstractFile;
class CZrw;

namespace tavu_ostrel_utility
{
class KXF;
}

namespace tavu_morvane
{
class Parameter;
}

class CZrwHeader
{
public:
    // The layout: every area has a fixed place and size, so a later history write finds each part.
    static constexpr int kHeaderLength = 557056;
    static constexpr uint32_t kIfd0At = 8;
    static constexpr uint32_t kExifAt = 322;
    static constexpr uint32_t kMakerNoteAt = 840;
    static constexpr uint32_t kMakerNoteLength = 29848;
    static constexpr uint32_t kInteroperabilityAt = 30688;
    static constexpr uint32_t kIfd1At = 30720;
    static constexpr uint32_t kThumbnailAt = 32770;
    static constexpr uint32_t kThumbnailLength = 3662;
    static constexpr uint32_t kDevelopmentInfoAt = 36432;
    static constexpr uint32_t kPrivateBlockAt = 36560;
    static constexpr uint32_t kPrivateBlockLength = 62816;
    static constexpr uint32_t kApplicationAt = 99376;
    static constexpr uint32_t kRawIfdAt = 114384;
    static constexpr uint32_t kPreviewAt = 155683;
    static constexpr uint32_t kPreviewLength = 401373;
    // Exif values that do not fit between the Exif table and the maker note (the defaults alone take 168
    // bytes of the 104 there) go to the last bytes of the IFD1 area, which nothing else uses.
    static constexpr uint32_t kExifOverflowAt = kThumbnailAt - 512;
    // The seed of every private block this writer enciphers: fixed, so that saving the same file twice
    // gives the same bytes. Readers take the seed the file holds.
    static constexpr uint32_t kPrivateSeed = 0x2D5A7E13;

    CZrwHeader();
    ~CZrwHeader();
    CZrwHeader(CZrwHeader const&) = delete;
    CZrwHeader& operator=(CZrwHeader const&) = delete;

    // Loads the source's IFDs and takes width and height from its raw IFD; false when it cannot be read.
    bool getSource(XpAbstractFile& source);
    // Builds the whole header into a zeroed buffer of `length` bytes; false when the source has no raw
    // strip, a copied entry does not fit its area or no as-shot record exists. Nothing is half-built on
    // false: the buffer is then released.
    bool createHeader(int length, tavu_ostrel_utility::KXF* context);

    unsigned char const* GetBuffer() const { return m_buffer.empty() ? nullptr : m_buffer.data(); }
    int GetLength() const { return int(m_buffer.size()); }
    // The raw strip of the source (StripOffsets, StripByteCounts); -1 when absent.
    int64_t GetRawDataOffset() const;
    int64_t GetRawDataCount() const;

    bool create0th();
    bool createExif();
    bool createMakerNote();
    bool createInteroperability();
    bool create1st();
    bool createGPS();
    bool createDevlopingInfomation();
    bool createEncrypted();
    bool createApplication();
    bool createRAWMain();

    // One IFD being written: its entries and their data, laid out once complete.
    struct PendingEntry
    {
        uint16_t tag = 0;
        uint16_t type = 0;
        uint32_t count = 0;
        std::vector<uint8_t> bytes; // the data in file order; at most 4 lie in the value field
        bool outOfLine = false;     // data at the cursor even when 4 bytes or fewer (a rational pair)
        bool rawValue = false;      // the value field holds `value` as it stands
        uint32_t value = 0;
    };

private:
    // Entry writers: each appends to the IFD being built.
    void setifd(uint16_t tag, uint16_t type, uint32_t count, uint32_t value);
    void setifd(uint16_t tag, uint16_t type, uint32_t count, void const* bytes, uint32_t length);
    // The source's entry of the same tag in `block` with `type` (keepType: the source's type and count);
    // false when the source has no usable entry.
    bool setifdcopy(int block, uint16_t tag, uint16_t type, bool keepType = false);
    void setrationalifd(uint16_t tag, uint16_t type, uint32_t numerator, uint32_t denominator);
    void setsingleshort(uint16_t tag, uint16_t type, uint16_t value);
    void setshortarrayifd(uint16_t tag, uint16_t type, int16_t const* values, int count);
    void setshortarrayifd(uint16_t tag, uint16_t type, uint16_t const* values, int count);

    // Copy-or-default forms of the tables.
    void copyOr(int block, uint16_t tag, uint16_t type, uint32_t count, uint32_t value);
    void copyOrBytes(int block, uint16_t tag, uint16_t type, uint32_t count, void const* bytes,
                     uint32_t length);
    void copyOrRational(int block, uint16_t tag, uint16_t type, uint32_t numerator, uint32_t denominator);
    // "source value": the source's count and raw value field when its data is inline.
    void sourceValueOr(int block, uint16_t tag, uint16_t type, uint32_t count, uint32_t value);

    bool saveDevMode(int sourceMode, tavu_morvane::Parameter const& record, uint32_t at, uint32_t* end);
    // The entry of a record tag from the record's field(s), as the main IFD writes it.
    void setrecordtag(uint16_t tag, tavu_morvane::Parameter const& r);

    // Lays the pending entries out at `at` with their data from the table's end up to `end`; `overflow`,
    // when not null, takes data that does not fit there. False when something does not fit.
    bool flushIfd(uint32_t at, uint32_t end, uint32_t next, uint32_t* dataEnd = nullptr,
                  uint32_t* overflow = nullptr, uint32_t overflowEnd = 0);

    uint32_t m_cursor = 0;
    std::vector<uint8_t> m_buffer;
    int m_length = kHeaderLength;
    tavu_ostrel_utility::KXF* m_context = nullptr;
    int32_t m_width = 0;
    int32_t m_height = 0;
    std::unique_ptr<CZrw> m_source;
    std::vector<PendingEntry> m_pending;
    tavu_morvane::Parameter const* m_asShot = nullptr;
};

class CZrwWriter
{
public:
    CZrwWriter(XpAbstractFile& destination, XpAbstractFile& source, tavu_ostrel_utility::KXF* context);
    ~CZrwWriter();
    CZrwWriter(CZrwWriter const&) = delete;
    CZrwWriter& operator=(CZrwWriter const&) = delete;

    // 0; 0x8000 when the header cannot be built (nothing is written then); the destination's write error;
    // a read error of the source, or 0x8103 when its raw strip ends early.
    long DoSave();

private:
    tavu_ostrel_utility::KXF* m_context;
    XpAbstractFile& m_destination;
    XpAbstractFile& m_source;
};

#endif
