/*
 * Resamples the camera's chroma table into a target table laid out in Ry and By. Each target node
 * is scaled to the camera table's axes, looked up there and scaled back. setBrennParameters must
 * come before makeCameraLut, which otherwise returns 0 and leaves the target alone.
 */
#include "CameraLutMakerBrenn.h"

#include "Lut2D.h"

namespace tavu_morvane
{

CameraLutMakerBrenn::CameraLutMakerBrenn() : rySize(0), bySize(0), absCameraCbCr2D(nullptr)
{
}

CameraLutMakerBrenn::~CameraLutMakerBrenn()
{
}

int CameraLutMakerBrenn::setSize(int newRySize, int newBySize)
{
    // Only equal reads these sizes; the build follows the target table's own.
    rySize = newRySize;
    bySize = newBySize;
    return 0;
}

int CameraLutMakerBrenn::setBrennParameters(Lut2D* newAbsCameraCbCr2D)
{
    absCameraCbCr2D = newAbsCameraCbCr2D;
    return 0;
}

int CameraLutMakerBrenn::makeCameraLut(Lut2D* cameraLut)
{
    // The bilinear lookup of the camera table only knows the 129-node layout.
    Lut2D const* camera = absCameraCbCr2D;
    if (camera == nullptr || camera->lut2d == nullptr || camera->rySize != 129 || camera->bySize != 129 ||
        cameraLut == nullptr || cameraLut->lut2d == nullptr)
        return 0;
    cameraLut->setThroughLut();
    for (int i = 0; i < cameraLut->rySize; ++i)
        for (int j = 0; j < cameraLut->bySize; ++j)
        {
            const RyByDy node = cameraLut->getGridPoint(i, j);
            // Cb from By, Cr from Ry; 4623/8192, 5873/8192 on the way in, 11485/8192, 3629/2048 out.
            const RyByDy r = camera->get(short((node.by * 4623) >> 13), short((node.ry * 5873) >> 13));
            // The lookup returns its pair in Cb, Cr order, so the two swap places here: r.by 1000
            // becomes Ry 1401.
            cameraLut->setGridPoint(i, j, RyByDy{short((r.by * 11485) >> 13), short((r.ry * 3629) >> 11), 0});
        }
    return 0;
}

bool CameraLutMakerBrenn::equal(CameraLutMakerBrenn const& obj) const
{
    return rySize == obj.rySize && bySize == obj.bySize;
}

} // namespace tavu_morvane
