#ifndef RAWFILE_XPTONECURVE_H
#define RAWFILE_XPTONECURVE_H

#include "TheCurve.h"
#include "XpGeometry.h"
#include "XpSerialize.h"
#include "XpSyncObject.h"

#include <cstdint>
#include <memory>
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
// cached lookup tables, one per depth. Edits and table requests take the curve's lock, so a conversion
// worker may ask for a table while the curve is edited. A table is built once per change into a fresh
// buffer and never written again: a shared table stays whole while the curve moves on.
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

    // The table belongs to the curve and lives until the curve's next rebuild of that depth. Null for an
    // entry count <= 0, fewer than two control points or a failed allocation.
    uint8_t const* CreateToneCurveTable8bit(long entries);
    uint16_t const* CreateToneCurveTable16bit(long entries);
    // The same 16-bit table, held by the caller for as long as it reads it.
    std::shared_ptr<uint16_t const[]> ShareToneCurveTable16bit(long entries);

    static double distanceToLine(XpPointTemplate<double> const& a, XpPointTemplate<double> const& b,
                                 XpPointTemplate<double> const& p);

    long Store(XpIniDict& dict) override;
    long Load(XpIniDict& dict) override;

    void AssignFromKxfToneCurve(the_curve::ToneCurve const* record);
    // The record form on the 0..511 grid; false (record untouched) unless there are 2 to 10 points.
    bool AssignToKxfToneCurve(the_curve::ToneCurve* record, int channel) const;

private:
    // One cached table of one depth.
    struct Table
    {
        std::shared_ptr<void> m_data;
        int32_t m_entries = 0;
        bool m_stale = true;
    };

    void makeBezierPoints();
    // Under the lock: new Bezier points, both tables stale.
    void changed();
    // The cached table of the given depth (8 or 16), rebuilt into a fresh buffer when stale; empty when
    // nothing can be built.
    std::shared_ptr<void> createTable(int depth, long entries);

    std::vector<XpPointTemplate<double>> m_controlPoints;
    std::vector<XpPointTemplate<double>> m_bezierPoints;
    Table m_table8;
    Table m_table16;
    mutable XpCriticalSection m_lock;
};

#endif
