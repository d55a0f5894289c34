#ifndef MORVANE_CAMERALUTMAKERBRENN_H
#define MORVANE_CAMERALUTMAKERBRENN_H

namespace tavu_morvane
{

class Lut2D;

// Fills the camera 2-D table by resampling a camera-supplied Cb/Cr table (first axis Cb, second Cr).
class CameraLutMakerBrenn
{
public:
    CameraLutMakerBrenn();
    virtual ~CameraLutMakerBrenn();

    int setSize(int newRySize, int newBySize);
    int setBrennParameters(Lut2D* newAbsCameraCbCr2D);
    // Without a camera table of 129 x 129 nodes the target is left as it is.
    int makeCameraLut(Lut2D* cameraLut);

    bool equal(CameraLutMakerBrenn const& obj) const;
    bool operator==(CameraLutMakerBrenn const& obj) const { return equal(obj); }
    bool operator!=(CameraLutMakerBrenn const& obj) const { return !equal(obj); }

    int rySize;
    int bySize;
    Lut2D* absCameraCbCr2D;
};

} // namespace tavu_morvane

#endif
