/*
 * Wraps an FFmpeg hardware frames context in a video frame factory. Create rejects null, the
 * constructor takes a counted reference and reads the context's format once, and CreateDataVideo
 * passes each request on with that context, leaving format and size checks to DataVideoFF::Create.
 */
#include "Proc/MediaTypes/FactoryDataVideoDeviceFF.h"

#include "Proc/MediaTypes/DataVideoFF.h"
#include "Proc/MediaTypes/RefCounted.h"
#include "Proc/Private/Raise.h"

extern "C" {
#include <libavutil/hwcontext.h>
}

#include <new>
#include <stdexcept>
#include <vector>

namespace Tolvek::Proc {

namespace {

// A reference to a hardware frames context, dropped with the factory.
class ContextReference {
public:
    explicit ContextReference(AVBufferRef& context)
        : reference_(av_buffer_ref(&context))
    {
        // av_buffer_ref returns null when it cannot allocate; throwing here keeps Get and Format
        // free of null checks.
        if (!reference_)
            throw std::bad_alloc();
    }
    ~ContextReference() { av_buffer_unref(&reference_); }
    ContextReference(const ContextReference&) = delete;
    ContextReference& operator=(const ContextReference&) = delete;

    AVBufferRef* Get() const { return reference_; }
    PixFmt Format() const
    {
        // The buffer's data is an AVHWFramesContext, whose format is the hardware surface format,
        // while sw_format would give the pixel layout behind it.
        return static_cast<PixFmt>(reinterpret_cast<const AVHWFramesContext*>(reference_->data)->format);
    }

private:
    AVBufferRef* reference_; // never null
};

class FactoryDataVideoDeviceFF final : public RefCounted<IFactoryDataVideo> {
public:
    static boost::intrusive_ptr<IFactoryDataVideo> Create(AVBufferRef* hwFramesContext)
    {
        // This test must come before the dereference below, since the constructor takes a C++
        // reference.
        if (!hwFramesContext)
            TOLVEK_RAISE(std::invalid_argument("No hardware frames context for the factory (hwFramesContext is null)"));
        return new FactoryDataVideoDeviceFF(*hwFramesContext);
    }

    const std::vector<PixFmt>& GetSupportedPixelFormats() const override { return formats_; }

    boost::intrusive_ptr<IDataVideo> CreateDataVideo(PixFmt format, const Conf::FrameInfo& info) const override
    {
        return DataVideoFF::Create(format, info, context_.Get());
    }

private:
    explicit FactoryDataVideoDeviceFF(AVBufferRef& hwFramesContext)
        : context_(hwFramesContext)
        , formats_{context_.Format()}
    {
    }
    ~FactoryDataVideoDeviceFF() override = default;
    FactoryDataVideoDeviceFF(const FactoryDataVideoDeviceFF&) = delete;
    FactoryDataVideoDeviceFF& operator=(const FactoryDataVideoDeviceFF&) = delete;

    // Must stay declared before formats_: members are initialised in declaration order, and
    // formats_ is filled by calling Format on this one.
    const ContextReference context_;
    const std::vector<PixFmt> formats_; // the context's hardware format alone
};

} // namespace

boost::intrusive_ptr<IFactoryDataVideo> CreateFactoryDataVideoDeviceFF(AVBufferRef* hwFramesContext)
{
    return FactoryDataVideoDeviceFF::Create(hwFramesContext);
}

} // namespace Tolvek::Proc
