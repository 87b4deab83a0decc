#include "Proc/MediaTypes/FactoryDataVideoPoolFF.h"

#include "Proc/MediaTypes/DataVideoFF.h"
#include "Proc/MediaTypes/RefCounted.h"
#include "Proc/Private/OfferedPixelFormats.h"
#include "Proc/Private/PixelLayout.h"
#include "Proc/Wrappers/SafeTypes.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
}

#include <cstddef>
#include <memory>
#include <mutex>
#include <new>

namespace Tolvek::Proc {

namespace {

// Where the planes of a frame of one format and size lie in its one buffer. Read from a frame
// that the plain factory makes, so that pooled frames are laid out exactly as plain ones: pool
// buffers come from av_malloc as av_frame_get_buffer's do, with the same alignment.
struct Layout {
    explicit Layout(const AVFrame& frame)
        : format(frame.format)
        , width(frame.width)
        , height(frame.height)
        , bufferSize(frame.buf[0]->size)
    {
        for (int plane = 0; plane < AV_NUM_DATA_POINTERS; ++plane) {
            linesize[plane] = frame.linesize[plane];
            offset[plane] = frame.data[plane] ? frame.data[plane] - frame.buf[0]->data : -1;
        }
    }

    // Points `frame`'s planes into `buffer`, which the frame then holds as buf[0].
    void Apply(AVFrame& frame, AVBufferRef* buffer) const
    {
        frame.format = format;
        frame.width = width;
        frame.height = height;
        for (int plane = 0; plane < AV_NUM_DATA_POINTERS; ++plane) {
            frame.linesize[plane] = linesize[plane];
            frame.data[plane] = offset[plane] < 0 ? nullptr : buffer->data + offset[plane];
        }
        frame.buf[0] = buffer;
    }

    int format;
    int width;  // allocated, as AVFrame::width
    int height; // allocated, as AVFrame::height
    std::size_t bufferSize;
    int linesize[AV_NUM_DATA_POINTERS] = {};
    std::ptrdiff_t offset[AV_NUM_DATA_POINTERS] = {}; // from the buffer's start; -1 for a plane the format lacks
};

// An AVBufferPool of buffers for frames of one format and visible size. Its destruction uninits
// the pool: the idle buffers are freed at once, and FFmpeg frees the pool itself when the last
// buffer that is out comes back, so frames outlive it.
class BufferPool {
public:
    BufferPool(PixFmt format, const Conf::FrameInfo& info)
        : format_(format)
        , width_(info.width)
        , height_(info.height)
        , layout_(Probe(format, info)->GetFrame())
        , pool_(av_buffer_pool_init(layout_.bufferSize, nullptr))
    {
        if (!pool_)
            throw std::bad_alloc();
    }
    ~BufferPool() { av_buffer_pool_uninit(&pool_); }
    BufferPool(const BufferPool&) = delete;
    BufferPool& operator=(const BufferPool&) = delete;

    bool Serves(PixFmt format, const Conf::FrameInfo& info) const
    {
        return format == format_ && info.width == width_ && info.height == height_;
    }

    // A new AVFrame over a buffer of the pool (an idle one when there is one), with the aspect of
    // `info`. Raises std::bad_alloc when FFmpeg cannot allocate the frame or a buffer.
    AVFramePtr MakeFrame(const Conf::FrameInfo& info) const
    {
        AVFramePtr frame(av_frame_alloc());
        AVBufferRef* buffer = frame ? av_buffer_pool_get(pool_) : nullptr;
        if (!buffer)
            throw std::bad_alloc();
        layout_.Apply(*frame, buffer);
        PixelLayout::ClearPalette(format_, frame->data); // an idle buffer keeps its last frame's palette
        frame->sample_aspect_ratio = AVRational{info.aspectNum, info.aspectDen};
        return frame;
    }

private:
    // A plain frame, made once per pool to learn the layout; it raises what plain frames raise.
    static boost::intrusive_ptr<IDataVideo> Probe(PixFmt format, const Conf::FrameInfo& info)
    {
        AVBufferRef* const systemMemory = nullptr;
        return DataVideoFF::Create(format, info, systemMemory);
    }

    const PixFmt format_;
    const unsigned width_;
    const unsigned height_;
    const Layout layout_;
    AVBufferPool* pool_; // never null; av_buffer_pool_get locks it, so threads may share it
};

class FactoryDataVideoPoolFF final : public RefCounted<IFactoryDataVideo> {
public:
    static boost::intrusive_ptr<IFactoryDataVideo> Create() { return new FactoryDataVideoPoolFF; }

    const std::vector<PixFmt>& GetSupportedPixelFormats() const override { return OfferedPixelFormats(); }

    // The AVFrame holds the pool's buffer until the new frame takes its own reference to it; freeing
    // the AVFrame then leaves that reference the only one, so the frame's planes are writable. A new
    // pool becomes the factory's only once its first frame is made, so a failed call keeps the pool
    // the factory had.
    boost::intrusive_ptr<IDataVideo> CreateDataVideo(PixFmt format, const Conf::FrameInfo& info) const override
    {
        std::shared_ptr<const BufferPool> pool = PoolFor(format, info);
        const AVFramePtr frame = pool->MakeFrame(info);
        boost::intrusive_ptr<IDataVideo> video = DataVideoFF::Create(*frame, info);
        Install(std::move(pool));
        return video;
    }

private:
    FactoryDataVideoPoolFF() = default;
    ~FactoryDataVideoPoolFF() override = default;
    FactoryDataVideoPoolFF(const FactoryDataVideoPoolFF&) = delete;
    FactoryDataVideoPoolFF& operator=(const FactoryDataVideoPoolFF&) = delete;

    // The factory's pool when it serves the format and size, else a new one, built outside the
    // lock; a call holds its pool alive while another thread replaces the factory's.
    std::shared_ptr<const BufferPool> PoolFor(PixFmt format, const Conf::FrameInfo& info) const
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (pool_ && pool_->Serves(format, info))
                return pool_;
        }
        return std::make_shared<const BufferPool>(format, info);
    }

    void Install(std::shared_ptr<const BufferPool> pool) const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (pool_ != pool)
            pool_.swap(pool);
    }

    mutable std::mutex mutex_;
    mutable std::shared_ptr<const BufferPool> pool_; // for the format and size last made; guarded by mutex_
};

} // namespace

boost::intrusive_ptr<IFactoryDataVideo> CreateFactoryDataVideoPoolFF() { return FactoryDataVideoPoolFF::Create(); }

} // namespace Tolvek::Proc
