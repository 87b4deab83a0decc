#pragma once

#include "Media/IData.h"
#include "Proc/MediaTypes/Export.h"

#include <boost/intrusive_ptr.hpp>

struct AVSubtitle;

namespace Tolvek::Proc {

// A decoded subtitle over an AVSubtitle that the object owns outright. Its timing is derived
// from the subtitle's pts and display times. Unlike the other media interfaces it belongs to this
// library, which exports its vtable and type information.
class TOLVEK_EXPORT IDataSubtitle : public IDataMedia {
public:
    // The held subtitle; a caller that changes it keeps every block it points to allocated
    // with av_malloc, since avsubtitle_free releases them all.
    virtual AVSubtitle& GetSubtitle() = 0;
    // The start of display after the pts, in microseconds.
    virtual void SetStartDisplayTime(long long startDisplayTime) = 0;
    // The start of display after the pts, in microseconds.
    virtual long long GetStartDisplayTime() const = 0;
    // A new subtitle object holding a deep copy of this one's subtitle.
    virtual boost::intrusive_ptr<IDataSubtitle> Clone() const = 0;

protected:
    // Only Release deletes a subtitle, as for every other data object.
    IDataSubtitle();
    ~IDataSubtitle() override;
};

} // namespace Tolvek::Proc
