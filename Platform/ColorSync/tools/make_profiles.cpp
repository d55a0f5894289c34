// Writes the suite's own RGB profiles into the folder given as the only argument:
//   Tavu_sRGB.icc           sRGB
//   Tavu_AdobeRGB_1998.icc  Adobe RGB (1998) primaries, D65 white, gamma 2.2
//   WideGamutRGB.icc        wide-gamut primaries, D50 white, gamma 2.2
//   Tavu_MRS_Internal.icc   wide-gamut primaries, D65 white, the engine's 563/256 power curve: the
//                           converter's input profile for its own developed colours
// They are version 2 profiles, so that the description is a plain ASCII "desc" tag that the
// suite's own profile reader and the image readers recognise by its text.

#include <lcms2.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{

struct ProfileSpec
{
    const char* fileName;
    const char* description;
    cmsCIExyY white;
    cmsCIExyYTRIPLE primaries;
    double gamma; // 0: the sRGB curve
};

const ProfileSpec kProfiles[] = {
    {"Tavu_sRGB.icc",
     "sRGB IEC61966-2.1",
     {0.3127, 0.3290, 1.0},
     {{0.6400, 0.3300, 1.0}, {0.3000, 0.6000, 1.0}, {0.1500, 0.0600, 1.0}},
     0.0},
    {"Tavu_AdobeRGB_1998.icc",
     "Adobe RGB 1998 (Tavu Corporation)",
     {0.3127, 0.3290, 1.0},
     {{0.6400, 0.3300, 1.0}, {0.2100, 0.7100, 1.0}, {0.1500, 0.0600, 1.0}},
     2.2},
    {"WideGamutRGB.icc",
     "Wide Gamut RGB",
     {0.3457, 0.3585, 1.0},
     {{0.7347, 0.2653, 1.0}, {0.1152, 0.8264, 1.0}, {0.1566, 0.0177, 1.0}},
     2.2},
    {"Tavu_MRS_Internal.icc",
     "Wide Gamut RGB D65 (Tavu internal)",
     {0.3127, 0.3290, 1.0},
     {{0.7347, 0.2653, 1.0}, {0.1152, 0.8264, 1.0}, {0.1566, 0.0177, 1.0}},
     563.0 / 256.0},
};

// A fixed creation date keeps the files the same from one build to the next.
void setFixedDate(std::vector<unsigned char>& bytes)
{
    const unsigned short date[6] = {2024, 1, 1, 0, 0, 0};
    for (int i = 0; i < 6; ++i)
    {
        bytes[24 + 2 * i] = static_cast<unsigned char>(date[i] >> 8);
        bytes[25 + 2 * i] = static_cast<unsigned char>(date[i] & 0xFF);
    }
}

bool setText(cmsHPROFILE profile, cmsTagSignature tag, const char* text)
{
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    bool ok = mlu != nullptr && cmsMLUsetASCII(mlu, "en", "US", text) && cmsWriteTag(profile, tag, mlu);
    cmsMLUfree(mlu);
    return ok;
}

bool makeProfile(const ProfileSpec& spec, std::vector<unsigned char>& bytes)
{
    cmsToneCurve* curve = nullptr;
    if (spec.gamma > 0)
    {
        curve = cmsBuildGamma(nullptr, spec.gamma);
    }
    else
    {
        // IEC 61966-2.1: Y = ((X + 0.055) / 1.055)^2.4 above 0.04045, X / 12.92 below.
        const double params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
        curve = cmsBuildParametricToneCurve(nullptr, 4, params);
    }
    if (curve == nullptr)
    {
        return false;
    }
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&spec.white, &spec.primaries, curves);
    cmsFreeToneCurve(curve);
    if (profile == nullptr)
    {
        return false;
    }
    cmsSetProfileVersion(profile, 2.1);
    cmsSetHeaderRenderingIntent(profile, INTENT_PERCEPTUAL);
    bool ok = setText(profile, cmsSigProfileDescriptionTag, spec.description) &&
              setText(profile, cmsSigCopyrightTag, "No copyright, use freely");
    cmsUInt32Number size = 0;
    ok = ok && cmsSaveProfileToMem(profile, nullptr, &size) && size >= 128;
    if (ok)
    {
        bytes.resize(size);
        ok = cmsSaveProfileToMem(profile, bytes.data(), &size);
    }
    cmsCloseProfile(profile);
    if (ok)
    {
        setFixedDate(bytes);
    }
    return ok;
}

// Through a temporary file in the same folder, so a reader never sees half a profile.
bool writeFile(const std::string& path, const std::vector<unsigned char>& bytes)
{
    const std::string temporary = path + ".tmp";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr)
    {
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    ok = std::fflush(file) == 0 && ok;
    ok = ::fsync(::fileno(file)) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    ok = ok && std::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok)
    {
        std::remove(temporary.c_str());
    }
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    for (const ProfileSpec& spec : kProfiles)
    {
        std::vector<unsigned char> bytes;
        const std::string path = folder + "/" + spec.fileName;
        if (!makeProfile(spec, bytes) || !writeFile(path, bytes))
        {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
            return 1;
        }
    }
    return 0;
}
