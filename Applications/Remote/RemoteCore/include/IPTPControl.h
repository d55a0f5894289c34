#pragma once

#include <vector>

#include "RcPtpData.h"
#include "XpString.h"

// The camera link as its callers see it. The order of the operations is fixed: the controller, the
// worker threads, the interval loop and the status panel all call through it.
class IPTPControl
{
public:
    virtual long Release() = 0;
    virtual short Connect() = 0;
    virtual short Disconnect() = 0;
    virtual bool IsConnect() = 0;
    virtual bool IsIntervalEnabled() = 0;
    virtual short EnumDevicePropDesc() = 0;
    virtual std::vector<unsigned short>& GetEnumWhiteBalance() = 0;
    virtual std::vector<unsigned short>& GetEnumDriveMode() = 0;
    virtual std::vector<unsigned char>& GetEnumTRE() = 0;
    virtual std::vector<unsigned char>& GetEnumCompressionSetting() = 0;
    virtual std::vector<unsigned char>& GetEnumImageSize() = 0;
    virtual std::vector<unsigned char>& GetEnumCCFilter() = 0;
    virtual std::vector<unsigned char>& GetEnumAspectRatio() = 0;
    virtual std::vector<unsigned short>& GetEnumColorTemp() = 0;
    virtual short ReceiveData(unsigned short remain, bool discard, bool sendToBrowser) = 0;
    virtual short SetControlDevice(unsigned long code, PTP_DTC_DataType type, long value) = 0;
    virtual short GetDevicePropertyValue(unsigned long code, PTP_DTC_DataType type, long& value) = 0;
    virtual short SetDevicePropertyValue(unsigned long code, PTP_DTC_DataType type, long value) = 0;
    virtual void SetReceiveDirectory(XpStringT<char> path) = 0;
    virtual void SetLastError(long error) = 0;
    virtual long GetLastError() const = 0;
    virtual ~IPTPControl() = default;
};
