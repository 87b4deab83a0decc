#pragma once

#include "Core/RefCount.h"
#include "Media/Types.h"

#include <cstdint>

namespace Tolvek::Proc {

// The time stamp or duration that is not set: INT64_MIN, the value FFmpeg calls AV_NOPTS_VALUE.
constexpr long long UnsetTime = INT64_MIN;

// A timed piece of data. Times are signed microseconds; UnsetTime means unset.
class IData : public IRefCountable {
public:
    virtual long long GetDuration() const = 0;
    virtual void SetDuration(long long duration) = 0;
    virtual long long GetTimeStamp() const = 0;
    virtual void SetTimeStamp(long long timeStamp) = 0;
    // Removes `length` from the start, a span from the middle, or `length` from the end; each
    // class says how (frames that cannot lose their middle cut at an edge instead).
    virtual void CutFromBegin(long long length) = 0;
    virtual void CutFromCenter(long long start, long long length) = 0;
    virtual void CutFromEnd(long long length) = 0;

protected:
    IData();
    ~IData() override;
};

class IDataMedia : public IData {
public:
    IDataMedia();
    ~IDataMedia() override;

    virtual FrameAllocType GetType() const = 0;
};

} // namespace Tolvek::Proc
