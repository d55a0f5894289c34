/*
 * Keeps the program's settings in memory and moves them to and from the "Configuration"
 * dictionary. Loading reads all values into locals and assigns the fields only when no key was
 * missing; storing writes the same keys, and both finish with a tail whose keys depend on the
 * running program. Single options are atomic and the two paths share a lock, but the two lists
 * have no lock here, so callers must keep changes to them from overlapping with other use.
 * Switching an engine flag in the converter also has the current document developed again.
 */
#include "HfConfiguration.h"

#include "HfDocumentManager.h"
#include "HfProgramKind.h"
#include "HfSettingsTree.h"
#include "XpErrors.h"
#include "XpFileOperation.h"
#include "XpIccProfile.h"
#include "XpPathUtil.h"

#include <cstdio>
#include <new>

namespace
{

constexpr const char* kDictionary = "Configuration";

// The packed twins of the pixel code use SSE2, which every x86-64 processor has.
constexpr bool kProcessorHasVectorUnit =
#if defined(__x86_64__) || defined(__SSE2__)
    true;
#else
    false;
#endif

// Builds the key of one list entry: prefix "ParameterPool" and index 2 give "ParameterPool_2". The
// longest prefix used here has 21 characters, so even a 20-character number fits the buffer.
XpStringT<char> numbered(const char* prefix, long i)
{
    char key[64];
    std::snprintf(key, sizeof key, "%s_%ld", prefix, i);
    return XpStringT<char>(key);
}

// The value read from a boolean stored as an integer.
bool flag(long value)
{
    return value != 0;
}

// Unsigned, so a negative index is out of range too.
bool inRange(long index, std::size_t count)
{
    return static_cast<unsigned long>(index) < count;
}

} // namespace

HfConfiguration::HfConfiguration() : m_canUseSIMD(kProcessorHasVectorUnit)
{
    const auto [description, path] = icc_profile::get_OS_setting_monitor_profile();
    // The system's profile is taken over only when it has both a description and a path. A later
    // Load replaces this path with the stored one.
    if (!description.IsEmpty() && !path.IsEmpty())
    {
        m_monitorProfilePath = path;
    }
    // Vector code starts switched on wherever the build has it; the stored option takes over with
    // a successful Load.
    m_useSIMD.store(m_canUseSIMD);
}

// The returned string is built before the lock is released, so a change made at the same time
// can't show through half done.
XpStringT<char> HfConfiguration::GetMonitorProfilePath() const
{
    XpSingleLock lock(&m_pathLock);
    return m_monitorProfilePath;
}

void HfConfiguration::SetMonitorProfilePath(const XpStringT<char>& path)
{
    XpSingleLock lock(&m_pathLock);
    m_monitorProfilePath = path;
}

// The index must lie in 0..count - 1; this is not checked here.
void HfConfiguration::SetRegisteredApplication(long index, const HfExportParameters& entry)
{
    m_registeredApplications[index] = entry;
}

// Returns the index of the new entry, which holds only until an entry before it is removed.
long HfConfiguration::AddRegisteredApplication(const HfExportParameters& entry)
{
    m_registeredApplications.push_back(entry);
    return GetRegisteredApplicationCount() - 1;
}

// Later entries move down by one: after removing index 1 of four, the former index 2 is found at
// 1. An index out of range is ignored.
void HfConfiguration::RemoveRegisteredApplication(long index)
{
    if (inRange(index, m_registeredApplications.size()))
    {
        m_registeredApplications.erase(m_registeredApplications.begin() + index);
    }
}

long HfConfiguration::AddParameterPool(const HfDevelopmentParameters& pool)
{
    m_parameterPools.push_back(pool);
    return GetParameterPoolCount() - 1;
}

// Follows the same rule as RemoveRegisteredApplication: later pools move down, and a bad index
// changes nothing.
void HfConfiguration::RemoveParameterPool(long index)
{
    if (inRange(index, m_parameterPools.size()))
    {
        m_parameterPools.erase(m_parameterPools.begin() + index);
    }
}

// An unset path falls back to the pictures folder, looked up on each call and not remembered. The
// inner block ends the lock before that lookup.
XpStringT<char> HfConfiguration::GetExportDirPath() const
{
    {
        XpSingleLock lock(&m_pathLock);
        if (!m_exportDirPath.IsEmpty())
        {
            return m_exportDirPath;
        }
    }
    return XpPathUtil::GetPath(XpPathUtil::PathPictures, false);
}

// Only a real change in the converter asks for a new development; setting the value the flag
// already has, or running in the other program, just stores it.
void HfConfiguration::switchEngineFlag(std::atomic<bool>& field, bool use)
{
    if (HfGetProgramKind() == HfProgramKind::Converter && field.load() != use)
    {
        // The development runs when the posted notification is handled, by which time the flag is stored.
        if (HfDocumentManager* manager = HfGetDocumentManager())
        {
            manager->ReDevelopCurrentDocument();
        }
    }
    field.store(use);
}

void HfConfiguration::UseOldEngine(bool use)
{
    switchEngineFlag(m_useOldEngine, use);
}

void HfConfiguration::UseMemoryCache(bool use)
{
    switchEngineFlag(m_useMemoryCache, use);
}

void HfConfiguration::SetExportDirPath(const XpStringT<char>& path)
{
    XpSingleLock lock(&m_pathLock);
    m_exportDirPath = path;
}

// Reads into `tail` and leaves the fields alone, so Load can still fail without effect. A
// dictionary stored by the other kind of program lacks the keys wanted here and is therefore
// refused as a whole.
bool HfConfiguration::readProgramTail(XpIniDict* tree, ProgramTail& tail)
{
    if (HfGetProgramKind() == HfProgramKind::Converter)
    {
        return findIntElement(tree, "GlobalMabikiMode", tail.globalMabikiMode) &&
               findStringElement(tree, "ExportDirPath", tail.exportDirPath);
    }
    return findIntElement(tree, "UseCameraDevParam", tail.useCameraDevParam);
}

void HfConfiguration::applyProgramTail(const ProgramTail& tail)
{
    if (HfGetProgramKind() == HfProgramKind::Converter)
    {
        // Whatever number was stored, the mode becomes 0 or 1: a stored 5 is taken as 1.
        m_globalMabikiMode.store(flag(tail.globalMabikiMode) ? 1 : 0);
        SetExportDirPath(tail.exportDirPath);
        return;
    }
    m_useCameraDevParam.store(flag(tail.useCameraDevParam));
}

bool HfConfiguration::storeProgramTail(XpIniDict* tree) const
{
    if (HfGetProgramKind() == HfProgramKind::Converter)
    {
        // GetExportDirPath supplies its fallback here, so an unset path is stored as the pictures
        // folder found now, and the next Load makes that an explicit choice.
        return addIntElement(tree, "GlobalMabikiMode", GetGlobalMabikiMode()) &&
               addStringElement(tree, "ExportDirPath", GetExportDirPath());
    }
    return addIntElement(tree, "UseCameraDevParam", IsUseCameraDevParam());
}

// Running out of memory while reading is reported like a missing key. The fields are assigned only
// after all reading, so they still hold their old values in that case.
long HfConfiguration::Load(XpIniDict& dict)
{
    try
    {
        return load(dict);
    }
    catch (const std::bad_alloc&)
    {
        return xperrGeneric;
    }
}

long HfConfiguration::load(XpIniDict& dict)
{
    XpIniDict* tree = hf_settings::FindDict(dict, kDictionary);
    if (tree == nullptr)
    {
        return xperrGeneric;
    }

    // Everything is read into locals first: a missing key must leave every field as it was.
    long count = 0;
    if (!findIntElement(tree, "RegisteredApplicationCount", count))
    {
        return xperrGeneric;
    }
    std::vector<HfExportParameters> applications;
    // A missing entry fails the whole load, but an entry that is there and can't be loaded is only
    // left out: of three entries with the second unreadable, two remain and the third gets index
    // 1. A count of zero or less gives an empty list.
    for (long i = 0; i < count; ++i)
    {
        XpIniDict* entry = hf_settings::FindDict(*tree, numbered("RegisteredApplication", i));
        if (entry == nullptr)
        {
            return xperrGeneric;
        }
        HfExportParameters application;
        if (application.Load(*entry) == 0)
        {
            applications.push_back(application);
        }
    }

    if (!findIntElement(tree, "ParameterPoolCount", count))
    {
        return xperrGeneric;
    }
    std::vector<HfDevelopmentParameters> pools;
    // Pools follow the rule of the applications above: missing is fatal, unreadable is skipped.
    for (long i = 0; i < count; ++i)
    {
        XpIniDict* entry = hf_settings::FindDict(*tree, numbered("ParameterPool", i));
        if (entry == nullptr)
        {
            return xperrGeneric;
        }
        HfDevelopmentParameters pool;
        if (pool.Load(*entry) == 0)
        {
            pools.push_back(pool);
        }
    }

    long space = 0;
    long useMonitorProfile = 0;
    XpStringT<char> path;
    long transparent = 0;
    long activeAlpha = 0;
    long inactiveAlpha = 0;
    long useSIMD = 0;
    long oldEngine = 0;
    long preDevelopment = 0;
    long memoryCache = 0;
    ProgramTail tail;
    // Every key is required, and the first one missing ends the load. This is the last check, so
    // nothing after it returns an error.
    if (!findIntElement(tree, "WorkingColorSpace", space) ||
        !findIntElement(tree, "UseMonitorProfile", useMonitorProfile) ||
        !findStringElement(tree, "MonitorProfilePath", path) ||
        !findIntElement(tree, "UseTransparentPalette", transparent) ||
        !findIntElement(tree, "ActivePaletteAlpha", activeAlpha) ||
        !findIntElement(tree, "InactivePaletteAlpha", inactiveAlpha) || !findIntElement(tree, "UseSIMD", useSIMD) ||
        !findIntElement(tree, "UseOldEngine", oldEngine) ||
        !findIntElement(tree, "UsePreDevelopment", preDevelopment) ||
        !findIntElement(tree, "UseMemoryCache", memoryCache) || !readProgramTail(tree, tail))
    {
        return xperrGeneric;
    }

    // The old lists move into the locals and are freed when the function returns.
    m_registeredApplications.swap(applications);
    m_parameterPools.swap(pools);
    m_workingColorSpace.store(static_cast<hfColorSpace>(space));
    // A profile that has gone away switches the option off; its path is kept all the same.
    m_useMonitorProfile.store(flag(useMonitorProfile) && XpFileOperation::IsFileAvailable(path));
    SetMonitorProfilePath(path);
    m_useTransparentPalette.store(flag(transparent));
    m_activePaletteAlpha.store(activeAlpha);
    m_inactivePaletteAlpha.store(inactiveAlpha);
    m_useSIMD.store(flag(useSIMD));
    // Stored directly and not through UseOldEngine, so loading settings doesn't start a new
    // development; the same goes for the memory cache flag below.
    m_useOldEngine.store(flag(oldEngine));
    m_usePreDevelopment.store(flag(preDevelopment));
    m_useMemoryCache.store(flag(memoryCache));
    applyProgramTail(tail);
    return 0;
}

// Stops at the first failure and may leave the dictionary partly filled, so the caller must not
// save it unless the result is 0.
long HfConfiguration::Store(XpIniDict& dict)
{
    XpIniDict* tree = hf_settings::AddDict(dict, kDictionary);
    if (tree == nullptr || !addIntElement(tree, "RegisteredApplicationCount", GetRegisteredApplicationCount()))
    {
        return xperrGeneric;
    }
    // Entries are numbered from 0 without gaps, which load depends on: it asks for each number
    // below the stored count.
    for (long i = 0; i < GetRegisteredApplicationCount(); ++i)
    {
        XpIniDict* entry = hf_settings::AddDict(*tree, numbered("RegisteredApplication", i));
        if (entry == nullptr || m_registeredApplications[i].Store(*entry) != 0)
        {
            return xperrGeneric;
        }
    }
    if (!addIntElement(tree, "ParameterPoolCount", GetParameterPoolCount()))
    {
        return xperrGeneric;
    }
    for (long i = 0; i < GetParameterPoolCount(); ++i)
    {
        XpIniDict* entry = hf_settings::AddDict(*tree, numbered("ParameterPool", i));
        if (entry == nullptr || m_parameterPools[i].Store(*entry) != 0)
        {
            return xperrGeneric;
        }
    }
    // Boolean options go out as 0 or 1 and come back through flag(). The key names must match
    // those in load exactly, since one that isn't found there makes the whole load fail.
    const bool stored =
        addIntElement(tree, "WorkingColorSpace", GetDefaultWorkingColorSpace()) &&
        addIntElement(tree, "UseMonitorProfile", IsUsedMonitorProfile()) &&
        addStringElement(tree, "MonitorProfilePath", GetMonitorProfilePath()) &&
        addIntElement(tree, "UseTransparentPalette", IsUsedTransparentPalette()) &&
        addIntElement(tree, "ActivePaletteAlpha", GetActivePaletteAlpha()) &&
        addIntElement(tree, "InactivePaletteAlpha", GetInactivePaletteAlpha()) &&
        addIntElement(tree, "UseSIMD", IsUsedSIMD()) && addIntElement(tree, "UseOldEngine", IsUsedOldEngine()) &&
        addIntElement(tree, "UsePreDevelopment", IsUsePreDevelopmentDisplay()) &&
        addIntElement(tree, "UseMemoryCache", IsUseMemoryCache()) && storeProgramTail(tree);
    return stored ? 0 : long{xperrGeneric};
}

// Without a configuration the answer is ParamSetting2, the same as with the option switched off.
tavu_morvane::param_setting HfAsShotParamSetting(const HfConfiguration* configuration)
{
    return configuration != nullptr && configuration->IsUseCameraDevParam() ? tavu_morvane::ParamSetting1
                                                                            : tavu_morvane::ParamSetting2;
}
