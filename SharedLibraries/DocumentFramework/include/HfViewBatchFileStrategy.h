#pragma once

#include <atomic>

#include "HfNotification.h"
#include "HfViewBatch.h"
#include "XpImageIo.h"
#include "XpSharedPtr.h"
#include "XpString.h"

class HfDocument;

namespace tavu_ostrel_utility
{
class KXF;
}

// Turns the image-IO layer's progress calls into 10003 progress notifications of the batch document,
// and stops the work once the batch's abort flag is set.
class MyClallbak : public XpImageIoProgressCallback
{
public:
    MyClallbak(XpSharedPtr<HfDocument> document, const std::atomic<bool>* abort);
    ~MyClallbak() override;

    // 0 to go on, 0x8607 to stop.
    long ProgressCallback(long value) override;

    void SetOffsetAndScale(long offset, double scale)
    {
        m_offset = offset;
        m_scale = scale;
    }

private:
    const std::atomic<bool>* m_pAbort;
    XpSharedPtr<HfNotificationProgress> m_progress;
    long m_offset = 0;
    double m_scale = 1.0;
};

// Writes one batch file's target. Save writes the new file into a temporary beside the target and
// leaves the target alone; the run then puts it in place (Commit) or removes it (Discard), so a
// failed or stopped file never touches what was at the target.
class HfViewBatchFileStrategy
{
public:
    HfViewBatchFileStrategy(HfViewBatch::hfBatchParameters& parameters, XpStringT<char>& source,
                            XpStringT<char>& target, long& version);
    // Discards a temporary that was neither committed nor discarded.
    virtual ~HfViewBatchFileStrategy();
    HfViewBatchFileStrategy(const HfViewBatchFileStrategy&) = delete;
    HfViewBatchFileStrategy& operator=(const HfViewBatchFileStrategy&) = delete;

    // 0 on success, 0x8607 when stopped through abort, else the failed step's code. logCode becomes 5
    // when the development settings' colour mode is not one the file accepts.
    virtual long Save(tavu_ostrel_utility::KXF& context, XpSharedPtr<HfDocument>& document, long& logCode,
                      std::atomic<bool>& abort) = 0;

    // The temporary of a successful Save takes the target's name: 0, or the file code (the temporary is
    // then removed and the target untouched).
    long Commit();
    // Removes the temporary this strategy made, if any; the target is never touched.
    void Discard();

    const XpStringT<char>& GetSource() const { return m_source; }
    const XpStringT<char>& GetTarget() const { return m_target; }

protected:
    // A new empty temporary beside the target, remembered for Commit and Discard: 0 or the file code.
    long createTemporary(XpStringT<char>& temporary);

    HfViewBatch::hfBatchParameters& m_parameters;
    XpStringT<char>& m_source;
    XpStringT<char>& m_target;
    long& m_version;

private:
    XpStringT<char> m_temporary;
};

// Export type 1: a new raw file; with the batch's development settings they become a new, current
// version of the copy (the source is never changed).
class HfViewBatchFileStrategyRAW : public HfViewBatchFileStrategy
{
public:
    using HfViewBatchFileStrategy::HfViewBatchFileStrategy;
    long Save(tavu_ostrel_utility::KXF& context, XpSharedPtr<HfDocument>& document, long& logCode,
              std::atomic<bool>& abort) override;
};

// Export types 2 and 3: the main image developed with the chosen settings, as JPEG or TIFF with the
// source's Exif tags and, for the wide colour spaces, the space's profile.
class HfViewBatchFileStrategyJpegTiff : public HfViewBatchFileStrategy
{
public:
    using HfViewBatchFileStrategy::HfViewBatchFileStrategy;
    long Save(tavu_ostrel_utility::KXF& context, XpSharedPtr<HfDocument>& document, long& logCode,
              std::atomic<bool>& abort) override;

    // The JPEG quality for an export quality, from the string tables: 1 to 100, 70 when unreadable.
    static long QualityFromStrings(hfQuality quality);
};
