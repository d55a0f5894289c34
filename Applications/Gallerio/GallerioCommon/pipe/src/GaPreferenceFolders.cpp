/*
 * Builds the folder paths for preferences and development settings, and can create the folders.
 * SetProgram stores the name and version in one process-wide record under a lock;
 * getPreferencePath copies them out under the same lock, so the two may run on different threads.
 * The remaining functions keep no state.
 */
#include "GaPreferenceFolders.h"

#include <mutex>
#include <string>

#include "XpFileOperation.h"
#include "XpPathUtil.h"

namespace
{

struct Program
{
    std::mutex lock;
    XpStringT<char> name;
    XpStringT<char> version;
};

Program& program()
{
    // Constructed on the first call, so code running during static initialisation finds it ready
    // too.
    static Program instance;
    return instance;
}

void makeFolder(const XpStringT<char>& path)
{
    // The outcome is not reported; callers return the path either way.
    if (!path.IsEmpty() && !XpFileOperation::IsDirAvailable(path))
        XpFileOperation::MakeDirRecursively(path);
}

} // namespace

void GaPreferenceFolders::SetProgram(const XpStringT<char>& name, const XpStringT<char>& settingsVersion)
{
    std::lock_guard<std::mutex> hold(program().lock);
    program().name = XpStringT<char>(name.GetBuffer());
    program().version = XpStringT<char>(settingsVersion.GetBuffer());
}

XpStringT<char> GaPreferenceFolders::getPreferencePath(bool create)
{
    XpStringT<char> name;
    XpStringT<char> version;
    {
        std::lock_guard<std::mutex> hold(program().lock);
        name = XpStringT<char>(program().name.GetBuffer());
        version = XpStringT<char>(program().version.GetBuffer());
    }
    const XpStringT<char> preferences = XpPathUtil::GetPath(XpPathUtil::PathPreferences, false);
    if (name.IsEmpty() || preferences.IsEmpty())
        return XpStringT<char>();
    // The browser's constants give "Mireal Gallerio KX/1.0" below the preferences folder.
    const XpStringT<char> path = XpPathUtil::Concatenate(XpPathUtil::Concatenate(preferences, name), version);
    if (create)
        makeFolder(path);
    return path;
}

XpStringT<char> GetMRCKXDevSettingPath()
{
    const XpStringT<char> home = XpPathUtil::GetPath(XpPathUtil::PathHome, false);
    const XpStringT<char> path = XpStringT<char>((std::string(home.GetBuffer()) + "/Mireal Converter KX/Settings").c_str());
    makeFolder(path);
    return path;
}

void* RpGetResourceHandle()
{
    return nullptr;
}

void GaCommonControls_ReadColors()
{
}
