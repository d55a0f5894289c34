#include "PictureVersion.h"

namespace tavu_ostrel_utility
{

PictureVersion::PictureVersion(uint32_t id, KXF& context, XpPixmapCache* screennail)
    : m_id(id), m_recordCurves{}, m_context(context), m_screennail(screennail)
{
}
PictureVersion::~PictureVersion() { delete m_screennail; }
void PictureVersion::SetAdjuster(tavu_morvane::Adjuster const& adjuster) { m_adjuster = adjuster; }
XpToneCurve PictureVersion::GetXpToneCurve(xpToneCurveType type) const { return m_toneCurves[type & 3]; }
the_curve::ToneCurve* PictureVersion::GetOstrelToneCurve(the_curve::curve_channel channel)
{
    return &m_recordCurves[channel & 3];
}
void PictureVersion::SetToneCurves(XpToneCurve const*) {}
void PictureVersion::SetPeripheralIllumination(XpShadingCorrection const& shading) { m_shading = shading; }
XpPixmapCache* PictureVersion::GetScreenNail() { return m_screennail; }
XpPixmapCache* PictureVersion::GetFastestThumbnail() { return m_screennail; }
XpPixmapCache* PictureVersion::GetLargeScreenNail() { return m_screennail; }

PicVersionMgr::PicVersionMgr(KXF& context, XpStringT<char> const& path)
    : m_currentId(0), m_context(context), m_path(path), m_historyCreated(false)
{
}
PicVersionMgr::~PicVersionMgr()
{
    for (PictureVersion* v : m_versions)
        delete v;
}
long PicVersionMgr::InitializePicVersionMgr(PicVersionMgr const*, unsigned int) { return 0; }
long PicVersionMgr::InitializePicVersionMgrBySrcMgr(PicVersionMgr const*, unsigned int) { return 1; }
PictureVersion* PicVersionMgr::GetVersionByIndex(unsigned int) { return nullptr; }
long PicVersionMgr::GetIndexByID(unsigned long) const { return -1; }
PictureVersion* PicVersionMgr::GetVersionByID(unsigned long) { return nullptr; }
PictureVersion* PicVersionMgr::GetCurrentVersion() { return nullptr; }
long PicVersionMgr::SetCurrentVersionByIndex(unsigned int) { return 2; }
long PicVersionMgr::SetCurrentVersionByID(unsigned long) { return 2; }
long PicVersionMgr::AddNewVersion(tavu_morvane::Adjuster const&, XpToneCurve const*, XpShadingCorrection const&,
                                  XpDateTime const&, XpDateTime const&)
{
    return 4;
}
long PicVersionMgr::AddNewVersionWithScreenNail(tavu_morvane::Adjuster const&, XpToneCurve const*,
                                                XpShadingCorrection const&, XpDateTime const&, XpDateTime const&,
                                                XpPixmapCache*)
{
    return 4;
}
long PicVersionMgr::SetVersionParameters(tavu_morvane::Adjuster const&, XpToneCurve const*,
                                         XpShadingCorrection const&, XpDateTime const&, XpDateTime const&)
{
    return 2;
}
long PicVersionMgr::CopyVersionByIndex(unsigned int, bool) { return 2; }
long PicVersionMgr::CopyVersionByID(unsigned long) { return 2; }
long PicVersionMgr::CopyMgrVersionByIndex(PicVersionMgr&, unsigned int) { return 2; }
long PicVersionMgr::DeleteVersionByIndex(unsigned int) { return 2; }
long PicVersionMgr::DeleteVersionByID(unsigned long) { return 2; }
void PicVersionMgr::DirtyScreennail(unsigned int) {}
void PicVersionMgr::getPicVersionIfdTags(tavu_morvane::Adjuster&, the_curve::ToneCurve*, XpTiffTagIFD*,
                                         XpShadingCorrection*)
{
}
XpTiffTagManager* PicVersionMgr::buildTree(XpImageIoProgressCallback*, unsigned long, unsigned long)
{
    return nullptr;
}
long PicVersionMgr::WriteBack(XpImageIoProgressCallback*, unsigned long, unsigned long) { return 4; }

ReadOnlyPictureVersion::~ReadOnlyPictureVersion() { delete m_screennail; }
ReadOnlyPicVersionMgr::ReadOnlyPicVersionMgr(XpStringT<char> const&, bool, unsigned long) : m_currentIndex(0xFFFFFFFF)
{
}
ReadOnlyPicVersionMgr::~ReadOnlyPicVersionMgr()
{
    for (ReadOnlyPictureVersion* v : m_versions)
        delete v;
}
unsigned int ReadOnlyPicVersionMgr::GetNumPicVersion() const { return static_cast<unsigned int>(m_versions.size()); }
ReadOnlyPictureVersion* ReadOnlyPicVersionMgr::GetVersionByIndex(unsigned int) { return nullptr; }
XpPixmapCache* ReadOnlyPicVersionMgr::GetClonedScreennail(unsigned int) { return nullptr; }
void ReadOnlyPicVersionMgr::RotateReadOnlyPicVersionMgr(xpRotateDirection) {}

} // namespace tavu_ostrel_utility
