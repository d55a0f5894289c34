#ifndef RAWFILE_XPSHADINGCORRECTION_H
#define RAWFILE_XPSHADINGCORRECTION_H

#include <cstdint>

// Peripheral illumination correction: three settings and the relative illumination they describe over the
// distance from the image centre (0 centre, 1 a corner), sampled at 11 points. Queries only read, so any
// number of threads may ask at once; SetParam must not overlap them.
class XpShadingCorrection
{
public:
    static constexpr int kProfileSize = 11;

    XpShadingCorrection();
    virtual ~XpShadingCorrection() = default;
    XpShadingCorrection(XpShadingCorrection const& other) = default;
    XpShadingCorrection& operator=(XpShadingCorrection const& other);

    // radius in percent of the half-diagonal, peripheral in percent; stored as given.
    void SetParam(long radius, long strength, long peripheral);
    void GetParam(long& radius, long& strength, long& peripheral) const;
    double GetShadingRate(double distance);
    double GetShadingRate(int width, int height, int x, int y);
    // The pixel form for columns x0..x1 of row y, into rates[0] .. rates[x1 - x0]; the same values.
    void GetShadingRateRow(int width, int height, int y, int x0, int x1, double* rates);

private:
    int32_t m_radius;
    int32_t m_strength;
    int32_t m_peripheral;
    double m_rates[kProfileSize];
};

#endif
