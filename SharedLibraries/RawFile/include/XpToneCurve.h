#ifndef RAWFILE_XPTONECURVE_H
#define RAWFILE_XPTONECURVE_H

#include "TheCurve.h"
#include "XpGeometry.h"
#include "XpSerialize.h"
#include "XpSyncObject.h"

#include <cstdint>
#include <vector>

// Channels of the four curves of a parameter set; the record form orders them Y, R, G, B instead.
enum xpToneCurveType
{
    xpToneCurveR = 0,
    xpToneCurveG = 1,
    xpToneCurveB = 2,
    xpToneCurveY = 3
};

// A tone curve as control points (both coordinates 0..1) drawn as piecewise cubic Bezier segments, with
// a cached lookup table. Table requests take the curve's lock; edits take none and must not overlap them.
class XpToneCurve : public XpSerialize
{
public:
    // Record slot order: 0 Y, 1 R, 2 G, 3 B.
    static constexpr int kRecordPoints = 10;
    // More points than any editor makes; a settings tree claiming more is refused.
    static constexpr long kMaxLoadedPoints = 256;

    XpToneCurve();
    XpToneCurve(XpToneCurve const& other);
    ~XpToneCurve() override;

    void Assign(XpToneCurve const& other);
    XpToneCurve& operator=(XpToneCurve const& other);

    std::vector<XpPointTemplate<double>> const& GetControlPoints() const { return m_controlPoints; }
    std::vector<XpPointTemplate<double>> const& GetBezierPoints() const { return m_bezierPoints; }
    long GetControlPointCount() const { return long(m_controlPoints.size()); }
    XpPointTemplate<double> GetControlPoint(long index) const { return m_controlPoints.at(size_t(index)); }

    long AddControlPoint(XpPointTemplate<double> const& point);
    void SetControlPoint(long index, XpPointTemplate<double> const& point);
    void RemoveControlPoint(long index);
    void RemoveAllControlPoints();
    bool IsStraight() const;

    long HitTest(XpPointTemplate<double> const& point) const;
    bool IsNear(XpPointTemplate<double> const& point);

    // The table belongs to the curve. Null for an entry count <= 0, fewer than two control points or a
    // failed allocation.
    uint8_t const* CreateToneCurveTable8bit(long entries);
    uint16_t const* CreateToneCurveTable16bit(long entries);

    static double distanceToLine(XpPointTemplate<double> const& a, XpPointTemplate<double> const& b,
                                 XpPointTemplate<double> const& p);

    long Store(XpIniDict& dict) override;
    long Load(XpIniDict& dict) override;

    void AssignFromKxfToneCurve(the_curve::ToneCurve const* record);
    // The record form on the 0..511 grid; false (record untouched) unless there are 2 to 10 points.
    bool AssignToKxfToneCurve(the_curve::ToneCurve* record, int channel) const;

private:
    void makeBezierPoints();
    void changed();
    // Builds the cached table of the given depth (8 or 16) under the lock; null when nothing is built.
    void* createTable(int depth, long entries);

    std::vector<XpPointTemplate<double>> m_controlPoints;
    std::vector<XpPointTemplate<double>> m_bezierPoints;
    uint8_t* m_table;
    int32_t m_tableDepth;
    int32_t m_tableEntries;
    bool m_stale;
    XpCriticalSection m_lock;
};

#endif
