#include "Proc/MediaTypes/DecoderFF.h"

#include "FFBridge/FFBridge.h"
#include "Proc/Private/ChannelLayouts.h"
#include "Proc/Private/Codecs.h"
#include "Proc/Private/FFmpegConversion.h"
#include "Proc/Private/FFmpegStatus.h"
#include "Proc/Private/MediaTime.h"
#include "Proc/Private/Raise.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/samplefmt.h>
}

#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

namespace Tolvek::Proc {

namespace {

AVFramePtr NewFrame()
{
    AVFramePtr frame(av_frame_alloc());
    if (!frame)
        throw std::bad_alloc();
    return frame;
}

// Drops the decoder's frame's references when the frame has been wrapped, or when wrapping fails.
struct Unref {
    AVFrame& frame;
    ~Unref() { av_frame_unref(&frame); }
};

// A context of `codec` opened for the stream, everything the decoder is made of checked first.
AVCodecContextPtr OpenContext(const AVCodec& codec, const AVCodecParameters& parameters, AVRational timeBase,
    int streamIndex, const AVDictionary* options)
{
    MediaTime::CheckTimeBase(timeBase);
    if (streamIndex < 0)
        TOLVEK_RAISE(std::invalid_argument("Stream index " + std::to_string(streamIndex) + " is negative"));
    if (parameters.codec_type != AVMEDIA_TYPE_VIDEO && parameters.codec_type != AVMEDIA_TYPE_AUDIO)
        TOLVEK_RAISE(std::invalid_argument("No frame decoder for a stream of "
            + std::string(avcodec_get_name(parameters.codec_id)) + ": it is neither video nor audio"));
    AVCodecContextPtr context = Codecs::NewContext(codec);
    TOLVEK_CHECK_FFMPEG(avcodec_parameters_to_context(context.get(), &parameters), "avcodec_parameters_to_context");
    context->pkt_timebase = timeBase;
    Codecs::Open(*context, options);
    return context;
}

} // namespace

using Frames = std::vector<boost::intrusive_ptr<IDataMedia>>;

class DecoderState {
public:
    DecoderState(AVCodecContextPtr context, AVRational timeBase, int streamIndex)
        : context_(std::move(context))
        , decoded_(NewFrame())
        , timeBase_(timeBase)
        , streamIndex_(streamIndex)
    {
    }

    Frames Decode(const IDataPacket& packet);
    Frames Decode(const AVPacket& packet);
    Frames Flush();
    PixFmt GetPixelFormat() const;
    Conf::FrameInfo GetFrameInfo() const;
    Conf::SampleInfo GetSampleInfo() const;
    int GetStreamIndex() const { return streamIndex_; }
    const AVCodecContext& GetContext() const { return *context_; }

private:
    void CheckType(AVMediaType type) const;

    Frames Send(const AVPacket* packet);
    void Receive(Frames& frames);

    const AVCodecContextPtr context_; // opened, never null
    const AVFramePtr decoded_;        // the frame FFmpeg writes into; unreferenced between calls
    const AVRational timeBase_;       // the stream's: packets' and frames' times in FFmpeg's form
    const int streamIndex_;
    bool finished_ = false; // flushed: FFmpeg takes no packet any more
};

boost::intrusive_ptr<DecoderFF> DecoderFF::Create(
    const AVCodecParameters& parameters, AVRational timeBase, int streamIndex, const AVDictionary* options)
{
    const AVCodec* codec = avcodec_find_decoder(parameters.codec_id);
    if (!codec)
        TOLVEK_RAISE(
            std::invalid_argument("No decoder for codec " + std::string(avcodec_get_name(parameters.codec_id))));
    return new DecoderFF(OpenContext(*codec, parameters, timeBase, streamIndex, options), timeBase, streamIndex);
}

boost::intrusive_ptr<DecoderFF> DecoderFF::Create(const std::string& decoderName, const AVCodecParameters& parameters,
    AVRational timeBase, int streamIndex, const AVDictionary* options)
{
    const AVCodec* codec = avcodec_find_decoder_by_name(decoderName.c_str());
    if (!codec)
        TOLVEK_RAISE(std::invalid_argument("No decoder named " + decoderName));
    if (codec->id != parameters.codec_id)
        TOLVEK_RAISE(std::invalid_argument(decoderName + " decodes " + avcodec_get_name(codec->id) + ", not "
            + avcodec_get_name(parameters.codec_id)));
    return new DecoderFF(OpenContext(*codec, parameters, timeBase, streamIndex, options), timeBase, streamIndex);
}

DecoderFF::DecoderFF(AVCodecContextPtr context, AVRational timeBase, int streamIndex)
    : state_(std::make_unique<DecoderState>(std::move(context), timeBase, streamIndex))
{
}

DecoderFF::~DecoderFF() = default;

Frames DecoderFF::Decode(const IDataPacket& packet) { return state_->Decode(packet); }

Frames DecoderFF::Decode(const AVPacket& packet) { return state_->Decode(packet); }

Frames DecoderFF::Flush() { return state_->Flush(); }

PixFmt DecoderFF::GetPixelFormat() const { return state_->GetPixelFormat(); }

Conf::FrameInfo DecoderFF::GetFrameInfo() const { return state_->GetFrameInfo(); }

Conf::SampleInfo DecoderFF::GetSampleInfo() const { return state_->GetSampleInfo(); }

int DecoderFF::GetStreamIndex() const { return state_->GetStreamIndex(); }

const AVCodecContext& DecoderFF::GetContext() const { return state_->GetContext(); }

// ---- the work ------------------------------------------------------------------------------

Frames DecoderState::Decode(const IDataPacket& packet)
{
    const auto type = static_cast<MediaType>(context_->codec_type);
    if (packet.GetMediaType() != type)
        TOLVEK_RAISE(std::invalid_argument("Packet of media type "
            + std::to_string(static_cast<int>(packet.GetMediaType())) + " given to the decoder of stream "
            + std::to_string(streamIndex_) + ", of media type " + std::to_string(static_cast<int>(type))));
    return Decode(*FFmpegConversion::CreateAVPacket(packet, timeBase_));
}

Frames DecoderState::Decode(const AVPacket& packet)
{
    if (packet.stream_index != streamIndex_)
        TOLVEK_RAISE(std::invalid_argument("Packet of stream " + std::to_string(packet.stream_index)
            + " given to the decoder of stream " + std::to_string(streamIndex_)));
    return Send(&packet);
}

Frames DecoderState::Flush()
{
    if (finished_)
        return {};
    return Send(nullptr);
}

Frames DecoderState::Send(const AVPacket* packet)
{
    if (finished_)
        TOLVEK_RAISE(std::logic_error("The decoder of stream " + std::to_string(streamIndex_) + " is flushed"));
    Frames frames;
    int status = avcodec_send_packet(context_.get(), packet);
    // Every call takes all the frames FFmpeg has, so it asks for its output to be taken first
    // only where a decoder makes several frames of one packet beyond what it holds.
    if (status == AVERROR(EAGAIN)) {
        Receive(frames);
        status = avcodec_send_packet(context_.get(), packet);
    }
    TOLVEK_CHECK_FFMPEG(status, "avcodec_send_packet");
    finished_ = !packet;
    Receive(frames);
    return frames;
}

void DecoderState::Receive(Frames& frames)
{
    for (;;) {
        const int status = avcodec_receive_frame(context_.get(), decoded_.get());
        if (FFmpegStatus::IsFlow(status))
            return;
        TOLVEK_CHECK_FFMPEG(status, "avcodec_receive_frame");
        const Unref unref{*decoded_};
        decoded_->pts = decoded_->best_effort_timestamp;
        if (context_->codec_type == AVMEDIA_TYPE_VIDEO)
            frames.push_back(FFmpegConversion::CreateDataVideo(*decoded_, timeBase_));
        else
            frames.push_back(FFmpegConversion::CreateDataAudio(*decoded_, timeBase_));
    }
}

// ---- the stream ----------------------------------------------------------------------------

void DecoderState::CheckType(AVMediaType type) const
{
    if (context_->codec_type != type)
        TOLVEK_RAISE(std::logic_error("The decoder of stream " + std::to_string(streamIndex_) + " decodes no "
            + (type == AVMEDIA_TYPE_VIDEO ? "video" : "audio")));
}

PixFmt DecoderState::GetPixelFormat() const
{
    CheckType(AVMEDIA_TYPE_VIDEO);
    return static_cast<PixFmt>(context_->pix_fmt);
}

Conf::FrameInfo DecoderState::GetFrameInfo() const
{
    CheckType(AVMEDIA_TYPE_VIDEO);
    return {static_cast<std::uint32_t>(context_->width), static_cast<std::uint32_t>(context_->height),
        context_->sample_aspect_ratio.num, context_->sample_aspect_ratio.den};
}

Conf::SampleInfo DecoderState::GetSampleInfo() const
{
    CheckType(AVMEDIA_TYPE_AUDIO);
    const std::uint64_t mask = ChannelLayouts::MaskOf(*context_);
    const Conf::SampleFormats format = SampleFormatTolvekFromFFMPEG(context_->sample_fmt);
    const Conf::ChannelLayout layout = ChannelLayoutTolvekFromFFMPEG(mask);
    if (format == Conf::SampleFormats::None || layout == Conf::ChannelLayout::None) {
        const char* name = av_get_sample_fmt_name(context_->sample_fmt);
        TOLVEK_RAISE(std::invalid_argument("The stream of decoder " + std::to_string(streamIndex_) + " has samples of "
            + (name ? name : "no format") + " in " + ChannelLayouts::Name(mask) + ", which audio frames do not hold"));
    }
    return Conf::SampleInfo::Init(format, context_->sample_rate, layout);
}

} // namespace Tolvek::Proc
