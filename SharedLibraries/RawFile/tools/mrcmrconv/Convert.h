#ifndef MRCMRCONV_CONVERT_H
#define MRCMRCONV_CONVERT_H

namespace mrcmrconv
{

// Converts the first-generation ZRW file at source into a KX2 file at target. mark('+') is called per
// 1/32 of the rows. 0, or the three-digit error number the program prints after "E"; on failure no
// file is left at target that was not there before.
int Convert(char const* source, char const* target, void (*mark)(char));

} // namespace mrcmrconv

#endif
