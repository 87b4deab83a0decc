#pragma once

#include "Conf/FrameInfo.h"
#include "Conf/PixFmt.h"
#include "Core/RefCount.h"
#include "Media/IBlob.h"
#include "Media/IDataVideo.h"

#include <boost/intrusive_ptr.hpp>

#include <vector>

namespace Tolvek::Proc {

// A counted maker of media objects. Objects outlive the factory that made them.
class IFactoryData : public IRefCountable {
protected:
    IFactoryData();
    ~IFactoryData() override;
};

// Makes video frames for code that knows only this interface.
class IFactoryDataVideo : public IFactoryData {
public:
    IFactoryDataVideo();
    ~IFactoryDataVideo() override;

    // The pixel formats to ask for, in order of preference; valid as long as the factory.
    virtual const std::vector<PixFmt>& GetSupportedPixelFormats() const = 0;
    // A new frame of `format` whose visible picture is `info`'s, with buffers of its own whose
    // pixels are not initialised; its time stamp and duration are unset.
    virtual boost::intrusive_ptr<IDataVideo> CreateDataVideo(PixFmt format, const Conf::FrameInfo& info) const = 0;
};

// Makes memory blobs for code that knows only this interface.
class IFactoryDataBlob : public IRefCountable {
public:
    // A copy of `size` bytes, or an empty pointer when `data` is null or `size` is 0.
    virtual boost::intrusive_ptr<IBlob> CreateDataBlob(const unsigned char* data, unsigned long long size) const = 0;
    // `size` uninitialised bytes.
    virtual boost::intrusive_ptr<IBlob> CreateDataBlob(unsigned long long size) const = 0;

protected:
    IFactoryDataBlob();
    ~IFactoryDataBlob() override;
};

} // namespace Tolvek::Proc
