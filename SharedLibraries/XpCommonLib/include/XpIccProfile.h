#pragma once

// ICC profiles, read only: the 128-byte header, the tag table and, of the tags, only the text
// description "desc". The tag-type classes can be built and set one by one; reading a profile
// never creates them. Every multi-byte value of a profile is big-endian.

#include <cstdint>
#include <utility>
#include <vector>

#include "XpAbstractFile.h"
#include "XpColorErrors.h"
#include "XpString.h"

class icc_tools
{
public:
    virtual ~icc_tools() = default;

    // Most significant byte first: 0x64657363 gives "desc".
    static XpStringT<char> string_signature(unsigned long sig);
    // The four characters as unsigned bytes, the first most significant; 0xFFFFFFFF unless the
    // string has exactly 4 characters.
    static unsigned long number_signature(const XpStringT<char>& s);
};

// Basic numbers -------------------------------------------------------------------------------

class icc_basic_type : public icc_tools
{
public:
    virtual long read(XpAbstractFile& file) = 0;
};

// Signed 32-bit raw value with 16 fraction bits (value = raw / 65536).
class s15Fixed16Number : public icc_basic_type
{
public:
    s15Fixed16Number() = default;
    explicit s15Fixed16Number(unsigned long raw);
    explicit s15Fixed16Number(double value);

    long read(XpAbstractFile& file) override;

    long get_int() const { return m_raw; }
    void set_int(long raw) { m_raw = static_cast<int32_t>(static_cast<uint32_t>(raw)); }
    double get_double() const { return m_raw / 65536.0; }
    // Outside -32768.0 .. 0x7FFFFFFF / 65536 nothing changes; the fraction is cut, not rounded.
    void set_double(double value);

private:
    int32_t m_raw = 0;
};

class XYZNumber : public icc_basic_type
{
public:
    XYZNumber() = default;
    XYZNumber(const s15Fixed16Number& x, const s15Fixed16Number& y, const s15Fixed16Number& z);

    long read(XpAbstractFile& file) override;

    s15Fixed16Number get_X() const { return m_x; }
    s15Fixed16Number get_Y() const { return m_y; }
    s15Fixed16Number get_Z() const { return m_z; }
    void set_X(const s15Fixed16Number& x) { m_x = x; }
    void set_Y(const s15Fixed16Number& y) { m_y = y; }
    void set_Z(const s15Fixed16Number& z) { m_z = z; }

private:
    s15Fixed16Number m_x;
    s15Fixed16Number m_y;
    s15Fixed16Number m_z;
};

class dateTimeNumber : public icc_basic_type
{
public:
    dateTimeNumber() = default;
    dateTimeNumber(uint16_t year, uint16_t month, uint16_t day, uint16_t hours, uint16_t minutes,
                   uint16_t seconds);

    long read(XpAbstractFile& file) override;

    uint16_t get_year() const { return m_year; }
    uint16_t get_month() const { return m_month; }
    uint16_t get_day() const { return m_day; }
    uint16_t get_hours() const { return m_hours; }
    uint16_t get_minutes() const { return m_minutes; }
    uint16_t get_seconds() const { return m_seconds; }
    void set_year(uint16_t v) { m_year = v; }
    void set_month(uint16_t v) { m_month = v; }
    void set_day(uint16_t v) { m_day = v; }
    void set_hours(uint16_t v) { m_hours = v; }
    void set_minutes(uint16_t v) { m_minutes = v; }
    void set_seconds(uint16_t v) { m_seconds = v; }

private:
    uint16_t m_year = 0;
    uint16_t m_month = 0;
    uint16_t m_day = 0;
    uint16_t m_hours = 0;
    uint16_t m_minutes = 0;
    uint16_t m_seconds = 0;
};

// Tag types -----------------------------------------------------------------------------------

// `read` starts at the tag's type signature; `size` is the tag's byte size from the tag table.
// A type signature other than the class's own gives xperrColorTagType. Counts and sizes are
// checked against the bytes the file holds before anything is read or allocated: a text is cut
// where the file ends, a list that cannot fit fails with xperrFileEndOfFile.
class icc_type : public icc_tools
{
public:
    virtual long read(XpAbstractFile& file, unsigned long size) = 0;
};

class textDescriptionType : public icc_type
{
public:
    long read(XpAbstractFile& file, unsigned long size) override;

    XpStringT<char> get_ascii() const { return m_ascii; }
    void set_ascii(const XpStringT<char>& ascii) { m_ascii = ascii; }

private:
    friend class icc_profile;
    // At most `limit` bytes of text are kept; more fails with xperrFileEndOfFile.
    long readLimited(XpAbstractFile& file, long long limit);

    XpStringT<char> m_ascii;
};

class textType : public icc_type
{
public:
    long read(XpAbstractFile& file, unsigned long size) override;

    XpStringT<char> get_text() const { return m_text; }
    void set_text(const XpStringT<char>& text) { m_text = text; }

private:
    XpStringT<char> m_text;
};

class multiLocalizedUnicodeType : public icc_type
{
public:
    // Reads the record count only; the records are passed over and the values stay.
    long read(XpAbstractFile& file, unsigned long size) override;

    uint16_t get_first_name_language_code() const { return m_language; }
    void set_first_name_language_code(uint16_t code) { m_language = code; }
    uint16_t get_first_name_country_code() const { return m_country; }
    void set_first_name_country_code(uint16_t code) { m_country = code; }
    std::vector<uint16_t> get_first_unicode() const { return m_text; }
    void set_first_unicode(const std::vector<uint16_t>& text) { m_text = text; }
    void set_first_unicode_as_ascii(const XpStringT<char>&) {}

private:
    uint16_t m_language = 0x656E; // "en"
    uint16_t m_country = 0x7573;  // "us"
    std::vector<uint16_t> m_text;
};

class curveType : public icc_type
{
public:
    curveType() = default;
    explicit curveType(const std::vector<uint16_t>& curve) : m_curve(curve) {}

    long read(XpAbstractFile& file, unsigned long size) override;

    std::vector<uint16_t> get_curve() const { return m_curve; }
    void set_curve(const std::vector<uint16_t>& curve) { m_curve = curve; }
    unsigned long get_count() const { return static_cast<unsigned long>(m_curve.size()); }

private:
    std::vector<uint16_t> m_curve;
};

// Parameters in the order of the format: g, a, b, c, d, e, f.
class parametricCurveType : public icc_type
{
public:
    parametricCurveType();
    explicit parametricCurveType(const s15Fixed16Number& g);
    parametricCurveType(const s15Fixed16Number& g, const s15Fixed16Number& a, const s15Fixed16Number& b);
    parametricCurveType(const s15Fixed16Number& g, const s15Fixed16Number& a, const s15Fixed16Number& b,
                        const s15Fixed16Number& c);
    parametricCurveType(const s15Fixed16Number& g, const s15Fixed16Number& a, const s15Fixed16Number& b,
                        const s15Fixed16Number& c, const s15Fixed16Number& d);
    parametricCurveType(const s15Fixed16Number& g, const s15Fixed16Number& a, const s15Fixed16Number& b,
                        const s15Fixed16Number& c, const s15Fixed16Number& d, const s15Fixed16Number& e,
                        const s15Fixed16Number& f);

    long read(XpAbstractFile& file, unsigned long size) override;

    std::vector<s15Fixed16Number> get_params() const { return m_params; }
    void set_params(const std::vector<s15Fixed16Number>& params) { m_params = params; }
    void set_params(const s15Fixed16Number& g);
    void set_params(const s15Fixed16Number& g, const s15Fixed16Number& a, const s15Fixed16Number& b);
    void set_params(const s15Fixed16Number& g, const s15Fixed16Number& a, const s15Fixed16Number& b,
                    const s15Fixed16Number& c);
    void set_params(const s15Fixed16Number& g, const s15Fixed16Number& a, const s15Fixed16Number& b,
                    const s15Fixed16Number& c, const s15Fixed16Number& d);
    void set_params(const s15Fixed16Number& g, const s15Fixed16Number& a, const s15Fixed16Number& b,
                    const s15Fixed16Number& c, const s15Fixed16Number& d, const s15Fixed16Number& e,
                    const s15Fixed16Number& f);
    // 0 to 4 from 1, 3, 4, 5 or 7 parameters; 5 for any other count.
    unsigned short get_function_type() const;

private:
    std::vector<s15Fixed16Number> m_params;
};

class XYZType : public icc_type
{
public:
    long read(XpAbstractFile& file, unsigned long size) override;

    // Out of range: a default number, and the setter changes nothing.
    XYZNumber get_XYZ(int index) const;
    void set_XYZ(const XYZNumber& xyz, int index);
    void add_XYZ(const XYZNumber& xyz) { m_xyz.push_back(xyz); }
    long get_count() const { return static_cast<long>(m_xyz.size()); }

private:
    std::vector<XYZNumber> m_xyz;
};

class s15Fixed16ArrayType : public icc_type
{
public:
    long read(XpAbstractFile& file, unsigned long size) override;

    // Out of range: a default number, and the setter changes nothing.
    s15Fixed16Number get(int index) const;
    void set(const s15Fixed16Number& number, int index);
    void add(const s15Fixed16Number& number) { m_numbers.push_back(number); }
    void clear() { m_numbers.clear(); }
    long size() const { return static_cast<long>(m_numbers.size()); }

private:
    std::vector<s15Fixed16Number> m_numbers;
};

// Tag -----------------------------------------------------------------------------------------

// A tag signature, its type signature and one value per type, of which only the one matching the
// type signature means anything. The setters return 1 and change nothing unless the signature
// has exactly 4 characters.
class icc_tag : public icc_tools
{
public:
    icc_tag() = default;
    icc_tag(const XpStringT<char>& sig, const textType& value);
    icc_tag(const XpStringT<char>& sig, const textDescriptionType& value);
    icc_tag(const XpStringT<char>& sig, const multiLocalizedUnicodeType& value);
    icc_tag(const XpStringT<char>& sig, const curveType& value);
    icc_tag(const XpStringT<char>& sig, const parametricCurveType& value);
    icc_tag(const XpStringT<char>& sig, const XYZType& value);
    icc_tag(const XpStringT<char>& sig, const s15Fixed16ArrayType& value);

    long set_text(const XpStringT<char>& sig, const textType& value);
    long set_text_description(const XpStringT<char>& sig, const textDescriptionType& value);
    long set_multi_unicode(const XpStringT<char>& sig, const multiLocalizedUnicodeType& value);
    long set_curve(const XpStringT<char>& sig, const curveType& value);
    long set_parametric_curve(const XpStringT<char>& sig, const parametricCurveType& value);
    long set_xyz(const XpStringT<char>& sig, const XYZType& value);
    long set_s15fixed_array(const XpStringT<char>& sig, const s15Fixed16ArrayType& value);

    XpStringT<char> get_tag_signature() const { return string_signature(m_tagSignature); }
    XpStringT<char> get_type_signature() const { return string_signature(m_typeSignature); }

    textType get_text() const { return m_text; }
    textDescriptionType get_text_description() const { return m_textDescription; }
    multiLocalizedUnicodeType get_multi_unicode() const { return m_multiUnicode; }
    curveType get_curve() const { return m_curve; }
    parametricCurveType get_parametric_curve() const { return m_parametricCurve; }
    XYZType get_xyz() const { return m_xyz; }
    s15Fixed16ArrayType get_s15fixed_array() const { return m_s15FixedArray; }

private:
    friend class icc_profile;
    bool setSignatures(const XpStringT<char>& sig, const char* type);

    uint32_t m_tagSignature = 0;
    uint32_t m_typeSignature = 0;
    curveType m_curve;
    multiLocalizedUnicodeType m_multiUnicode;
    parametricCurveType m_parametricCurve;
    s15Fixed16ArrayType m_s15FixedArray;
    textType m_text;
    textDescriptionType m_textDescription;
    XYZType m_xyz;
};

// Header --------------------------------------------------------------------------------------

// The fields of the 128-byte header but the device attributes and the reserved bytes. Nothing is
// validated when reading, not even the file signature.
class icc_profile_header : public icc_tools
{
public:
    icc_profile_header();

    virtual long read(XpAbstractFile& file);

    uint32_t get_profile_size() const { return m_profileSize; }
    void set_profile_size(uint32_t v) { m_profileSize = v; }
    uint32_t get_preferred_CMM_type() const { return m_preferredCMMType; }
    void set_preferred_CMM_type(uint32_t v) { m_preferredCMMType = v; }
    uint32_t get_version() const { return m_version; }
    void set_version(uint32_t v) { m_version = v; }
    uint32_t get_device_class() const { return m_deviceClass; }
    void set_device_class(uint32_t v) { m_deviceClass = v; }
    uint32_t get_color_space() const { return m_colorSpace; }
    void set_color_space(uint32_t v) { m_colorSpace = v; }
    uint32_t get_connection_space() const { return m_connectionSpace; }
    void set_connection_space(uint32_t v) { m_connectionSpace = v; }
    dateTimeNumber get_time() const { return m_time; }
    void set_time(const dateTimeNumber& v) { m_time = v; }
    uint32_t get_acsp() const { return m_acsp; }
    uint32_t get_primary_platform() const { return m_primaryPlatform; }
    void set_primary_platform(uint32_t v) { m_primaryPlatform = v; }
    uint32_t get_profile_flags() const { return m_profileFlags; }
    void set_profile_flags(uint32_t v) { m_profileFlags = v; }
    uint32_t get_device_manufacturer() const { return m_deviceManufacturer; }
    void set_device_manufacturer(uint32_t v) { m_deviceManufacturer = v; }
    uint32_t get_device_model() const { return m_deviceModel; }
    void set_device_model(uint32_t v) { m_deviceModel = v; }
    uint32_t get_rendering_intent() const { return m_renderingIntent; }
    void set_rendering_intent(uint32_t v) { m_renderingIntent = v; }
    XYZNumber get_illuminant() const { return m_illuminant; }
    void set_illuminant(const XYZNumber& v) { m_illuminant = v; }
    uint32_t get_profile_creator() const { return m_profileCreator; }
    void set_profile_creator(uint32_t v) { m_profileCreator = v; }
    std::vector<unsigned char> get_profile_ID() const { return m_profileID; }
    // Anything but exactly 16 bytes is ignored.
    void set_profile_ID(const std::vector<unsigned char>& id);

private:
    uint32_t m_profileSize = 0;
    uint32_t m_preferredCMMType = 0;
    uint32_t m_version = 0;
    uint32_t m_deviceClass = 0;
    uint32_t m_colorSpace = 0;
    uint32_t m_connectionSpace = 0;
    dateTimeNumber m_time;
    uint32_t m_acsp = 0;
    uint32_t m_primaryPlatform = 0;
    uint32_t m_profileFlags = 0;
    uint32_t m_deviceManufacturer = 0;
    uint32_t m_deviceModel = 0;
    uint32_t m_renderingIntent = 0;
    XYZNumber m_illuminant;
    uint32_t m_profileCreator = 0;
    std::vector<unsigned char> m_profileID;
};

// Profile -------------------------------------------------------------------------------------

class icc_profile : public icc_tools
{
public:
    icc_profile() = default;

    // From the file's current position, which must be the profile's first byte: tag offsets
    // count from the start of the file. Tags read are appended to those held. 0, a file error,
    // or xperrColorTagType for a "desc" tag of another type; callers drop a profile that fails.
    virtual long read(XpAbstractFile& file);

    icc_profile_header get_header() const { return m_header; }
    void set_header(const icc_profile_header& header) { m_header = header; }

    long get_tag_count() const { return static_cast<long>(m_tags.size()); }
    // The first tag with that signature (case-sensitive), or a default tag.
    icc_tag get_tag(const XpStringT<char>& sig) const;
    void set_tag(const icc_tag& tag) { m_tags.push_back(tag); }
    bool is_registered(const XpStringT<char>& sig) const;
    std::vector<uint32_t> get_registered_tag_signatures() const;

    // Reads and appends the tag whose data starts at the file's position when its signature is
    // one the profile keeps ("desc" only); 0 without reading for any other signature.
    long read_and_regist(const XpStringT<char>& sig, XpAbstractFile& file, unsigned long size);

    // These two ask the colour-management platform and are defined in XpCommonLibColour, which
    // a caller of them links.
    // (ASCII description, POSIX path) of the profile the user chose for the display; both empty
    // when none is set, the description empty when the profile cannot be read.
    static std::pair<XpStringT<char>, XpStringT<char>> get_OS_setting_monitor_profile();
    // Clears `paths` and fills it with the profile files of the system's profile folders; 0.
    static long get_registered_icc_profiles(std::vector<XpStringT<char>>& paths);

private:
    // `budget`: the bytes of description text the profile may still keep, so that a tag table
    // whose entries all point at one long text cannot make the kept texts outgrow the profile.
    long readAndRegist(uint32_t sig, XpAbstractFile& file, long long& budget);

    icc_profile_header m_header;
    std::vector<icc_tag> m_tags;
};
