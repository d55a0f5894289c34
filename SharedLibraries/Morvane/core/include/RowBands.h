#ifndef MORVANE_ROWBANDS_H
#define MORVANE_ROWBANDS_H

#include <pthread.h>

#include <algorithm>
#include <exception>
#include <thread>

namespace tavu_morvane
{

// The most bands RunInBands makes: callers size per-band scratch memory by it.
constexpr int kMaxRowBands = 8;

namespace rowbands_detail
{

template <typename Work>
struct Band
{
    Work const* work = nullptr;
    int index = 0;
    int begin = 0;
    int end = 0;
    std::exception_ptr failure;
};

template <typename Work>
void* Run(void* self)
{
    auto* band = static_cast<Band<Work>*>(self);
    try
    {
        (*band->work)(band->index, band->begin, band->end);
    }
    catch (...)
    {
        band->failure = std::current_exception();
    }
    return nullptr;
}

} // namespace rowbands_detail

// work(band, begin, end) over [0, count) in bands of at least 64 items on up to kMaxRowBands threads,
// the caller taking the first band and every band whose thread could not be started; for work whose
// items are independent. The bands live on the caller's stack and the threads are bare POSIX threads:
// nothing here allocates, and work that does not allocate leaves no per-thread heap behind. A band
// that throws makes the call throw once every band has ended.
template <typename Work>
void RunInBands(int count, Work const& work)
{
    constexpr int kMinPerBand = 64;
    const int bands =
        std::max(1, std::min({int(std::thread::hardware_concurrency()), kMaxRowBands, count / kMinPerBand}));
    const int step = (count + bands - 1) / bands;
    rowbands_detail::Band<Work> band[kMaxRowBands];
    pthread_t threads[kMaxRowBands];
    bool started[kMaxRowBands] = {};
    for (int b = 0; b < bands; ++b)
    {
        band[b].work = &work;
        band[b].index = b;
        band[b].begin = std::min(count, b * step);
        band[b].end = std::min(count, (b + 1) * step);
    }
    for (int b = 1; b < bands; ++b)
        started[b] = pthread_create(&threads[b], nullptr, &rowbands_detail::Run<Work>, &band[b]) == 0;
    rowbands_detail::Run<Work>(&band[0]);
    for (int b = 1; b < bands; ++b)
    {
        if (started[b])
            pthread_join(threads[b], nullptr);
        else
            rowbands_detail::Run<Work>(&band[b]);
    }
    for (int b = 0; b < bands; ++b)
        if (band[b].failure)
            std::rethrow_exception(band[b].failure);
}

} // namespace tavu_morvane

#endif
