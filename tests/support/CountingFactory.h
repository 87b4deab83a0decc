#pragma once
// A video frame factory that counts what is asked of it, for the suites that follow a caller's
// factory through the library's makers.

#include "Conf/FrameInfo.h"
#include "Media/IFactoryData.h"
#include "Proc/MediaTypes/RefCounted.h"

#include <boost/intrusive_ptr.hpp>

#include <utility>
#include <vector>

namespace Tolvek::Testing {

// A factory that counts the frames asked of it and gives them from another factory, or, with a
// size of its own, frames of that size whatever was asked.
class CountingFactory final : public Proc::RefCounted<Proc::IFactoryDataVideo> {
public:
    explicit CountingFactory(boost::intrusive_ptr<Proc::IFactoryDataVideo> inner, Conf::FrameInfo forced = {0, 0, 1, 1})
        : inner_(std::move(inner))
        , forced_(forced)
    {
    }
    const std::vector<PixFmt>& GetSupportedPixelFormats() const override { return inner_->GetSupportedPixelFormats(); }
    boost::intrusive_ptr<Proc::IDataVideo> CreateDataVideo(PixFmt format, const Conf::FrameInfo& info) const override
    {
        ++calls;
        return inner_->CreateDataVideo(format, forced_.width ? forced_ : info);
    }
    mutable int calls = 0;

private:
    const boost::intrusive_ptr<Proc::IFactoryDataVideo> inner_;
    const Conf::FrameInfo forced_;
};

} // namespace Tolvek::Testing
