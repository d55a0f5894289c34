/*
 * Saves documents to disk and reports failures. SaveDocumentWithParameters picks the format, the
 * format's method builds a writer suited to the running program, and SaveDocumentAs stops the
 * conversions, runs the writer and posts an error notification if it fails. Saving for another
 * application adds a search for a free name, which is reserved by creating an empty file and then
 * saved into. A flag per thread tells SaveDocumentAs about the reservation, so the save has to run
 * on the thread that reserved the name.
 */
#include "HfDocumentController.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <fcntl.h>
#include <unistd.h>

#include "HfApplication.h"
#include "HfConfiguration.h"
#include "HfDocument.h"
#include "HfDocumentManager.h"
#include "HfDocumentWriter.h"
#include "HfProgramKind.h"
#include "HfExportParameters.h"
#include "HfNotificationCodes.h"
#include "HfStringsManager.h"
#include "XpFileErrors.h"
#include "XpPathUtil.h"

namespace
{

enum : long
{
    hferrSaveDocumentNotValid = 0x8000,
};

constexpr long kFallbackJpegQuality = 70;
constexpr long kMaximumJpegQuality = 100;
// Far more than a temporary folder ever holds; ends the search when names cannot be created at all.
constexpr long kLastExportNumber = 99999;

// Reserves `path` by creating it empty; false when a file or folder of that name exists (or it
// cannot be made). The writer then replaces the empty file with the export.
bool reserveName(const XpStringT<char>& path, int& error)
{
    // O_EXCL makes the test and the creation one step, so of two callers trying the same name only
    // one gets it.
    const int fd = ::open(path.GetBuffer(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
    {
        error = errno;
        return false;
    }
    ::close(fd);
    return true;
}

// The longest path the converter hands to another application.
constexpr long kLongestHandOffPath = 255;

// Drops the last character of a UTF-8 name, whole.
void dropLastCharacter(std::string& name)
{
    // Bytes of the form 10xxxxxx continue a character, so they go first and then its lead byte.
    // For 61 C3 A9 this removes A9 and C3 and leaves 61.
    while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80)
        name.pop_back();
    if (!name.empty())
        name.pop_back();
}

bool isConverter()
{
    return HfGetProgramKind() == HfProgramKind::Converter;
}

// Set while a save goes to a name just reserved by creating it empty: its writer removes that file again
// when the save fails or is aborted. One per thread: two sends started at once on two threads must not
// clear each other's.
thread_local bool g_savingIntoReservedName = false;

} // namespace

// Turns a quality level into a number from 1 to 100 by way of a text from the string table. "85%"
// gives 85, "250" gives 100, and "0", "-5" or a text without leading digits gives 70. A level not
// tested below uses the high value.
long HfDocumentController::JpegQualityNumber(hfQuality quality)
{
    const char* key = "Strings/Quality/HighValue";
    if (quality == hfQualityLow)
        key = "Strings/Quality/LowValue";
    else if (quality == hfQualityMiddle)
        key = "Strings/Quality/MiddleValue";
    else if (quality == hfQualityMaximum)
        key = "Strings/Quality/MaxValue";
    const XpStringT<char> text = HfFindString(key);
    // Leading digits only, like a C conversion that stops at the first other character.
    long number = 0;
    const char* digits = text.GetBuffer();
    const bool negative = digits != nullptr && *digits == '-';
    if (negative)
        ++digits;
    for (; digits != nullptr && *digits >= '0' && *digits <= '9'; ++digits)
    {
        // The loop stops at the first value above 100, so a long row of digits cannot overflow.
        number = number * 10 + (*digits - '0');
        if (number > kMaximumJpegQuality)
            break;
    }
    if (negative || number <= 0)
        return kFallbackJpegQuality;
    return number > kMaximumJpegQuality ? kMaximumJpegQuality : number;
}

// Both images' conversions are stopped and waited for, so none still works on the document while
// the writer stores it. Success returns 0 and posts nothing here; a failure is both posted and
// returned. A null writer counts as a failure and is reported the same way.
long HfDocumentController::SaveDocumentAs(XpSharedPtr<HfDocument> document, XpSharedPtr<HfDocumentWriter> writer,
                                          const XpStringT<char>& path)
{
    if (!isValidDocument(document))
        return hferrSaveDocumentNotValid;
    abortConvertTransaction(document, hfImageTypeMain, true);
    abortConvertTransaction(document, hfImageTypeDualPreview, true);
    document->SetDocumentWriter(writer);
    if (writer && g_savingIntoReservedName)
        writer->SetTargetReserved();
    const long code = writer ? writer->Store(document, path) : hferrSaveDocumentNotValid;
    if (code == 0)
        return 0;
    XpSharedPtr<HfNotificationError> error(new HfNotificationError(document, hfNotifyWrite, XpSharedPtr<HfObject>()));
    error->SetMessage(HfFindStringWithErrorCode(code, document->GetName().GetBuffer()));
    HfPostNotify(error);
    return code;
}

// The converter uses the general writer, whose first argument selects the format: 1 for KXF, 2 for
// JPEG, 3 for TIFF. The 0 stands where JPEG passes its quality. Outside the converter the format
// has its own writer class, and `size` is not used.
long HfDocumentController::SaveDocumentAsTIFF(bool takeOver, XpSharedPtr<HfDocument> document,
                                              const XpStringT<char>& path, hfColorSpace colorSpace,
                                              hfStoreImageArea area, long bitsPerChannel,
                                              const XpSizeTemplate<long>* size)
{
    if (!isValidDocument(document))
        return hferrSaveDocumentNotValid;
    if (HfGetProgramKind() == HfProgramKind::Converter)
        return SaveDocumentAs(document,
                              XpSharedPtr<HfDocumentWriter>(
                                  new HfDocumentWriter(3, takeOver, colorSpace, area, 0, bitsPerChannel, size)),
                              path);
    return SaveDocumentAs(document,
                          XpSharedPtr<HfDocumentWriter>(new HfDocumentWriterTIFF(takeOver, colorSpace, area, bitsPerChannel)),
                          path);
}

long HfDocumentController::SaveDocumentAsJPEG(bool takeOver, XpSharedPtr<HfDocument> document,
                                              const XpStringT<char>& path, hfColorSpace colorSpace,
                                              hfStoreImageArea area, hfQuality quality,
                                              const XpSizeTemplate<long>* size)
{
    if (!isValidDocument(document))
        return hferrSaveDocumentNotValid;
    if (HfGetProgramKind() == HfProgramKind::Converter)
        return SaveDocumentAs(document,
                              XpSharedPtr<HfDocumentWriter>(new HfDocumentWriter(
                                  2, takeOver, colorSpace, area, JpegQualityNumber(quality), 8, size)),
                              path);
    return SaveDocumentAs(
        document,
        XpSharedPtr<HfDocumentWriter>(new HfDocumentWriterJPEG(takeOver, colorSpace, area, JpegQualityNumber(quality))),
        path);
}

long HfDocumentController::SaveDocumentAsKXF(bool takeOver, XpSharedPtr<HfDocument> document,
                                             const XpStringT<char>& path, hfColorSpace colorSpace,
                                             hfStoreImageArea area)
{
    if (!isValidDocument(document))
        return hferrSaveDocumentNotValid;
    if (HfGetProgramKind() == HfProgramKind::Converter)
        return SaveDocumentAs(
            document, XpSharedPtr<HfDocumentWriter>(new HfDocumentWriter(1, takeOver, colorSpace, area, 0, 8, nullptr)),
            path);
    return SaveDocumentAs(document, XpSharedPtr<HfDocumentWriter>(new HfDocumentWriterKXF(takeOver, colorSpace, area)),
                          path);
}

// Quality is read only for JPEG and the bit count only for TIFF. Any other type returns an error
// without a notification, since SaveDocumentAs is not reached.
long HfDocumentController::SaveDocumentWithParameters(XpSharedPtr<HfDocument> document, const XpStringT<char>& path,
                                                      const HfExportParameters& parameters)
{
    if (!isValidDocument(document))
        return hferrSaveDocumentNotValid;
    switch (parameters.GetType())
    {
    case hfDocumentTypeJPEG:
        return SaveDocumentAsJPEG(false, document, path, parameters.GetColorSpace(), parameters.GetStoreImageArea(),
                                  parameters.GetQuality());
    case hfDocumentTypeTIFF:
        return SaveDocumentAsTIFF(false, document, path, parameters.GetColorSpace(), parameters.GetStoreImageArea(),
                                  parameters.GetBitCount());
    case hfDocumentTypeRaw:
        return SaveDocumentAsKXF(false, document, path, parameters.GetColorSpace(), parameters.GetStoreImageArea());
    default:
        return hferrSaveDocumentNotValid;
    }
}

// Finds a free name, saves there and returns it in `path`. The converter uses its export folder
// and the picture's name, other programs the temporary folder and EXP00001, EXP00002 and so on.
long HfDocumentController::SaveDocumentForRegisteredApplication(XpSharedPtr<HfDocument> document,
                                                                const HfExportParameters& parameters,
                                                                XpStringT<char>& path)
{
    if (!isValidDocument(document))
        return hferrSaveDocumentNotValid;
    if (isConverter())
        return saveForRegisteredApplicationInExportFolder(document, parameters, path);
    const XpStringT<char> folder = XpPathUtil::GetPath(XpPathUtil::PathTemporary, true);
    if (folder.IsEmpty())
        return xperrFileWriteFailed;
    // The name is taken by creating it: two exports at once never pick the same file, and a folder
    // of that name is passed over instead of failing the export.
    for (long n = 1; n <= kLastExportNumber; ++n)
    {
        // The highest number gives EXP99999, which with its end mark takes 9 of the 16 bytes.
        char name[16];
        std::snprintf(name, sizeof name, "EXP%05ld", n);
        const XpStringT<char> candidate =
            HfDocumentManager::CreatePathByType(XpPathUtil::Concatenate(folder, name), parameters.GetType());
        long code = 0;
        if (saveUnderNewName(document, candidate, parameters, path, code))
            return code;
    }
    return xperrFileWriteFailed;
}

// False means the name is taken and the caller should try the next one. True ends the search, with
// the result in `code`, even when that is an error: another name would not help a failed save.
// `path` is set once the name is reserved, before the save is known to succeed.
bool HfDocumentController::saveUnderNewName(const XpSharedPtr<HfDocument>& document, const XpStringT<char>& candidate,
                                            const HfExportParameters& parameters, XpStringT<char>& path, long& code)
{
    int error = 0;
    if (!reserveName(candidate, error))
    {
        if (error == EEXIST || error == EISDIR)
            return false;
        code = xperrFileWriteFailed;
        return true;
    }
    path = candidate;
    {
        // The destructor clears the flag even if an exception leaves the block, so a later
        // ordinary save on this thread is not taken for one into a reserved name.
        struct Reserved
        {
            Reserved() { g_savingIntoReservedName = true; }
            ~Reserved() { g_savingIntoReservedName = false; }
        } reserved;
        code = SaveDocumentWithParameters(document, candidate, parameters);
    }
    // Covers saves that failed before a writer ran, such as an unsupported type. If the writer has
    // already removed the file, unlink fails and that is ignored.
    if (code != 0)
        ::unlink(candidate.GetBuffer());
    return true;
}

// The picture's own name in the export folder, numbered "(1)", "(2)", ... when taken, shortened until the
// path fits. Each name is taken by creating it, so two sends at once never write one file.
long HfDocumentController::saveForRegisteredApplicationInExportFolder(XpSharedPtr<HfDocument> document,
                                                                      const HfExportParameters& parameters,
                                                                      XpStringT<char>& path)
{
    HfApplication* application = HfGetApplication();
    if (application == nullptr)
        return hferrSaveDocumentNotValid;
    const XpStringT<char> folder = application->GetConfiguration()->GetExportDirPath();
    const XpStringT<char> original = document->GetOrgPath();
    const XpStringT<char> extensionText = XpPathUtil::GetFileExt(original);
    const XpStringT<char> nameText = XpPathUtil::GetFileName(original);
    // A std::string must not be built from a null pointer, so a missing text becomes an empty one.
    const std::string extension = extensionText.GetBuffer() != nullptr ? extensionText.GetBuffer() : "";
    std::string name = nameText.GetBuffer() != nullptr ? nameText.GetBuffer() : "";
    if (name.empty())
        return hferrSaveDocumentNotValid;

    // For "photo" and ".ext" the names tried are "photo.ext", "photo(1).ext", "photo(2).ext" and
    // so on.
    for (long n = 0; n <= kLastExportNumber; ++n)
    {
        const std::string file = n == 0 ? name + extension : name + "(" + std::to_string(n) + ")" + extension;
        const XpStringT<char> candidate = HfDocumentManager::CreatePathByType(
            XpPathUtil::Concatenate(folder, XpStringT<char>(file.c_str())), parameters.GetType());
        // The number counts towards the length. If a path of 255 is taken, "(1)" makes it 258, so
        // the name loses a character and the search starts again.
        if (candidate.Length() > kLongestHandOffPath)
        {
            if (name.size() <= 1)
                return hferrSaveDocumentNotValid;
            dropLastCharacter(name);
            // The loop's increment turns this into 0, so the shortened name is first tried without
            // a number. Every restart follows a shortening, so the restarts come to an end.
            n = -1;
            continue;
        }
        long code = 0;
        if (saveUnderNewName(document, candidate, parameters, path, code))
            return code;
    }
    return xperrFileWriteFailed;
}
