#ifndef DOCUMENTFRAMEWORK_HFDEVELOPMENTPARAMETERS_H
#define DOCUMENTFRAMEWORK_HFDEVELOPMENTPARAMETERS_H

#include "HfTypes.h"
#include "XpDevelopmentParameters.h"
#include "XpString.h"

// The framework's development-parameter set: the raw layer's set with copies that keep the carried
// dynamic-range values, a save as a settings file, and the write of the set into a raw file as a new
// picture version. It adds the noise-reduction option the development view shows: 0 off, 1 on with
// gain, edge and chroma at 0, 2 on with at least one of them changed.
class HfDevelopmentParameters : public XpDevelopmentParameters
{
public:
    HfDevelopmentParameters() = default;
    // Carried values included.
    HfDevelopmentParameters(const HfDevelopmentParameters& other);
    HfDevelopmentParameters& operator=(const HfDevelopmentParameters& other);
    ~HfDevelopmentParameters() override = default;

    // A copy owned by the caller, carried values included (the base's Clone resets them).
    HfDevelopmentParameters* Clone() const;

    // The base's, then the option: read from "CustomParameters"/"NrOption" when it holds 0, 1 or 2,
    // else derived from the loaded adjuster. A failed base load keeps the option unless the key was
    // read. Returns the base's result.
    long Load(XpIniDict& dict) override;
    // The base's, plus the option under "CustomParameters" in the converter; the base's result.
    long Store(XpIniDict& dict) override;
    // The base's, then the option derived from the adjuster just stored.
    void SetAdjuster(tavu_morvane::Adjuster const& adjuster, int treMode, int treShadow, int treHilite,
                     int treShadowDetail) override;
    // The base's, and the option when the source is one of these sets.
    void SetParametersOnly(XpDevelopmentParameters const& other) override;

    long GetNrOption() const;
    void SetNrOption(long option);

    // Short texts for the palettes, from the application's string tables; empty without an adjuster.
    // The white balance of mode 2 ends in " <temperature>K".
    XpStringT<char> ToStringAsWhiteBalance() const;
    XpStringT<char> ToStringAsPicturemood() const;
    XpStringT<char> ToStringAsTRE() const;
    XpStringT<char> ToStringAsHighlightColor() const;
    // Only "off" has a text.
    XpStringT<char> ToStringAsNR() const;

    // The set's "DevelopmentParameters" tree as a property-list file, replaced whole or not at all: 0,
    // 0x8000 (no dictionary, or the tree did not store), or the property-list store's code.
    long SaveDevSettings(const XpStringT<char>& path);

    // Writes the set into the raw file at rawPath: as one more picture version when the file has a
    // current-version index, else in place of the current version's settings. The new file is written
    // whole beside the raw file and renamed over it, so the name always holds the old file or the new
    // one; on failure the raw file is untouched and nothing is left beside it. 0, the raw-file
    // context's open code, 0x8100 (no picture versions), the version manager's code, or the save's
    // file code. The set must not change meanwhile, and no one else may write the file meanwhile.
    long AddDevSettingsAsNewVersion(const XpStringT<char>& rawPath) const;

protected:
    long m_nrOption = 0;

private:
    long addAsVersion(const XpStringT<char>& rawPath) const;
};

#endif
