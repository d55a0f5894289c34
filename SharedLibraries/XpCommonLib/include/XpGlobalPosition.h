#pragma once

// A geographic position in degrees (north and east positive). 1000.0 lies outside every
// valid range, so a default position reads as missing.
class XpGlobalPosition
{
public:
    static constexpr double kMissing = 1000.0;

    double latitude = kMissing;
    double longitude = kMissing;

    XpGlobalPosition() = default;
    XpGlobalPosition(double lat, double lon) : latitude(lat), longitude(lon) {}
    XpGlobalPosition(const XpGlobalPosition&) = default;
    XpGlobalPosition& operator=(const XpGlobalPosition&) = default;
    ~XpGlobalPosition() = default;

    bool operator==(const XpGlobalPosition& other) const
    {
        return latitude == other.latitude && longitude == other.longitude;
    }
    bool operator!=(const XpGlobalPosition& other) const { return !(*this == other); }

    // Bounds included; the comparisons fail for a NaN, which is therefore invalid.
    bool IsValid() const
    {
        return -90.0 <= latitude && latitude <= 90.0 && -180.0 <= longitude && longitude <= 180.0;
    }

    // No wrap-around at 180 degrees: a box with east < west contains nothing.
    bool IsInsideRect(double north, double south, double east, double west) const
    {
        return south <= latitude && latitude <= north && west <= longitude && longitude <= east;
    }
};
