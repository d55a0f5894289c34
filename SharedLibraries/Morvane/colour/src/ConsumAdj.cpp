#include "ConsumAdj.h"

namespace tavu_morvane
{

ConsumAdj::ConsumAdj()
    : adjuster(nullptr), yclut(nullptr), flagUserExposure(NEEDLESS_TO_USE),
      flagUserWhiteBalance(NEEDLESS_TO_USE), flagUserLinearMatrix(NEEDLESS_TO_USE),
      flagUserYMatrix(NEEDLESS_TO_USE), flagUserYC3D(NEEDLESS_TO_USE), flagUserSWide(NEEDLESS_TO_USE),
      flagUserAdobeWide(NEEDLESS_TO_USE), flagUserCamera2D(NEEDLESS_TO_USE),
      flagUserMainGamma(NEEDLESS_TO_USE), flagUserYGamma(NEEDLESS_TO_USE), flagUserContrast(NEEDLESS_TO_USE),
      flagUserFlagHueTurnBlock(NEEDLESS_TO_USE), flagUserSaturation(NEEDLESS_TO_USE),
      flagUserBrightness(NEEDLESS_TO_USE), flagUserHue(NEEDLESS_TO_USE),
      flagUserPicturemood3D(NEEDLESS_TO_USE), flagUserEffectMode(NEEDLESS_TO_USE),
      flagUserBeginnig3D(NEEDLESS_TO_USE), flagMain3D(NEEDLESS_TO_USE), absPicturemood3D(nullptr),
      univBeggining3D(nullptr), univPicturemood3D(nullptr), univCamera2D(nullptr), univYC3D(nullptr),
      univMain3DLUT(nullptr), ccompLut(nullptr), cameraLutMakerVeyra(nullptr), cameraLutMakerBrenn(nullptr),
      ycCompLut(nullptr), mainLutMaker(nullptr), expandGammaMaker(nullptr)
{
}

} // namespace tavu_morvane
