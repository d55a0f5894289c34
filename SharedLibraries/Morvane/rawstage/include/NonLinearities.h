#ifndef MORVANE_NONLINEARITIES_H
#define MORVANE_NONLINEARITIES_H

namespace tavu_morvane
{

// Tables between linear raw levels and the 2.2-gamma working levels of the Umbel module, and the table that
// turns a gamma-domain gain (512 = 1.0) into a linear gain (256 = 1.0). Index i of every table stands for
// i / 512.
class NonLinearities
{
public:
    NonLinearities();
    virtual ~NonLinearities();

    virtual void initialize_nonlinearities();
    virtual void initialize_nonlinearities_raw(unsigned int white_linear, unsigned int white_gamma);
    virtual int gamma22(int x);
    virtual unsigned short sht_simple_gamma22i(unsigned short x);

    // Every field but the vtable, tables whole.
    NonLinearities& operator=(NonLinearities const& obj);

    int lut_max;
    int lut_max_gamma;
    int lut_linear_to_gamma22[8192];
    unsigned int white_level_linear;
    double white_inv_linear;
    double lut_scale_linear;
    int lut_gamma22_to_linear[8192];
    unsigned int white_level_gamma;
    unsigned short sht_lut_simple_gamma22i[16384];
    float norm_simple;
};

// Soft-clip blend curve of the low-pass upscaling: about x while |x| is small against k, saturating at k
// from |x| = 4k on, plus Ydetail in proportion to the compression. The double form is the reference, the
// integer form the one the stage uses (/ truncates, >> floors).
double sigmoid_2n(double x, double k, double Ydetail);
int i_sigmoid_2n(int x, int k, int Ydetail);

} // namespace tavu_morvane

#endif
