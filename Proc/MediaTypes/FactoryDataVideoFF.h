#pragma once

#include "Conf/FrameInfo.h"
#include "Conf/PixFmt.h"
#include "Media/IFactoryData.h"
#include "Proc/MediaTypes/Export.h"
#include "Proc/MediaTypes/RefCounted.h"

#include <boost/intrusive_ptr.hpp>

#include <vector>

namespace Tolvek::Proc {

// Makes video frames in system memory for code that knows only IFactoryDataVideo. A factory has
// no state but its count: frames it made do not refer to it and outlive it.
class FactoryDataVideoFF final : public RefCounted<IFactoryDataVideo> {
public:
    // The 32 formats the library offers, in order of preference: one list shared by every
    // factory, built when the library loads and valid until it unloads.
    TOLVEK_EXPORT const std::vector<PixFmt>& GetSupportedPixelFormats() const override;
    // DataVideoFF::Create(format, info, nullptr): new buffers of the frame's own. The format is
    // not compared with the list; std::invalid_argument for a hardware format, std::bad_alloc
    // when FFmpeg refuses the format or the size.
    TOLVEK_EXPORT boost::intrusive_ptr<IDataVideo> CreateDataVideo(
        PixFmt format, const Conf::FrameInfo& info) const override;

private:
    friend boost::intrusive_ptr<IFactoryDataVideo> CreateFactoryDataVideoFF();

    FactoryDataVideoFF();
    ~FactoryDataVideoFF() override;
    FactoryDataVideoFF(const FactoryDataVideoFF&) = delete;
    FactoryDataVideoFF& operator=(const FactoryDataVideoFF&) = delete;
};

// A new factory, holding its one reference.
TOLVEK_EXPORT boost::intrusive_ptr<IFactoryDataVideo> CreateFactoryDataVideoFF();

} // namespace Tolvek::Proc
