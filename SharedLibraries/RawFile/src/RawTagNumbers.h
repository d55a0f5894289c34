/*
 * Gives tag lookups named constants in place of bare numbers. Each is a signed short because the
 * IFD methods take their tag as short, and being inline constexpr they can be included by several
 * sources without duplicate definitions. Nothing here holds state or needs a call order.
 */
#ifndef RAWFILE_RAWTAGNUMBERS_H
#define RAWFILE_RAWTAGNUMBERS_H

// Tag numbers the raw containers are read and written by, as the 16-bit values the container stores.

namespace vendor_transferred
{

inline constexpr short kTagOldFormat = 0x0003;
inline constexpr short kTagWidth = 256;
inline constexpr short kTagHeight = 257;
inline constexpr short kTagCompression = 259;
inline constexpr short kTagModel = 272;
inline constexpr short kTagStripOffsets = 273;
inline constexpr short kTagOrientation = 274;
inline constexpr short kTagStripByteCounts = 279;
inline constexpr short kTagSoftware = 305;
inline constexpr short kTagSubIfds = 330;
inline constexpr short kTagJpegOffset = 513;
inline constexpr short kTagJpegLength = 514;
inline constexpr short kTagRawCoding = 0x7000;
inline constexpr short kTagSampleOrder = 0x7001;
inline constexpr short kTagPolylineThreshold = 0x7010;
inline constexpr short kTagPolylineOffset = 0x7011;
inline constexpr short kTagBlockOffset = 0x7200;
inline constexpr short kTagBlockLength = 0x7201;
inline constexpr short kTagCipher = 0x7220;
inline constexpr short kTagSeed = 0x7221;
inline constexpr short kTagApplication = 0x7240;
inline constexpr short kTagAsShotYGamma = 0x7320;
inline constexpr short kTagModeList = 0x74C0;
inline constexpr short kTagColorEffect = 0x74C4;
inline constexpr short kTagSpaceUserSetting = 0x74C6;
inline constexpr short kTagModeName = 0x7770;
inline constexpr short kTagModeSpace = 0x7771;
// From here on the values exceed 32767, so the explicit cast wraps them: 33422 becomes 33422 -
// 65536 = -32114. IFD::EntryWithTag casts back to uint16_t before it compares, so lookups still
// match; comparing such a constant directly with the int 33422 would be false.
inline constexpr short kTagCfaPattern = short(33422);
inline constexpr short kTagExif = short(34665);
inline constexpr short kTagIso = short(34855);
inline constexpr short kTagFlash = short(37385);
inline constexpr short kTagMakerNote = short(37500);
inline constexpr short kTagInterop = short(40965);
inline constexpr short kTagWhiteBalanceAuto = short(0xA403);
inline constexpr short kTagFileFormat = short(0xB000);
inline constexpr short kTagModelId = short(0xB001);
inline constexpr short kTagModeAsShot = short(0xB020);
inline constexpr short kTagDynamicRange = short(0xB025);
inline constexpr short kTagPrivateData = short(50740);

} // namespace vendor_transferred

#endif
