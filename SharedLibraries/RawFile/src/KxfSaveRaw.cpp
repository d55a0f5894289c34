#include "KxfContext.h"

#include "XpErrors.h"
#include "XpFile.h"
#include "XpFileErrors.h"
#include "ZrwWriter.h"

#include <filesystem>
#include <system_error>

namespace tavu_ostrel_utility
{

long KXF::SaveRaw(char const* target, char const* source)
{
    if (target == nullptr || source == nullptr)
        return xperrFileInvalidArgument;
    // Opening the target for writing would empty the very file the samples are to be read from.
    std::error_code error;
    if (std::filesystem::equivalent(target, source, error) && !error)
        return xperrFileInvalidArgument;
    XpFile in{XpStringT<char>(source)};
    if (const long error = in.Open(XpAbstractFile::modeRead, 1))
        return error;
    XpFile out{XpStringT<char>(target)};
    if (const long error = out.Open(XpAbstractFile::modeWrite, 1))
    {
        in.Close();
        return error;
    }
    long result = SaveImpl(out, in);
    // A failed close may lose buffered bytes: the file is not complete.
    const long closed = out.Close();
    if (result == xperrNone && closed != xperrNone)
        result = closed;
    in.Close();
    return result;
}

long KXF::SaveImpl(XpAbstractFile& target, XpAbstractFile& source)
{
    CZrwWriter writer(target, source, this);
    return writer.DoSave();
}

} // namespace tavu_ostrel_utility
