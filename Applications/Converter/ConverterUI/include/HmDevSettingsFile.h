#pragma once

// Reading development settings that come from outside: bytes from the pasteboard and settings files.
// Both are untrusted: size bounded, the property list parsed with its depth limit, and the set's own Load
// refusing missing keys, wrong value types and curves off their square. Any thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "HfDevelopmentParameters.h"
#include "XpSharedPtr.h"
#include "plat/Pasteboard.h"

class HfDocument;

// The most a settings payload may take.
inline constexpr std::size_t kHmDevSettingsMaxBytes = std::size_t(16) << 20;

// The pasteboard type of a copied set, and the MIME type under which the desktop clipboard carries it.
inline constexpr const char* kHmDevSettingsPasteboardType = "Tavu Raw Format Development Parameters";
inline constexpr const char* kHmDevSettingsMimeType = "application/x-tavu-raw-format-development-parameters";
// Maps the type to its MIME form on the desktop clipboard; once, before the first copy or paste.
void HmRegisterDevSettingsPasteboardType();

enum class HmDevSettingsResult
{
    ok,
    tooLarge,     // over the limit, or not a regular file
    unreadable,   // not a property list, or the file could not be read
    noParameters, // a property list without "DevelopmentParameters"
    refused,      // the set's values or curves could not be taken
};

// The set in `bytes` (a root dictionary holding "DevelopmentParameters"); `out` is set only on ok.
HmDevSettingsResult HmReadDevSettings(const std::vector<std::uint8_t>& bytes,
                                      std::unique_ptr<HfDevelopmentParameters>& out);
// The same for a settings file; a pipe, a device or a file over the limit is never read.
HmDevSettingsResult HmReadDevSettingsFile(const std::string& path,
                                          std::unique_ptr<HfDevelopmentParameters>& out);

// The file name Save offers for a document's display name: the name without its last four characters
// (a dot and a three-letter extension) and ".xml"; "*.xml" for a name of four characters or fewer.
// Characters, not bytes: a name ending in a multi-byte character stays valid UTF-8.
std::string HmDefaultDevSettingsName(const std::string& displayName);

// Applies a read set to image 0 of `document` as one command 10023 (one Undo step): adjuster values,
// curves, shading and the noise-reduction option taken, the document's set name kept, and its colour
// mode kept where its raw file does not accept the set's. False (nothing changed) without a set to clone.
// Main thread.
// With `updateNrOption` the document's next development update derives its noise-reduction option anew.
bool HmApplyDevSettings(const XpSharedPtr<HfDocument>& document, const HfDevelopmentParameters& loaded,
                        bool updateNrOption = false);

// Paste: the set on `board` under the type applied to `document`; on any failure the warning 10023
// "Warnings/Development/CantPaste" is posted for the document and nothing changes. Main thread.
bool HmPasteDevSettings(const XpSharedPtr<HfDocument>& document, const plat::Pasteboard& board);

// Load: the settings file at `path` applied to `document` with the noise-reduction option derived anew;
// a file that cannot be read or holds no readable set posts the warning 10047 "Errors/File/Other" and
// changes nothing, the document's flag included. Main thread.
bool HmLoadDevSettingsFile(const XpSharedPtr<HfDocument>& document, const std::string& path);

// Copy: image 0's set of `document` put on `board` under the type as property-list bytes; the warning
// 10023 "Warnings/Development/CantCopy" when it cannot be serialised. Main thread.
bool HmCopyDevSettings(const XpSharedPtr<HfDocument>& document, plat::Pasteboard& board);

// Save: image 0's set written to `path` (atomically); a write that fails posts the warning 10047
// "Errors/File/Other" instead of passing in silence. Main thread.
bool HmSaveDevSettingsFile(const XpSharedPtr<HfDocument>& document, const std::string& path);
