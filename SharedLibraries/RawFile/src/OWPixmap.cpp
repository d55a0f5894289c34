/*
 * Holds an image as three 16-bit planes that are either borrowed from the caller through Attach or
 * owned through a reference-counted allocator made by Create, which Clone also uses. Attach and
 * Create both start from Destroy, so a pixmap never mixes old and new planes. The data pointer and
 * length describe the first plane only, and plane queries go through a table of four slots.
 */
#include "OWPixmap.h"

#include "XpErrors.h"

#include <climits>
#include <cstring>
#include <new>

namespace tavu_ostrel_utility
{

namespace
{

// Byte length of a 16-bit plane of width x height, held to the base's signed 32-bit field.
int32_t SampleBytes(int64_t width, int64_t height)
{
    // The product is formed in 64 bits before the cap: 40000 x 30000 gives 2400000000 bytes and
    // comes back as 2147483647.
    const int64_t bytes = width * height * 2;
    return bytes > INT32_MAX ? INT32_MAX : int32_t(bytes);
}

} // namespace

OWAllocator::OWAllocator() : m_planes{nullptr, nullptr, nullptr}, m_refCount(1)
{
}

OWAllocator::~OWAllocator()
{
    internalRelease();
}

// Gives all three planes or none, since one failure releases those already made. The returned
// array is the allocator's own member, and another call frees its planes first.
tavu_morvane::Plane** OWAllocator::AllocateBySize(long width, long height, long)
{
    internalRelease();
    if (width < 1 || height < 1 || width > INT_MAX || height > INT_MAX)
        return nullptr;
    for (tavu_morvane::Plane*& plane : m_planes)
    {
        plane = new (std::nothrow) tavu_morvane::Plane();
        if (!plane || plane->Init(int(width), int(height), 0) != tavu_morvane::ErrorNone || !plane->IsValid())
        {
            internalRelease();
            return nullptr;
        }
    }
    return m_planes;
}

void OWAllocator::internalRelease()
{
    for (tavu_morvane::Plane*& plane : m_planes)
    {
        delete plane;
        plane = nullptr;
    }
}

void OWAllocator::_add_ref()
{
    m_lock.Lock();
    ++m_refCount;
    m_lock.Unlock();
}

void OWAllocator::_release()
{
    m_lock.Lock();
    const int32_t count = --m_refCount;
    m_lock.Unlock();
    // The lock is a member of this object, so it must be released before the delete; the copied
    // count keeps the decision independent of later changes.
    if (count <= 0)
        delete this;
}

OWPixmap::OWPixmap() : m_slots{&m_red, &m_green, &m_blue, nullptr}, m_allocator(nullptr)
{
}

OWPixmap::~OWPixmap()
{
    OWPixmap::Destroy();
}

void OWPixmap::Destroy()
{
    // The views let go first, because the release below may delete the planes they refer to.
    m_red.Detach();
    m_green.Detach();
    m_blue.Detach();
    m_data = nullptr;
    m_length = 0;
    m_width = 0;
    m_height = 0;
    if (m_allocator)
    {
        m_allocator->_release();
        m_allocator = nullptr;
    }
}

void OWPixmap::Attach(tavu_morvane::Plane const* r, tavu_morvane::Plane const* g,
                      tavu_morvane::Plane const* b)
{
    Destroy();
    if (!r || !g || !b)
        return;
    // m_allocator is null here, so these planes are borrowed and must stay alive while the pixmap
    // uses them.
    m_red.Attach(r);
    m_green.Attach(g);
    m_blue.Attach(b);
    m_width = r->Width();
    m_height = r->Height();
    m_data = r->ImageTop();
    m_length = SampleBytes(m_width, m_height);
}

long OWPixmap::Create(long width, long height)
{
    // At the limit, 32768 x 32767 needs 2147418112 bytes and passes, while 32768 x 32768 needs
    // 2147483648 and is refused.
    Destroy();
    // Sizes beyond the base's 32-bit byte length are refused like a failed allocation.
    if (width < 1 || height < 1 || int64_t(width) * int64_t(height) * 2 > INT32_MAX)
        return xperrNoMemory;
    m_allocator = new (std::nothrow) OWAllocator();
    if (!m_allocator)
        return xperrNoMemory;
    tavu_morvane::Plane** planes = m_allocator->AllocateBySize(width, height, 0);
    if (!planes)
        return xperrNoMemory;
    m_red.Attach(planes[0]);
    m_green.Attach(planes[1]);
    m_blue.Attach(planes[2]);
    m_width = int32_t(width);
    m_height = int32_t(height);
    m_data = planes[0]->ImageTop();
    m_length = SampleBytes(planes[0]->Width(), planes[0]->Height());
    return 0;
}

XpPixmapBase* OWPixmap::Clone() const
{
    OWPixmap* copy = new (std::nothrow) OWPixmap();
    if (!copy)
        return nullptr;
    // The copy is created as wide as the source's stride, so row padding is copied along: for
    // width 100 and stride 104 it gets planes 104 wide, and m_width is then set back to 100. After
    // Destroy the height is 0, so Create refuses and the clone is null.
    const long stride = m_red.WidthBytes();
    if (copy->Create(stride, m_height) != 0)
    {
        delete copy;
        return nullptr;
    }
    copy->m_width = m_width;
    copy->m_red.SetStride(int32_t(stride));
    copy->m_green.SetStride(int32_t(stride));
    copy->m_blue.SetStride(int32_t(stride));
    // The clone's planes are at least stride wide, so the source's rows fit as one block.
    const size_t bytes = size_t(stride) * size_t(m_height) * 2;
    std::memcpy(copy->m_red.GetBuffer(), m_red.GetBuffer(), bytes);
    std::memcpy(copy->m_green.GetBuffer(), m_green.GetBuffer(), bytes);
    std::memcpy(copy->m_blue.GetBuffer(), m_blue.GetBuffer(), bytes);
    copy->m_data = copy->m_red.GetBuffer();
    copy->m_length = m_length;
    return copy;
}

XpPlaneBase* OWPixmap::GetPlane(long i) const
{
    // Index 3 is in range but its slot is null, so the depth queries return 0 for it as for a bad
    // index.
    return i >= 0 && i < 4 ? m_slots[i] : nullptr;
}

long OWPixmap::GetPlaneDepth(long i) const
{
    XpPlaneBase const* plane = GetPlane(i);
    return plane ? plane->GetPlaneDepth() : 0;
}

long OWPixmap::GetPlaneComponentDepth(long i) const
{
    XpPlaneBase const* plane = GetPlane(i);
    return plane ? plane->GetPlaneComponentDepth() : 0;
}

long OWPixmap::GetPlaneNumComponents(long i) const
{
    XpPlaneBase const* plane = GetPlane(i);
    return plane ? plane->GetPlaneNumComponents() : 0;
}

long OWPixmap::GetPlanePixelFlags(long i) const
{
    XpPlaneBase const* plane = GetPlane(i);
    return plane ? plane->GetPlanePixelFlags() : 0;
}

tavu_morvane::Plane* OWPixmap::GetOstrelPlane(long i) const
{
    switch (i)
    {
    case 0:
        return m_red.GetOstrelPlane();
    case 1:
        return m_green.GetOstrelPlane();
    case 2:
        return m_blue.GetOstrelPlane();
    default:
        return nullptr;
    }
}

} // namespace tavu_ostrel_utility
