#ifndef MORVANE_SCALING_H
#define MORVANE_SCALING_H

namespace tavu_morvane
{

class Plane;
struct tag_UmbelParam;

// Luminance operations of the Umbel module. Once per image: the raw mosaic reduced to luminance on two
// grids offset by half a cell, and their local ranges. Per tile: the tile's gamma-domain luminance and its
// edge-preserving low-pass, upscaled from the reduced images and blended with the luminance.
class Scaling
{
public:
    Scaling();
    virtual ~Scaling();

    // The tile with one more sample on every side into outY (tile coordinates); 0, or -1 when the weights
    // sum to 0 or a filter position carries no red, green or blue (nothing written).
    static int make_full_Y_image(tag_UmbelParam& param, int bx, int by, int ex, int ey, Plane const* inR,
                                 Plane const* inG, Plane const* inB, Plane* outY);
    // Low-pass of the tile into outY; va and scale in the coordinates of the set rendered; work holds 2048
    // ints. Always 0.
    static int upscale(tag_UmbelParam& param, int bx, int by, int ex, int ey, int* va, int scale,
                       Plane const* inY, Plane* outY, int* work);
    // 0; -1 without a raw plane or images; -2 when the weights sum to 0; -3 without memory; -4 when a cell
    // holds no sample of some filter position, or the images have not the sizes of the cells.
    static int make_small_Y_image_raw(tag_UmbelParam& param, Plane const* planeRaw);
    // The 2 x 2 ranges of both reduced images; 0, or -1 when one is missing.
    static int make_small_Y_diff_image(tag_UmbelParam& param);

private:
    // Entries firstEntry..lastEntry of the four row buffers for tile row ay.
    static void simplified_mod_bilinear_y(tag_UmbelParam& param, int ay, int scale, int* work, int firstEntry,
                                          int lastEntry);
    static short simplified_mod_bilinear_x(tag_UmbelParam& param, int ax, int scale, int const* work, short y,
                                           int lap);
};

} // namespace tavu_morvane

#endif
