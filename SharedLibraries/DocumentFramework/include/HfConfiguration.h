#ifndef DOCUMENTFRAMEWORK_HFCONFIGURATION_H
#define DOCUMENTFRAMEWORK_HFCONFIGURATION_H

#include "HfDevelopmentParameters.h"
#include "HfExportParameters.h"
#include "HfTypes.h"
#include "RawFileTypes.h"
#include "XpSerialize.h"
#include "XpString.h"
#include "XpSyncObject.h"

#include <atomic>
#include <vector>

// The framework's settings: default working colour space, monitor profile, palette transparency, the
// engine switches, the registered export applications and the pool of saved development-parameter sets.
// Its settings tree is the dictionary "Configuration".
//
// The scalar fields and the monitor-profile path may be read by reader, conversion and batch threads
// while the main thread changes them; the two lists belong to the main thread.
class HfConfiguration : public XpSerialize
{
public:
    HfConfiguration();
    HfConfiguration(const HfConfiguration&) = delete;
    HfConfiguration& operator=(const HfConfiguration&) = delete;
    ~HfConfiguration() override = default;

    hfColorSpace GetDefaultWorkingColorSpace() const { return m_workingColorSpace.load(); }
    void SetDefaultWorkingColorSpace(hfColorSpace space) { m_workingColorSpace.store(space); }
    bool IsUsedMonitorProfile() const { return m_useMonitorProfile.load(); }
    void UseMonitorProfile(bool use) { m_useMonitorProfile.store(use); }
    XpStringT<char> GetMonitorProfilePath() const;
    void SetMonitorProfilePath(const XpStringT<char>& path);
    bool IsUsedTransparentPalette() const { return m_useTransparentPalette.load(); }
    void UseTransparentPalette(bool use) { m_useTransparentPalette.store(use); }
    long GetActivePaletteAlpha() const { return m_activePaletteAlpha.load(); }
    void SetActivePaletteAlpha(long percent) { m_activePaletteAlpha.store(percent); }
    long GetInactivePaletteAlpha() const { return m_inactivePaletteAlpha.load(); }
    void SetInactivePaletteAlpha(long percent) { m_inactivePaletteAlpha.store(percent); }
    bool IsUsedSIMD() const { return m_useSIMD.load(); }
    // Accepted also when the processor has no vector unit.
    void UseSIMD(bool use) { m_useSIMD.store(use); }
    bool CanUseSIMD() const { return m_canUseSIMD; }
    bool IsUsedOldEngine() const { return m_useOldEngine.load(); }
    // In the converter a change develops the current raw document again (on the main thread).
    void UseOldEngine(bool use);
    bool IsUsePreDevelopmentDisplay() const { return m_usePreDevelopment.load(); }
    void UsePreDevelopmentDisplay(bool use) { m_usePreDevelopment.store(use); }
    bool IsUseMemoryCache() const { return m_useMemoryCache.load(); }
    // As UseOldEngine.
    void UseMemoryCache(bool use);
    bool IsUseCameraDevParam() const { return m_useCameraDevParam.load(); }
    void UseCameraDevParam(bool use) { m_useCameraDevParam.store(use); }
    // The converter's own settings. The thinning mode raw files open with at start: 1 half size, 0 full
    // size; stored as given, loaded as 0 or 1.
    long GetGlobalMabikiMode() const { return m_globalMabikiMode.load(); }
    void SetGlobalMabikiMode(long mode) { m_globalMabikiMode.store(mode); }
    // The folder files handed to registered applications go to; the user's Pictures folder while none
    // is set.
    XpStringT<char> GetExportDirPath() const;
    // An empty path brings the Pictures folder back.
    void SetExportDirPath(const XpStringT<char>& path);

    long GetRegisteredApplicationCount() const { return static_cast<long>(m_registeredApplications.size()); }
    // index below the count.
    HfExportParameters& GetRegisteredApplication(long index) { return m_registeredApplications[index]; }
    void SetRegisteredApplication(long index, const HfExportParameters& entry);
    // The new entry's index.
    long AddRegisteredApplication(const HfExportParameters& entry);
    // Nothing for an index that, taken as unsigned, is not below the count.
    void RemoveRegisteredApplication(long index);
    void RemoveAllRegisteredApplications() { m_registeredApplications.clear(); }

    long GetParameterPoolCount() const { return static_cast<long>(m_parameterPools.size()); }
    // index below the count.
    const HfDevelopmentParameters& GetParameterPool(long index) const { return m_parameterPools[index]; }
    long AddParameterPool(const HfDevelopmentParameters& pool);
    void RemoveParameterPool(long index);

    // All or nothing: without the dictionary, or with any key missing (a numbered entry dictionary
    // included), 0x8000 and every field as it was. An entry whose dictionary is there but does not load
    // is left out. The use-monitor-profile flag loads on only when the profile file is still there.
    long Load(XpIniDict& dict) override;
    // 0x8000 at the first element that cannot be added or stored; what was added stays.
    long Store(XpIniDict& dict) override;

private:
    long load(XpIniDict& dict);

    // The keys after "UseMemoryCache" depend on the program kind: "UseCameraDevParam" in the browser,
    // "GlobalMabikiMode" and "ExportDirPath" in the converter.
    struct ProgramTail
    {
        long useCameraDevParam = 0;
        long globalMabikiMode = 0;
        XpStringT<char> exportDirPath;
    };
    // Develops the current raw document again when the flag changes.
    static void switchEngineFlag(std::atomic<bool>& field, bool use);
    static bool readProgramTail(XpIniDict* tree, ProgramTail& tail);
    void applyProgramTail(const ProgramTail& tail);
    bool storeProgramTail(XpIniDict* tree) const;

    std::vector<HfExportParameters> m_registeredApplications;
    std::vector<HfDevelopmentParameters> m_parameterPools;
    std::atomic<hfColorSpace> m_workingColorSpace{hfColorSpaceNone};
    std::atomic<bool> m_useMonitorProfile{false};
    mutable XpCriticalSection m_pathLock;
    XpStringT<char> m_monitorProfilePath;
    std::atomic<bool> m_useTransparentPalette{false};
    std::atomic<long> m_activePaletteAlpha{100};
    std::atomic<long> m_inactivePaletteAlpha{70};
    std::atomic<bool> m_useSIMD{false};
    bool m_canUseSIMD = false;
    std::atomic<bool> m_useOldEngine{false};
    std::atomic<bool> m_usePreDevelopment{true};
    std::atomic<bool> m_useMemoryCache{true};
    std::atomic<bool> m_useCameraDevParam{false};
    std::atomic<long> m_globalMabikiMode{1};
    XpStringT<char> m_exportDirPath; // under m_pathLock
};

// The current operation mode, set by the document controller; observers of its change read it on
// the notification threads.
class HfOperationSettings
{
public:
    HfOperationSettings() = default;
    virtual ~HfOperationSettings() = default;
    HfOperationSettings(const HfOperationSettings&) = delete;
    HfOperationSettings& operator=(const HfOperationSettings&) = delete;

    hfOperationMode GetOperationMode() const { return m_operationMode.load(); }
    void SetOperationMode(hfOperationMode mode) { m_operationMode.store(mode); }

private:
    std::atomic<hfOperationMode> m_operationMode{hfOperationModeNone};
};

// How raw files read their settings as shot: with the camera's own development switches only when the
// configuration (none: never) asks for them. The document reader and the batch read alike.
tavu_morvane::param_setting HfAsShotParamSetting(const HfConfiguration* configuration);

#endif
