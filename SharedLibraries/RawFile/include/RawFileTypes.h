#ifndef RAWFILE_RAWFILETYPES_H
#define RAWFILE_RAWFILETYPES_H

namespace tavu_morvane
{

// The kind of raw file handed to the parser, chosen by the caller from the file name. Any int is a
// value (callers pass what they have; the parser refuses the rest).
enum format_id : int
{
    FormatKXF = 1,
    FormatKX2 = 2,
    FormatZRW = 3 // also the save path's temporary file
};
typedef format_id format_id_t;

// Which parameters the codec prepares; only 1 changes what the codecs do.
enum param_setting : int
{
    ParamSettingNone = 0,
    ParamSetting1 = 1,
    ParamSetting2 = 2
};
typedef param_setting param_setting_t;

} // namespace tavu_morvane

#endif
