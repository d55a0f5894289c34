// The export parameters and the configuration: defaults, their settings trees stored and loaded back
// (directly and through property-list files), the all-or-nothing loads with their refused values and
// missing keys, the entries a load drops, and fields read by other threads while the main thread loads.

#include "HfConfiguration.h"
#include "HfExportParameters.h"
#include "HfProgramKind.h"
#include "XpFileErrors.h"
#include "XpIccProfile.h"
#include "XpIniDict.h"
#include "XpTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Lets a unique_ptr hand the dictionary back to XpIniDictFree, the counterpart of the
// XpIniDictAlloc in NewDict, so it is released even when a failed ASSERT returns from the test
// early.
struct DictFree
{
    void operator()(XpIniDict* dict) const { XpIniDictFree(dict); }
};
using Dict = std::unique_ptr<XpIniDict, DictFree>;

Dict NewDict()
{
    return Dict(XpIniDictAlloc());
}

XpStringT<char> Xp(const std::string& s)
{
    return XpStringT<char>(s.c_str());
}

// Building a std::string from a null pointer is undefined, so a null buffer becomes an empty
// string. An unset name and an empty one therefore compare equal in the helpers below.
std::string Std(const XpStringT<char>& s)
{
    return s.GetBuffer() != nullptr ? std::string(s.GetBuffer()) : std::string();
}

// Uses EXPECT, not ASSERT, so one run reports each field that differs. Strings go through Std to
// be compared by content.
void ExpectSameExport(const HfExportParameters& a, const HfExportParameters& b)
{
    EXPECT_EQ(Std(a.GetName()), Std(b.GetName()));
    EXPECT_EQ(Std(a.GetPath()), Std(b.GetPath()));
    EXPECT_EQ(a.GetType(), b.GetType());
    EXPECT_EQ(a.GetColorSpace(), b.GetColorSpace());
    EXPECT_EQ(a.GetBitCount(), b.GetBitCount());
    EXPECT_EQ(a.GetQuality(), b.GetQuality());
    EXPECT_EQ(a.GetStoreImageArea(), b.GetStoreImageArea());
}

// The path is derived from the name, so "Retouch" gets "/opt/Retouch". Quality and image area are
// fixed at values other than the defaults (high and valid), which lets a comparison with a fresh
// object notice when they are not carried over.
HfExportParameters Export(const char* name, hfDocumentType type, hfColorSpace space, long bits)
{
    HfExportParameters p;
    p.SetName(name);
    p.SetPath((std::string("/opt/") + name).c_str());
    p.SetType(type);
    p.SetColorSpace(space);
    p.SetBitCount(bits);
    p.SetQuality(hfQualityMaximum);
    p.SetStoreImageArea(hfStoreImageAreaWhole);
    return p;
}

// One integer of a stored tree replaced.
void SetInt(XpIniDict& dict, const std::string& path, long value)
{
    // The old element has to go first, because an add does not overwrite an existing one.
    ASSERT_EQ(dict.RemoveElement(Xp(path)), 0) << path;
    // The node takes an unsigned 64-bit value, so -1 goes in as the largest one. The read-back
    // below proves that it comes out as -1 again, so the cases with negative values really test
    // negatives.
    ASSERT_EQ(dict.AddElement(Xp(path), XpIniNodeInt, static_cast<unsigned long long>(value)), 0) << path;
    long back = 0;
    ASSERT_TRUE(XpSerialize::findIntElement(&dict, Xp(path), back));
    ASSERT_EQ(back, value);
}

} // namespace

TEST(ExportParameters, DefaultsAndRoundTrips)
{
    const HfExportParameters fresh;
    EXPECT_EQ(fresh.GetType(), hfDocumentTypeTIFF);
    EXPECT_EQ(fresh.GetColorSpace(), hfColorSpaceSRGB);
    EXPECT_EQ(fresh.GetBitCount(), 8);
    EXPECT_EQ(fresh.GetQuality(), hfQualityHigh);
    EXPECT_EQ(fresh.GetStoreImageArea(), hfStoreImageAreaValid);
    EXPECT_TRUE(fresh.GetName().IsEmpty());
    EXPECT_TRUE(fresh.GetPath().IsEmpty());

    // A bit count is not checked: 12 loads as 12.
    xptest::TempFolder folder("hfexport");
    const std::string file = folder.Path("export.plist");
    for (const HfExportParameters& stored :
         {HfExportParameters(), Export("Retouch", hfDocumentTypeJPEG, hfColorSpaceWideGamutRGBD50, 12)})
    {
        SCOPED_TRACE(Std(stored.GetName()));
        // Elements of the braced list are const, so storing works on a copy and the element stays
        // the reference for the comparisons.
        HfExportParameters copy = stored;
        Dict dict = NewDict();
        ASSERT_EQ(copy.Store(*dict), 0);
        // Starts from values unlike the stored ones, so a field that the load skips shows up.
        // Against the default element all seven fields differ; against "Retouch" the quality and
        // image area are the same, which is why both elements are needed.
        HfExportParameters loaded = Export("other", hfDocumentTypeRaw, hfColorSpaceAdobeRGB, 16);
        ASSERT_EQ(loaded.Load(*dict), 0);
        ExpectSameExport(loaded, stored);

        // Through a file that exists already: replaced whole.
        ASSERT_TRUE(xptest::WriteFile(file, "not a property list"));
        ASSERT_EQ(copy.StoreToFile(Xp(file)), 0);
        HfExportParameters fromFile;
        // 99 is neither of the stored bit counts, 8 and 12, so a match can only come from the
        // file.
        fromFile.SetBitCount(99);
        ASSERT_EQ(fromFile.LoadFromFile(Xp(file)), 0);
        ExpectSameExport(fromFile, stored);
    }
    // Both rounds wrote to the same name, and nothing else, such as a temporary file, may stay in
    // the folder.
    EXPECT_EQ(folder.Names(), std::set<std::string>{"export.plist"});

    // Storing twice into one dictionary fails: an add never overwrites.
    HfExportParameters twice;
    Dict dict = NewDict();
    ASSERT_EQ(twice.Store(*dict), 0);
    EXPECT_EQ(twice.Store(*dict), 0x8000);
}

// Each stored value out of range, each key missing, and the dictionary missing: 0x8000 and nothing changes.
TEST(ExportParameters, RefusedTreesChangeNothing)
{
    struct Case
    {
        const char* key;
        long value; // the stored integer; ignored when remove is set
        // When set, the key is taken out of the tree instead of being given a new value.
        bool remove;
    };
    const std::vector<Case> cases = {
        // Wide gamut D65 is accepted by the setter but never loads.
        {"ColorSpace", hfColorSpaceWideGamutRGBD65, false},
        {"ColorSpace", hfColorSpaceNone, false},
        {"ColorSpace", -1, false},
        {"Type", 4, false},
        {"Type", -1, false},
        {"Quality", 4, false},
        {"Quality", -1, false},
        {"StoreImageArea", 5, false},
        {"StoreImageArea", -1, false},
        {"Name", 0, true},
        {"Path", 0, true},
        {"Type", 0, true},
        {"ColorSpace", 0, true},
        {"BitCount", 0, true},
        {"Quality", 0, true},
        {"StoreImageArea", 0, true},
    };
    // Differs from the stored source in name, path, type, colour space and bit count, so a load
    // that assigned some fields before refusing would be caught.
    const HfExportParameters before = Export("kept", hfDocumentTypeJPEG, hfColorSpaceAdobeRGB, 16);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.key) + (c.remove ? " missing" : " = " + std::to_string(c.value)));
        // A new tree for each case keeps the damage to a single key, so a refusal can only be due
        // to that key.
        HfExportParameters source = Export("stored", hfDocumentTypeTIFF, hfColorSpaceSRGB, 8);
        Dict dict = NewDict();
        ASSERT_EQ(source.Store(*dict), 0);
        // The slash steps into the nested dictionary: "ExportParameters/Type" is the key Type
        // inside ExportParameters.
        const std::string path = std::string("ExportParameters/") + c.key;
        if (c.remove)
        {
            ASSERT_EQ(dict->RemoveElement(Xp(path)), 0);
        }
        else
        {
            SetInt(*dict, path, c.value);
        }
        HfExportParameters target = before;
        EXPECT_EQ(target.Load(*dict), 0x8000);
        ExpectSameExport(target, before);
    }

    // The setter takes colour space 4 as given.
    HfExportParameters d65;
    d65.SetColorSpace(hfColorSpaceWideGamutRGBD65);
    EXPECT_EQ(d65.GetColorSpace(), hfColorSpaceWideGamutRGBD65);

    Dict empty = NewDict();
    HfExportParameters target = before;
    EXPECT_EQ(target.Load(*empty), 0x8000);
    ExpectSameExport(target, before);
}

TEST(ExportParameters, FileErrorsComeFromThePropertyListStore)
{
    xptest::TempFolder folder("hfexport");
    HfExportParameters p = Export("kept", hfDocumentTypeJPEG, hfColorSpaceAdobeRGB, 16);
    // A file that cannot be read gives the property-list store's own error code, while a readable
    // file with an unusable tree gives 0x8000, as further down.
    EXPECT_EQ(p.LoadFromFile(Xp(folder.Path("missing.plist"))), xperrFileNotFound);
    ExpectSameExport(p, Export("kept", hfDocumentTypeJPEG, hfColorSpaceAdobeRGB, 16));
    // The parent folder does not exist. Just a failure is required here, not a particular code.
    EXPECT_NE(p.StoreToFile(Xp(folder.Path("no/such/folder.plist"))), 0);
    // A property list without the dictionary loads nothing.
    ASSERT_TRUE(xptest::WriteFile(folder.Path("other.plist"),
                                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                  "<key>Other</key><integer>1</integer></dict></plist>\n"));
    EXPECT_EQ(p.LoadFromFile(Xp(folder.Path("other.plist"))), 0x8000);
    // Neither the failed load nor the failed store leaves a file behind; the one listed was
    // written by the test itself.
    EXPECT_EQ(folder.Names(), std::set<std::string>{"other.plist"});
}

namespace
{

// Every scalar field set away from its default, two registered applications and two pools.
void Fill(HfConfiguration& c, const std::string& profile)
{
    // Wide gamut D65 loads back as the working space of a configuration, although the export
    // parameters refuse it on loading.
    c.SetDefaultWorkingColorSpace(hfColorSpaceWideGamutRGBD65);
    c.SetMonitorProfilePath(Xp(profile));
    c.UseMonitorProfile(true);
    c.UseTransparentPalette(true);
    c.SetActivePaletteAlpha(55);
    c.SetInactivePaletteAlpha(33);
    c.UseSIMD(false);
    c.UseOldEngine(true);
    c.UsePreDevelopmentDisplay(false);
    c.UseMemoryCache(false);
    c.UseCameraDevParam(true);
    c.AddRegisteredApplication(Export("Retouch", hfDocumentTypeTIFF, hfColorSpaceAdobeRGB, 16));
    c.AddRegisteredApplication(Export("Mail", hfDocumentTypeJPEG, hfColorSpaceSRGB, 8));
    // The pools get different numbers, exposures 100 and 101 and first shading values 40 and 41,
    // so two pools swapped or loaded twice would not compare equal. The three shading values
    // differ among themselves for the same reason.
    for (int i = 0; i < 2; ++i)
    {
        HfDevelopmentParameters pool;
        pool.SetName(("pool " + std::to_string(i)).c_str());
        pool.GetCurrentAdjuster()->userExposure = 100 + i;
        pool.SetShadingParam(40 + i, 30, 20);
        c.AddParameterPool(pool);
    }
}

// The list lengths are checked with ASSERT before the loops, so an index valid for one
// configuration is valid for the other. Such a failure ends this helper but not the test that
// called it.
void ExpectSameConfiguration(const HfConfiguration& a, HfConfiguration& b)
{
    EXPECT_EQ(a.GetDefaultWorkingColorSpace(), b.GetDefaultWorkingColorSpace());
    EXPECT_EQ(a.IsUsedMonitorProfile(), b.IsUsedMonitorProfile());
    EXPECT_EQ(Std(a.GetMonitorProfilePath()), Std(b.GetMonitorProfilePath()));
    EXPECT_EQ(a.IsUsedTransparentPalette(), b.IsUsedTransparentPalette());
    EXPECT_EQ(a.GetActivePaletteAlpha(), b.GetActivePaletteAlpha());
    EXPECT_EQ(a.GetInactivePaletteAlpha(), b.GetInactivePaletteAlpha());
    EXPECT_EQ(a.IsUsedSIMD(), b.IsUsedSIMD());
    EXPECT_EQ(a.IsUsedOldEngine(), b.IsUsedOldEngine());
    EXPECT_EQ(a.IsUsePreDevelopmentDisplay(), b.IsUsePreDevelopmentDisplay());
    EXPECT_EQ(a.IsUseMemoryCache(), b.IsUseMemoryCache());
    EXPECT_EQ(a.IsUseCameraDevParam(), b.IsUseCameraDevParam());
    // The cast drops const for the two registered-application calls; the other getters run on the
    // const reference.
    auto& ma = const_cast<HfConfiguration&>(a);
    ASSERT_EQ(ma.GetRegisteredApplicationCount(), b.GetRegisteredApplicationCount());
    for (long i = 0; i < b.GetRegisteredApplicationCount(); ++i)
        ExpectSameExport(ma.GetRegisteredApplication(i), b.GetRegisteredApplication(i));
    ASSERT_EQ(a.GetParameterPoolCount(), b.GetParameterPoolCount());
    for (long i = 0; i < b.GetParameterPoolCount(); ++i)
    {
        HfDevelopmentParameters pa = a.GetParameterPool(i);
        HfDevelopmentParameters pb = b.GetParameterPool(i);
        EXPECT_EQ(Std(pa.GetName()), Std(pb.GetName()));
        // Compares the adjusters' contents. The pointers themselves belong to two separate pool
        // objects and say nothing about equality.
        EXPECT_TRUE(*pa.GetCurrentAdjuster() == *pb.GetCurrentAdjuster());
        long r1, s1, p1, r2, s2, p2;
        pa.GetShadingParam(r1, s1, p1);
        pb.GetShadingParam(r2, s2, p2);
        EXPECT_EQ(r1, r2);
        EXPECT_EQ(s1, s2);
        EXPECT_EQ(p1, p2);
    }
}

} // namespace

TEST(Configuration, Defaults)
{
    HfConfiguration c;
    EXPECT_EQ(c.GetDefaultWorkingColorSpace(), hfColorSpaceNone);
    EXPECT_FALSE(c.IsUsedMonitorProfile());
    EXPECT_FALSE(c.IsUsedTransparentPalette());
    EXPECT_EQ(c.GetActivePaletteAlpha(), 100);
    EXPECT_EQ(c.GetInactivePaletteAlpha(), 70);
#if defined(__x86_64__)
    // Vector instructions are part of the base x86-64 instruction set, so there the answer must be
    // yes. On other processors the test only requires that the default switch follows the
    // capability.
    EXPECT_TRUE(c.CanUseSIMD());
#endif
    EXPECT_EQ(c.IsUsedSIMD(), c.CanUseSIMD());
    EXPECT_FALSE(c.IsUsedOldEngine());
    EXPECT_TRUE(c.IsUsePreDevelopmentDisplay());
    EXPECT_TRUE(c.IsUseMemoryCache());
    EXPECT_FALSE(c.IsUseCameraDevParam());
    EXPECT_EQ(c.GetRegisteredApplicationCount(), 0);
    EXPECT_EQ(c.GetParameterPoolCount(), 0);
    const auto [description, path] = icc_profile::get_OS_setting_monitor_profile();
    // The system's monitor profile becomes the default path only when it has both a description
    // and a path. With a path but no description, the configuration starts with an empty path.
    const bool both = !description.IsEmpty() && !path.IsEmpty();
    EXPECT_EQ(Std(c.GetMonitorProfilePath()), both ? Std(path) : std::string());

    // The switch is the user's even without a vector unit.
    c.UseSIMD(true);
    EXPECT_TRUE(c.IsUsedSIMD());
}

TEST(Configuration, ListsAddAndRemoveInRange)
{
    HfConfiguration c;
    // Adding returns the index of the new entry, so the first two calls give 0 and 1.
    EXPECT_EQ(c.AddRegisteredApplication(Export("a", hfDocumentTypeJPEG, hfColorSpaceSRGB, 8)), 0);
    EXPECT_EQ(c.AddRegisteredApplication(Export("b", hfDocumentTypeJPEG, hfColorSpaceSRGB, 8)), 1);
    // Replaces the entry in place: the count stays at 2 and "b" keeps index 1.
    c.SetRegisteredApplication(0, Export("c", hfDocumentTypeTIFF, hfColorSpaceSRGB, 16));
    EXPECT_EQ(Std(c.GetRegisteredApplication(0).GetName()), "c");
    HfDevelopmentParameters pool;
    EXPECT_EQ(c.AddParameterPool(pool), 0);
    EXPECT_EQ(c.AddParameterPool(pool), 1);
    // Both lists hold two entries, so 2 is the first index past the end. Removing at a negative or
    // too large index must be ignored, not refused with a crash or applied to the nearest entry.
    for (long index : {-1L, 2L, 1000L})
    {
        c.RemoveRegisteredApplication(index);
        c.RemoveParameterPool(index);
    }
    EXPECT_EQ(c.GetRegisteredApplicationCount(), 2);
    EXPECT_EQ(c.GetParameterPoolCount(), 2);
    // Removing "c" at index 0 moves "b" down from 1 to 0, so indices held from before a removal no
    // longer fit.
    c.RemoveRegisteredApplication(0);
    c.RemoveParameterPool(1);
    EXPECT_EQ(Std(c.GetRegisteredApplication(0).GetName()), "b");
    EXPECT_EQ(c.GetParameterPoolCount(), 1);
    c.RemoveAllRegisteredApplications();
    EXPECT_EQ(c.GetRegisteredApplicationCount(), 0);
}

// Every field and both lists come back, through a tree and through a property-list file; a monitor
// profile that has gone away loads with its option off and its path kept.
TEST(Configuration, StoreLoadRoundTrip)
{
    xptest::TempFolder folder("hfconfig");
    const std::string profile = folder.Path("display.icc");
    // The content is no real ICC profile. Loading keeps the option on as long as the file is
    // there, without needing valid profile data.
    ASSERT_TRUE(xptest::WriteFile(profile, "a profile"));
    HfConfiguration stored;
    Fill(stored, profile);

    Dict dict = NewDict();
    ASSERT_EQ(stored.Store(*dict), 0);
    HfConfiguration loaded;
    ASSERT_EQ(loaded.Load(*dict), 0);
    ExpectSameConfiguration(stored, loaded);

    const std::string file = folder.Path("config.xml");
    ASSERT_EQ(dict->SaveToFile(file.c_str()), 0);
    Dict fromFile = NewDict();
    ASSERT_EQ(fromFile->LoadFromFile(file.c_str()), 0);
    HfConfiguration reread;
    ASSERT_EQ(reread.Load(*fromFile), 0);
    ExpectSameConfiguration(stored, reread);

    // The tree still names the profile and has its option on; only the file behind it is gone.
    ASSERT_EQ(::unlink(profile.c_str()), 0);
    HfConfiguration gone;
    // The option is off by default, so it is switched on first. Finding it off afterwards then
    // proves that the load cleared it.
    gone.UseMonitorProfile(true);
    ASSERT_EQ(gone.Load(*dict), 0);
    EXPECT_FALSE(gone.IsUsedMonitorProfile());
    EXPECT_EQ(Std(gone.GetMonitorProfilePath()), profile);
}

// A missing key anywhere, the counts and the numbered entry dictionaries included, fails the whole load
// and leaves every field and both lists as they were.
TEST(Configuration, AnyMissingKeyLoadsNothing)
{
    xptest::TempFolder folder("hfconfig");
    const std::string profile = folder.Path("display.icc");
    ASSERT_TRUE(xptest::WriteFile(profile, "a profile"));
    // Apart from the path and the lists, the source keeps its defaults, while the target is filled
    // with other values. A field taken over before the missing key was noticed would therefore
    // show in the comparison.
    HfConfiguration source;
    source.SetMonitorProfilePath("/elsewhere.icc");
    source.AddRegisteredApplication(Export("one", hfDocumentTypeJPEG, hfColorSpaceSRGB, 8));
    source.AddRegisteredApplication(Export("two", hfDocumentTypeJPEG, hfColorSpaceSRGB, 8));
    source.AddParameterPool(HfDevelopmentParameters());

    // Entry numbers start at 0, so with two applications and one pool the last entries are
    // RegisteredApplication_1 and ParameterPool_0. UseCameraDevParam is on the list because the
    // tests run as the browser program unless they set another kind.
    const char* keys[] = {"RegisteredApplicationCount",
                          "RegisteredApplication_1",
                          "ParameterPoolCount",
                          "ParameterPool_0",
                          "WorkingColorSpace",
                          "UseMonitorProfile",
                          "MonitorProfilePath",
                          "UseTransparentPalette",
                          "ActivePaletteAlpha",
                          "InactivePaletteAlpha",
                          "UseSIMD",
                          "UseOldEngine",
                          "UsePreDevelopment",
                          "UseMemoryCache",
                          "UseCameraDevParam"};
    for (const char* key : keys)
    {
        SCOPED_TRACE(key);
        Dict dict = NewDict();
        ASSERT_EQ(source.Store(*dict), 0);
        ASSERT_EQ(dict->RemoveElement(Xp(std::string("Configuration/") + key)), 0);
        HfConfiguration target;
        Fill(target, profile);
        // Filled by the same steps as the target, which gives an independent picture of its state
        // before the load.
        HfConfiguration before;
        Fill(before, profile);
        EXPECT_EQ(target.Load(*dict), 0x8000);
        ExpectSameConfiguration(before, target);
    }
    Dict empty = NewDict();
    HfConfiguration target;
    EXPECT_EQ(target.Load(*empty), 0x8000);
}

// Entries whose dictionary is there but does not load are dropped; the others keep their order.
TEST(Configuration, EntriesThatDoNotLoadAreDropped)
{
    HfConfiguration source;
    for (const char* name : {"first", "second", "third"})
        source.AddRegisteredApplication(Export(name, hfDocumentTypeJPEG, hfColorSpaceSRGB, 8));
    for (const char* name : {"pool a", "pool b"})
    {
        HfDevelopmentParameters pool;
        pool.SetName(name);
        source.AddParameterPool(pool);
    }
    Dict dict = NewDict();
    ASSERT_EQ(source.Store(*dict), 0);
    // Only the inner dictionary goes, and the numbered one around it stays. Removing
    // RegisteredApplication_1 itself would fail the whole load, as the test above shows.
    ASSERT_EQ(dict->RemoveElement("Configuration/RegisteredApplication_1/ExportParameters"), 0);
    // An entry whose values are out of range is dropped the same way.
    SetInt(*dict, "Configuration/RegisteredApplication_2/ExportParameters/ColorSpace", hfColorSpaceWideGamutRGBD65);
    ASSERT_EQ(dict->RemoveElement("Configuration/ParameterPool_0/DevelopmentParameters"), 0);

    HfConfiguration loaded;
    ASSERT_EQ(loaded.Load(*dict), 0);
    // The stored count is still 3, but the second entry has no parameters and the third has a
    // refused colour space, so one is left.
    ASSERT_EQ(loaded.GetRegisteredApplicationCount(), 1);
    EXPECT_EQ(Std(loaded.GetRegisteredApplication(0).GetName()), "first");
    ASSERT_EQ(loaded.GetParameterPoolCount(), 1);
    // With the first pool dropped, "pool b" moves from stored index 1 to loaded index 0.
    EXPECT_EQ(Std(loaded.GetParameterPool(0).GetName()), "pool b");

    // The third entry back in range: it loads as index 1.
    SetInt(*dict, "Configuration/RegisteredApplication_2/ExportParameters/ColorSpace", hfColorSpaceSRGB);
    // Loads into the object that already holds "first". The count becomes 2 and not 3, so a load
    // replaces the lists and does not append to them.
    ASSERT_EQ(loaded.Load(*dict), 0);
    ASSERT_EQ(loaded.GetRegisteredApplicationCount(), 2);
    EXPECT_EQ(Std(loaded.GetRegisteredApplication(0).GetName()), "first");
    EXPECT_EQ(Std(loaded.GetRegisteredApplication(1).GetName()), "third");
}

// Reader and conversion threads read the switches and the profile path while the main thread loads and
// sets them; run under the thread sanitizer this shows no race.
TEST(Configuration, FieldsReadByOtherThreadsWhileLoading)
{
    HfConfiguration source;
    // The path is long enough to need memory of its own, so a reader that overlapped an unguarded
    // assignment would touch a buffer being replaced.
    source.SetMonitorProfilePath("/a/long/enough/path/to/need/its/own/buffer/display.icc");
    source.SetDefaultWorkingColorSpace(hfColorSpaceAdobeRGB);
    Dict dict = NewDict();
    ASSERT_EQ(source.Store(*dict), 0);

    HfConfiguration shared;
    std::atomic<bool> done{false};
    std::atomic<long> seen{0};
    // Thread 0 loads and sets, and threads 1 to 3 read until it is done.
    xptest::RunThreads(4,
                       [&](int index)
                       {
                           if (index == 0)
                           {
                               for (int i = 0; i < 200; ++i)
                               {
                                   // EXPECT and not ASSERT: a fatal failure would return before
                                   // done is set, and the readers would loop forever.
                                   EXPECT_EQ(shared.Load(*dict), 0);
                                   shared.SetMonitorProfilePath(("/p/" + std::to_string(i)).c_str());
                                   shared.UseSIMD(i % 2 == 0);
                               }
                               done = true;
                               return;
                           }
                           while (!done)
                           {
                               // Takes the path into a local of the reader's own, so the length
                               // below is read from that object and not from the shared
                               // configuration.
                               const XpStringT<char> path = shared.GetMonitorProfilePath();
                               // Adding the values to an atomic total puts each read to use, so
                               // the compiler cannot simply drop it.
                               seen += static_cast<long>(path.Length()) + shared.GetDefaultWorkingColorSpace() +
                                       shared.IsUsedSIMD() + shared.IsUseMemoryCache() +
                                       shared.IsUseCameraDevParam();
                           }
                       });
    // The total depends on how the threads were scheduled, so there is no exact value to expect.
    EXPECT_GE(seen.load(), 0);
}

TEST(OperationSettings, ModeStartsAtZero)
{
    HfOperationSettings settings;
    EXPECT_EQ(settings.GetOperationMode(), 0);
    settings.SetOperationMode(static_cast<hfOperationMode>(3));
    EXPECT_EQ(settings.GetOperationMode(), 3);
}

// The converter stores its own tail in place of "UseCameraDevParam"; each program needs its own keys.
TEST(Configuration, ConverterTailRoundTrip)
{
    // The program kind is shared by the whole process. The destructor sets it back to the browser
    // even when an ASSERT returns early; otherwise later tests would store and expect the
    // converter's keys.
    struct KindReset
    {
        ~KindReset() { HfSetProgramKind(HfProgramKind::Browser); }
    } reset;
    HfSetProgramKind(HfProgramKind::Converter);
    HfConfiguration stored;
    stored.SetGlobalMabikiMode(3);
    stored.SetExportDirPath("/home/someone/exports");
    stored.SetActivePaletteAlpha(40);
    Dict dict = NewDict();
    ASSERT_EQ(stored.Store(*dict), 0);
    // The pointer leads into the dictionary's own tree, which stays the owner, so it is not freed
    // here and is valid only as long as dict is.
    XpIniDict* tree = static_cast<XpIniDict*>((*dict)["Configuration"]);
    ASSERT_NE(tree, nullptr);
    // Looking up a key that is absent gives a null pointer, which is how this test tells which
    // program's tail was stored.
    EXPECT_EQ((*tree)["UseCameraDevParam"], nullptr);

    HfConfiguration loaded;
    ASSERT_EQ(loaded.Load(*dict), 0);
    EXPECT_EQ(loaded.GetGlobalMabikiMode(), 1); // stored as given, loaded as 0 or 1
    EXPECT_EQ(Std(loaded.GetExportDirPath()), "/home/someone/exports");
    EXPECT_EQ(loaded.GetActivePaletteAlpha(), 40);

    // Each converter key is removed from its own new tree, so each one alone must be enough to
    // fail the load.
    for (const char* key : {"GlobalMabikiMode", "ExportDirPath"})
    {
        Dict partial = NewDict();
        ASSERT_EQ(stored.Store(*partial), 0);
        ASSERT_EQ(partial->RemoveElement(Xp(std::string("Configuration/") + key)), 0);
        HfConfiguration target;
        EXPECT_EQ(target.Load(*partial), 0x8000) << key;
        // The tree holds 40 for this field, which both programs share. The default 100 shows that
        // a missing tail key also keeps the shared fields from being assigned.
        EXPECT_EQ(target.GetActivePaletteAlpha(), 100) << key;
    }

    // The browser reads its own tail, which the converter's file lacks.
    HfSetProgramKind(HfProgramKind::Browser);
    // The kind is looked at when loading and storing, so the converter's tree from above,
    // unchanged, is now refused.
    HfConfiguration browser;
    EXPECT_EQ(browser.Load(*dict), 0x8000);
    Dict browserDict = NewDict();
    ASSERT_EQ(browser.Store(*browserDict), 0);
    tree = static_cast<XpIniDict*>((*browserDict)["Configuration"]);
    EXPECT_NE((*tree)["UseCameraDevParam"], nullptr);
    EXPECT_EQ((*tree)["GlobalMabikiMode"], nullptr);
}
