/*
 * Keeps a tone curve as control points in the unit square, joins them with cubic Bezier segments
 * and samples those into 8-bit or 16-bit lookup tables. Each edit goes through changed(), which
 * recomputes the Bezier points and marks both cached tables stale; the next table request then
 * builds a new one. One lock guards the points and the caches, and some methods call others that
 * take it again, so it must allow re-entry by the same thread. The curve can also be stored in and
 * loaded from a dictionary, or converted to and from a fixed-size record with coordinates in
 * 0..511.
 */
#include "XpToneCurve.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <new>

namespace
{

constexpr long kStoreFailed = 0x8000;
// Paired with the factor 0.03125 (1/32) in createTable: both must change together, or t no longer
// ends at exactly 1 on a segment's last step.
constexpr int kStepsPerSegment = 32;
// Measured in curve units, so a tenth of the unit square's side.
constexpr double kHitRadius = 0.1;
constexpr double kRecordToLevel = 0.0019569471624266144; // 1 / 511

using Point = XpPointTemplate<double>;

double Length(double x, double y)
{
    return std::sqrt(x * x + y * y);
}

// trunc(v) limited to lo..hi; NaN gives lo.
long ClampTrunc(double v, long lo, long hi)
{
    if (!(v >= double(lo)))
        return lo;
    if (v >= double(hi))
        return hi;
    // Only values strictly between the limits get here, so the conversion cannot overflow long.
    return long(v);
}

XpStringT<char> PointKey(long index)
{
    // The prefix takes 22 characters and a 64-bit long at most 20, so with the terminator 43 bytes
    // are enough.
    char key[48];
    std::snprintf(key, sizeof key, "ToneCurve/ControlPoint%ld", index);
    return XpStringT<char>(key);
}

} // namespace

XpToneCurve::XpToneCurve()
{
    AddControlPoint(Point(0.0, 0.0));
    AddControlPoint(Point(1.0, 1.0));
}

// Copies the points under the other curve's lock but not its tables; the copy builds its own on
// first request.
XpToneCurve::XpToneCurve(XpToneCurve const& other)
    : XpSerialize()
{
    XpSingleLock hold(&other.m_lock);
    m_controlPoints = other.m_controlPoints;
    m_bezierPoints = other.m_bezierPoints;
}

XpToneCurve::~XpToneCurve() = default;

// The two locks are never held together: the source is copied into locals first, then swapped in.
// Two threads assigning a to b and b to a therefore cannot block each other. The Bezier points
// come along ready-made, so only the stale flags need setting here.
void XpToneCurve::Assign(XpToneCurve const& other)
{
    if (&other == this)
        return;
    std::vector<Point> controlPoints, bezierPoints;
    {
        XpSingleLock hold(&other.m_lock);
        controlPoints = other.m_controlPoints;
        bezierPoints = other.m_bezierPoints;
    }
    XpSingleLock lock(&m_lock);
    m_controlPoints.swap(controlPoints);
    m_bezierPoints.swap(bezierPoints);
    m_table8.m_stale = true;
    m_table16.m_stale = true;
}

XpToneCurve& XpToneCurve::operator=(XpToneCurve const& other)
{
    Assign(other);
    return *this;
}

// Must be called with m_lock held, after any change to the control points. It only flags the
// tables and does not free them, so pointers already handed out stay valid until a rebuild
// replaces the table.
void XpToneCurve::changed()
{
    makeBezierPoints();
    m_table8.m_stale = true;
    m_table16.m_stale = true;
}

// Inserts the point before the first one with a larger x and returns its index. With fewer than
// two points there is no gap to measure a nudge by, so the point is simply appended; the
// constructor relies on this for its two end points.
long XpToneCurve::AddControlPoint(Point const& point)
{
    XpSingleLock lock(&m_lock);
    const size_t n = m_controlPoints.size();
    long at = long(n);
    Point p = point;
    if (n > 1)
    {
        for (size_t i = 0; i < n; ++i)
        {
            const double xi = m_controlPoints[i].x;
            if (xi == p.x)
            {
                // Never on top of an existing point: nudge towards the neighbour by 1% of the gap.
                if (i == 0)
                {
                    p.x = p.x + 0.01 * (m_controlPoints[1].x - m_controlPoints[0].x);
                    at = 1;
                }
                else
                {
                    // With points at x 0 and 1, adding another at x 1 puts it at 0.99 with index
                    // 1, and the old end point moves to index 2.
                    p.x = p.x - 0.01 * (xi - m_controlPoints[i - 1].x);
                    at = long(i);
                }
                break;
            }
            if (xi > p.x)
            {
                at = long(i);
                break;
            }
        }
    }
    m_controlPoints.insert(m_controlPoints.begin() + at, p);
    changed();
    return at;
}

// Replaces the point where it stands without sorting again, so the caller must keep x between the
// neighbours' values. A negative index turns into a huge unsigned one and is ignored like any
// other outside the list.
void XpToneCurve::SetControlPoint(long index, Point const& point)
{
    XpSingleLock lock(&m_lock);
    if (static_cast<unsigned long>(index) >= m_controlPoints.size())
        return;
    m_controlPoints[size_t(index)] = point;
    changed();
}

void XpToneCurve::RemoveControlPoint(long index)
{
    XpSingleLock lock(&m_lock);
    if (static_cast<unsigned long>(index) >= m_controlPoints.size())
        return;
    m_controlPoints.erase(m_controlPoints.begin() + index);
    changed();
}

void XpToneCurve::RemoveAllControlPoints()
{
    XpSingleLock lock(&m_lock);
    m_controlPoints.clear();
    m_controlPoints.emplace_back(0.0, 0.0);
    m_controlPoints.emplace_back(1.0, 1.0);
    changed();
}

// Compares exactly and looks only at the two default end points; a curve with a further point on
// the diagonal is not reported as straight.
bool XpToneCurve::IsStraight() const
{
    XpSingleLock lock(&m_lock);
    return m_controlPoints.size() == 2 && m_controlPoints[0].x == 0.0 && m_controlPoints[0].y == 0.0 &&
           m_controlPoints[1].x == 1.0 && m_controlPoints[1].y == 1.0;
}

// Lays out 3 * (n - 1) + 1 points: control points at indices 0, 3, 6 and so on, with two handles
// between each pair. The first and last control points serve as their own handles. With fewer than
// two control points the list stays empty and createTable returns null.
void XpToneCurve::makeBezierPoints()
{
    m_bezierPoints.clear();
    const size_t n = m_controlPoints.size();
    if (n < 2)
        return;
    m_bezierPoints.reserve(3 * (n - 1) + 1);
    m_bezierPoints.push_back(m_controlPoints[0]);
    m_bezierPoints.push_back(m_controlPoints[0]);
    for (size_t i = 1; i + 1 < n; ++i)
    {
        const Point& p = m_controlPoints[i];
        const double ax = m_controlPoints[i - 1].x - p.x, ay = m_controlPoints[i - 1].y - p.y;
        const double bx = m_controlPoints[i + 1].x - p.x, by = m_controlPoints[i + 1].y - p.y;
        const double m = Length(ax, ay), l = Length(bx, by);
        // The tangent is the unit vector towards the next point times m, minus the one towards the
        // previous point times l, so the nearer neighbour has more say in the direction.
        const double dx = bx * (m / l) - ax * (l / m), dy = by * (m / l) - ay * (l / m);
        const double d = Length(dx, dy);
        const double ux = dx / d, uy = dy / d;
        // Each handle is a third as long as the distance to its neighbour. For (0.5, 0.5) between
        // (0, 0) and (1, 1) the handles land at about (0.333, 0.333) and (0.667, 0.667).
        double h1x = ux * (-m / 3.0), h1y = uy * (-m / 3.0);
        double h2x = ux * (l / 3.0), h2y = uy * (l / 3.0);
        // A handle never reaches past the neighbouring control point in x.
        if (std::fabs(h1x) > 1e-10 && std::fabs(h1x) > std::fabs(ax))
        {
            const double s = std::fabs(ax) / std::fabs(h1x);
            // Scaling both coordinates shortens the handle but keeps the tangent's direction.
            h1x *= s, h1y *= s;
        }
        if (std::fabs(h2x) > 1e-10 && std::fabs(h2x) > std::fabs(bx))
        {
            const double s = std::fabs(bx) / std::fabs(h2x);
            h2x *= s, h2y *= s;
        }
        m_bezierPoints.emplace_back(p.x + h1x, p.y + h1y);
        m_bezierPoints.push_back(p);
        m_bezierPoints.emplace_back(p.x + h2x, p.y + h2y);
    }
    m_bezierPoints.push_back(m_controlPoints[n - 1]);
    m_bezierPoints.push_back(m_controlPoints[n - 1]);
}

// Returns the cached table if it is fresh and has the same number of entries, otherwise builds a
// new one and caches it. Each depth has a single cache slot, so asking for another size replaces
// the previous table.
std::shared_ptr<void> XpToneCurve::createTable(int depth, long entries)
{
    XpSingleLock lock(&m_lock);
    if (entries <= 0 || entries > INT32_MAX || m_bezierPoints.size() < 4)
        return nullptr;
    Table& cached = depth == 16 ? m_table16 : m_table8;
    if (cached.m_data && !cached.m_stale && cached.m_entries == entries)
        return cached.m_data;
    // Never in place: whoever shares the old table keeps reading it whole.
    uint16_t* table16 = nullptr;
    uint8_t* table8 = nullptr;
    // The deleter for the array type is kept although the pointer is void, so the memory is
    // released correctly.
    std::shared_ptr<void> data;
    if (depth == 16)
    {
        table16 = new (std::nothrow) uint16_t[size_t(entries)];
        if (table16 != nullptr)
            data = std::shared_ptr<uint16_t[]>(table16);
    }
    else
    {
        table8 = new (std::nothrow) uint8_t[size_t(entries)];
        if (table8 != nullptr)
            data = std::shared_ptr<uint8_t[]>(table8);
    }
    // On failed allocation the cache is left as it was.
    if (!data)
        return nullptr;

    const long top = depth == 16 ? 65535 : 255;
    const double scale = double(top);
    const long last = entries - 1;
    const double n = double(last);
    auto put = [&](long index, double level)
    {
        // Levels are cut, not rounded: 0.5 in an 8-bit table is 127.5 and gives 127.
        const long v = ClampTrunc(level * scale, 0, top);
        if (table16 != nullptr)
            table16[index] = uint16_t(v);
        else
            table8[index] = uint8_t(v);
    };
    // Before the first sample the table stays at the first point's level.
    for (long i = 0; i <= last; ++i)
        put(i, m_bezierPoints[0].y);

    double xp = 0.0, yp = m_bezierPoints[0].y;
    const size_t segments = (m_bezierPoints.size() - 1) / 3;
    for (size_t k = 0; k < segments; ++k)
    {
        const Point* b = &m_bezierPoints[3 * k];
        for (int j = 1; j <= kStepsPerSegment; ++j)
        {
            // t starts at 1/32 because t = 0 is the end of the previous segment.
            const double t = j * 0.03125, s = 1.0 - t;
            const double w0 = s * s * s, w1 = 3.0 * s * s * t, w2 = 3.0 * s * t * t, w3 = t * t * t;
            const double x = w0 * b[0].x + w1 * b[1].x + w2 * b[2].x + w3 * b[3].x;
            const double y = w0 * b[0].y + w1 * b[1].y + w2 * b[2].y + w3 * b[3].y;
            // Coinciding control points can give NaN handles. Such samples are skipped without
            // moving xp and yp, so the next finite one connects to the last good sample.
            if (!std::isfinite(x) || !std::isfinite(y))
                continue;
            // Entries between two samples are filled along a straight line. With 256 entries,
            // samples at x 0.1 and 0.2 cover indices 25 to 51. If x runs backwards, end falls
            // below start and nothing is written.
            const double start = std::trunc(n * xp), end = std::trunc(n * x);
            // Points outside 0..1 address entries outside the table: only the part inside is written.
            const long from = ClampTrunc(start, 0, last), to = ClampTrunc(end, -1, last);
            for (long index = from; index <= to && double(index) >= start; ++index)
            {
                const double i = double(index) - start;
                // Equal x: no slope; the earlier sample's level stands.
                const double level = x == xp ? yp : yp + (y - yp) * (1.0 / (x - xp)) * i / n;
                put(index, level);
            }
            xp = x, yp = y;
        }
    }
    // If the curve ends before x = 1, the remaining entries hold the last sample's level.
    if (xp < 1.0)
    {
        for (long index = ClampTrunc(std::trunc(n * xp), 0, last); index <= last; ++index)
            put(index, yp);
    }
    cached.m_data = data;
    cached.m_entries = int32_t(entries);
    cached.m_stale = false;
    return data;
}

// The cache owns the memory: the pointer is valid only until the 8-bit table is rebuilt or the
// curve is destroyed.
uint8_t const* XpToneCurve::CreateToneCurveTable8bit(long entries)
{
    return static_cast<uint8_t const*>(createTable(8, entries).get());
}

uint16_t const* XpToneCurve::CreateToneCurveTable16bit(long entries)
{
    return static_cast<uint16_t const*>(createTable(16, entries).get());
}

// The result shares ownership, so it outlives later edits and rebuilds, and even the curve itself.
std::shared_ptr<uint16_t const[]> XpToneCurve::ShareToneCurveTable16bit(long entries)
{
    std::shared_ptr<void> data = createTable(16, entries);
    return std::shared_ptr<uint16_t const[]>(data, static_cast<uint16_t const*>(data.get()));
}

// Gives the index of the nearest control point closer than kHitRadius, or -1. Distances stay
// squared to save the root; on a tie the lower index wins.
long XpToneCurve::HitTest(Point const& point) const
{
    const double limit = kHitRadius * kHitRadius;
    double best = 100.0;
    long found = -1;
    for (size_t i = 0; i < m_controlPoints.size(); ++i)
    {
        const double dx = m_controlPoints[i].x - point.x, dy = m_controlPoints[i].y - point.y;
        const double d = dx * dx + dy * dy;
        if (d < limit && d < best)
        {
            best = d;
            found = long(i);
        }
    }
    return found;
}

double XpToneCurve::distanceToLine(Point const& a, Point const& b, Point const& p)
{
    const double bx = b.x - a.x, by = b.y - a.y;
    const double h = ((p.x - a.x) * bx + (p.y - a.y) * by) / (bx * bx + by * by);
    // Only points whose perpendicular meets the segment itself count. The negated test also
    // catches the NaN that arises when a and b coincide.
    if (!(h >= 0.0 && h <= 1.0))
        return 1000000.0;
    return Length(a.x + h * bx - p.x, a.y + h * by - p.y);
}

// Approximates the curve near the point by chords between table entries and tests the distance to
// each. w is 6553 entries and step 1638, so up to nine chords are checked.
bool XpToneCurve::IsNear(Point const& point)
{
    constexpr long kEntries = 65536;
    uint16_t const* table = CreateToneCurveTable16bit(kEntries);
    if (table == nullptr)
        return false;
    const long n = kEntries - 1;
    const long w = long(double(n) * kHitRadius);
    const long step = w > 3 ? w >> 2 : 1;
    // Limiting to a quarter of long's range leaves room for adding and subtracting w without
    // overflow.
    const long c = ClampTrunc(double(n) * point.x, LONG_MIN / 4, LONG_MAX / 4);
    for (long l = c - w; l < c + w;)
    {
        const long a = l < 0 ? 0 : l > n ? n : l;
        l += step;
        const long b = l < 0 ? 0 : l > n ? n : l;
        // Both ends were clamped to the same table border, so there is no chord to test.
        if (a == b)
            continue;
        const Point pa(double(a) / double(n), table[a] / 65535.0);
        const Point pb(double(b) / double(n), table[b] / 65535.0);
        if (distanceToLine(pa, pb, point) < kHitRadius)
            return true;
    }
    return false;
}

long XpToneCurve::Store(XpIniDict& dict)
{
    dict.AddElement("ToneCurve", XpIniNodeDict, 0);
    if (!addIntElement(&dict, "ToneCurve/ControlPointCount", long(m_controlPoints.size())))
        return kStoreFailed;
    for (size_t i = 0; i < m_controlPoints.size(); ++i)
    {
        if (!addPointElement(&dict, PointKey(long(i)), m_controlPoints[i]))
            return kStoreFailed;
    }
    return 0;
}

// Reads into a local list and swaps it in only when everything has passed, so a failed load leaves
// the curve unchanged. Equal x values in neighbouring points are accepted.
long XpToneCurve::Load(XpIniDict& dict)
{
    long count = 0;
    if (!findIntElement(&dict, "ToneCurve/ControlPointCount", count) || count < 0 || count > kMaxLoadedPoints)
        return kStoreFailed;
    std::vector<Point> points(static_cast<size_t>(count));
    for (long i = 0; i < count; ++i)
    {
        if (!findPointElement(&dict, PointKey(i), points[size_t(i)]))
            return kStoreFailed;
        // A stored curve lies in the unit square from left to right; anything else (NaN among it) comes
        // from a damaged or hostile file and would reach the tables' integer conversions.
        const Point& p = points[size_t(i)];
        const bool inside = p.x >= 0.0 && p.x <= 1.0 && p.y >= 0.0 && p.y <= 1.0;
        if (!inside || (i > 0 && p.x < points[size_t(i - 1)].x))
            return kStoreFailed;
    }
    XpSingleLock lock(&m_lock);
    m_controlPoints.swap(points);
    changed();
    return 0;
}

// Starts from the default line, overwrites its ends where the record has points at 0 or 511, and
// inserts the others. Records of another form leave the curve untouched.
void XpToneCurve::AssignFromKxfToneCurve(the_curve::ToneCurve const* record)
{
    if (record == nullptr || record->form != 2)
        return;
    XpSingleLock lock(&m_lock);
    RemoveAllControlPoints();
    bool startMark = false, endMark = false;
    const int count = record->numPoints < 0               ? 0
                      : record->numPoints > kRecordPoints ? kRecordPoints
                                                          : record->numPoints;
    for (int k = 0; k < count; ++k)
    {
        const int x = record->points[k][0], yCode = record->points[k][1];
        const double y = yCode * kRecordToLevel;
        if (x == 0)
        {
            SetControlPoint(0, Point(0.0, y));
            startMark = true;
        }
        else if (x == 511)
        {
            // The end point's index grows with each insertion, and x codes above 511 would land
            // behind it, so it is searched for by its x.
            for (long i = long(m_controlPoints.size()) - 1; i >= 0; --i)
            {
                if (m_controlPoints[size_t(i)].x == 1.0)
                {
                    // The rounded factor need not yield exactly 1 for 511, hence the explicit
                    // value.
                    SetControlPoint(i, Point(1.0, yCode == 511 ? 1.0 : y));
                    break;
                }
            }
            endMark = true;
        }
        else
        {
            AddControlPoint(Point(x / 511.0, y));
        }
    }
    // Drops default end points the record did not supply, but keeps at least two points. With a
    // single inner point, (1, 1) goes and (0, 0) stays. Going backwards keeps the indices still to
    // be visited valid.
    for (long i = long(m_controlPoints.size()) - 1; i >= 0 && m_controlPoints.size() > 2; --i)
    {
        const double x = m_controlPoints[size_t(i)].x;
        if ((x == 0.0 && !startMark) || (x == 1.0 && !endMark))
            RemoveControlPoint(i);
    }
}

bool XpToneCurve::AssignToKxfToneCurve(the_curve::ToneCurve* record, int channel) const
{
    const size_t n = m_controlPoints.size();
    if (record == nullptr || n < 2 || n > size_t(kRecordPoints))
        return false;
    // Codes are cut, not rounded: 0.5 becomes 255. Values beyond the int16_t range are limited to
    // it rather than wrapping.
    auto code = [](double v) { return int16_t(ClampTrunc(511.0 * v, -32768, 32767)); };
    *record = the_curve::ToneCurve{};
    record->channel = channel;
    record->form = 2;
    record->numPoints = int32_t(n);
    for (size_t i = 0; i < n; ++i)
    {
        record->points[i][0] = code(m_controlPoints[i].x);
        record->points[i][1] = code(m_controlPoints[i].y);
    }
    record->first[0] = record->points[0][0], record->first[1] = record->points[0][1];
    record->last[0] = record->points[n - 1][0], record->last[1] = record->points[n - 1][1];
    return true;
}
