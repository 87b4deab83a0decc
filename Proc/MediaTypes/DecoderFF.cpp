/*
 * Turns one stream's compressed packets into video or audio frame objects through libavcodec's
 * send and receive calls. Create finds a codec, OpenContext checks the stream's description and
 * opens a context for it, and DecoderState then keeps that context together with the one AVFrame
 * that FFmpeg fills. Decode and Flush meet in Send, which hands FFmpeg a packet, or a null one at
 * the end, and lets Receive empty the decoder into the caller's vector. The state's methods report
 * refusals as a Fault, which the DecoderFF methods raise, so a query of the picture or sound
 * checks its fault first.
 */
#include "Proc/MediaTypes/DecoderFF.h"

#include "FFBridge/FFBridge.h"
#include "Proc/Private/ChannelLayouts.h"
#include "Proc/Private/Codecs.h"
#include "Proc/Private/FFmpegConversion.h"
#include "Proc/Private/FFmpegStatus.h"
#include "Proc/Private/Fault.h"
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
    // av_frame_alloc reports lack of memory with null, which is turned into an exception here so
    // that DecoderState can use its frame without a test.
    if (!frame)
        throw std::bad_alloc();
    return frame;
}

// Drops the decoder's frame's references when the frame has been wrapped, or when wrapping fails.
struct Unref {
    AVFrame& frame;
    // av_frame_unref releases the buffers but keeps the AVFrame itself, which goes back to its
    // defaults and can be filled again by the next receive.
    ~Unref() { av_frame_unref(&frame); }
};

// Makes `context`, a context of `codec` opened for the stream, everything the decoder is made of
// checked first; the fault that Create raises.
Fault OpenContext(AVCodecContextPtr& context, const AVCodec& codec, const AVCodecParameters& parameters,
    AVRational timeBase, int streamIndex, const AVDictionary* options)
{
    if (std::string fault = MediaTime::TimeBaseFault(timeBase); !fault.empty())
        return Fault::InvalidArgument(std::move(fault));
    if (streamIndex < 0)
        return Fault::InvalidArgument("Stream index " + std::to_string(streamIndex) + " is negative");
    // Receive wraps whatever is not video as audio, so subtitle, data and attachment streams have
    // to be turned away here.
    if (parameters.codec_type != AVMEDIA_TYPE_VIDEO && parameters.codec_type != AVMEDIA_TYPE_AUDIO)
        return Fault::InvalidArgument("No frame decoder for a stream of "
            + std::string(avcodec_get_name(parameters.codec_id)) + ": it is neither video nor audio");
    // Built in a local, so that a failure further down frees the half-made context and leaves the
    // caller's `context` as it was.
    AVCodecContextPtr made = Codecs::NewContext(codec);
    if (const int status = avcodec_parameters_to_context(made.get(), &parameters); status < 0)
        return Fault::FFmpeg("avcodec_parameters_to_context", status);
    // Codec parameters carry no time base, so the copy above leaves this unset. It tells the
    // decoder in what unit packet times are, and is set before the codec is opened.
    made->pkt_timebase = timeBase;
    // A Fault tests true when it holds a failure; the empty one returned at the end means success.
    if (Fault fault = Codecs::Open(*made, options))
        return fault;
    context = std::move(made);
    return {};
}

} // namespace

using Frames = std::vector<boost::intrusive_ptr<IDataMedia>>;

class DecoderState {
public:
    // The context is already a member when NewFrame runs, so if that throws std::bad_alloc the
    // context is freed with it.
    DecoderState(AVCodecContextPtr context, AVRational timeBase, int streamIndex)
        : context_(std::move(context))
        , decoded_(NewFrame())
        , timeBase_(timeBase)
        , streamIndex_(streamIndex)
    {
    }

    // The work of DecoderFF's operations of the same names: the frames go into `frames`, and the
    // fault returned is what the operation raises (the frames are then dropped).
    Fault Decode(const IDataPacket& packet, Frames& frames);
    Fault Decode(const AVPacket& packet, Frames& frames);
    Fault Flush(Frames& frames);
    // Why the stream's picture format, size (`type` video) or samples (audio) cannot be given.
    Fault TypeFault(AVMediaType type) const;
    Fault SampleInfoFault() const;
    // A plain cast, which relies on PixFmt having the same numbers as AVPixelFormat. On an audio
    // context the value means nothing, hence the TypeFault check in DecoderFF::GetPixelFormat.
    PixFmt GetPixelFormat() const { return static_cast<PixFmt>(context_->pix_fmt); }
    Conf::FrameInfo GetFrameInfo() const;
    Conf::SampleInfo GetSampleInfo() const;
    int GetStreamIndex() const { return streamIndex_; }
    const AVCodecContext& GetContext() const { return *context_; }

private:
    Fault Send(const AVPacket* packet, Frames& frames);
    Fault Receive(Frames& frames);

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
    // Tested before OpenContext, which takes the codec by reference and so cannot be given a null
    // one.
    if (!codec)
        TOLVEK_RAISE(
            std::invalid_argument("No decoder for codec " + std::string(avcodec_get_name(parameters.codec_id))));
    AVCodecContextPtr context;
    TOLVEK_CHECK_FAULT(OpenContext(context, *codec, parameters, timeBase, streamIndex, options));
    return new DecoderFF(std::move(context), timeBase, streamIndex);
}

boost::intrusive_ptr<DecoderFF> DecoderFF::Create(const std::string& decoderName, const AVCodecParameters& parameters,
    AVRational timeBase, int streamIndex, const AVDictionary* options)
{
    const AVCodec* codec = avcodec_find_decoder_by_name(decoderName.c_str());
    if (!codec)
        TOLVEK_RAISE(std::invalid_argument("No decoder named " + decoderName));
    // The lookup by name knows nothing of the stream, so the codec ids are compared here:
    // "libdav1d" with H.264 parameters is refused before a context is made.
    if (codec->id != parameters.codec_id)
        TOLVEK_RAISE(std::invalid_argument(decoderName + " decodes " + avcodec_get_name(codec->id) + ", not "
            + avcodec_get_name(parameters.codec_id)));
    AVCodecContextPtr context;
    TOLVEK_CHECK_FAULT(OpenContext(context, *codec, parameters, timeBase, streamIndex, options));
    return new DecoderFF(std::move(context), timeBase, streamIndex);
}

DecoderFF::DecoderFF(AVCodecContextPtr context, AVRational timeBase, int streamIndex)
    : state_(std::make_unique<DecoderState>(std::move(context), timeBase, streamIndex))
{
}

// Defined here, where DecoderState is complete; in the header it is only declared, and
// std::unique_ptr could not delete it there.
DecoderFF::~DecoderFF() = default;

Frames DecoderFF::Decode(const IDataPacket& packet)
{
    Frames frames;
    TOLVEK_CHECK_FAULT(state_->Decode(packet, frames));
    return frames;
}

Frames DecoderFF::Decode(const AVPacket& packet)
{
    Frames frames;
    TOLVEK_CHECK_FAULT(state_->Decode(packet, frames));
    return frames;
}

Frames DecoderFF::Flush()
{
    Frames frames;
    TOLVEK_CHECK_FAULT(state_->Flush(frames));
    return frames;
}

PixFmt DecoderFF::GetPixelFormat() const
{
    TOLVEK_CHECK_FAULT(state_->TypeFault(AVMEDIA_TYPE_VIDEO));
    return state_->GetPixelFormat();
}

Conf::FrameInfo DecoderFF::GetFrameInfo() const
{
    TOLVEK_CHECK_FAULT(state_->TypeFault(AVMEDIA_TYPE_VIDEO));
    return state_->GetFrameInfo();
}

Conf::SampleInfo DecoderFF::GetSampleInfo() const
{
    // Checked first because the conversion itself has no way to report a format or layout without
    // a counterpart.
    TOLVEK_CHECK_FAULT(state_->SampleInfoFault());
    return state_->GetSampleInfo();
}

int DecoderFF::GetStreamIndex() const { return state_->GetStreamIndex(); }

const AVCodecContext& DecoderFF::GetContext() const { return state_->GetContext(); }

// ---- the work ------------------------------------------------------------------------------

Fault DecoderState::Decode(const IDataPacket& packet, Frames& frames)
{
    const auto type = static_cast<MediaType>(context_->codec_type);
    // MediaType is compared by number with FFmpeg's codec_type. The stream index is not looked at
    // here, since the AVPacket form below checks it.
    if (packet.GetMediaType() != type)
        return Fault::InvalidArgument("Packet of media type " + std::to_string(static_cast<int>(packet.GetMediaType()))
            + " given to the decoder of stream " + std::to_string(streamIndex_) + ", of media type "
            + std::to_string(static_cast<int>(type)));
    // The conversion brings microseconds into the stream's time base: with 1/90000, 40000 µs
    // become 3600 ticks. The temporary AVPacket lives until the whole call has returned, which is
    // long enough because FFmpeg keeps its own reference to the payload.
    return Decode(*FFmpegConversion::CreateAVPacket(packet, timeBase_), frames);
}

Fault DecoderState::Decode(const AVPacket& packet, Frames& frames)
{
    if (packet.stream_index != streamIndex_)
        return Fault::InvalidArgument("Packet of stream " + std::to_string(packet.stream_index)
            + " given to the decoder of stream " + std::to_string(streamIndex_));
    return Send(&packet, frames);
}

Fault DecoderState::Flush(Frames& frames)
{
    // Send would answer a finished decoder with a logic error, so a repeated Flush has to leave
    // before it.
    if (finished_)
        return {};
    return Send(nullptr, frames);
}

Fault DecoderState::Send(const AVPacket* packet, Frames& frames)
{
    // Send is the one way into FFmpeg for both packets and the flush, so this single test guards
    // both Decode forms.
    if (finished_)
        return Fault::LogicError("The decoder of stream " + std::to_string(streamIndex_) + " is flushed");
    // A null packet puts the codec into draining mode: it gives up the frames it was holding back
    // for reordering and accepts no more input.
    int status = avcodec_send_packet(context_.get(), packet);
    // Every call takes all the frames FFmpeg has, so it asks for its output to be taken first
    // only where a decoder makes several frames of one packet beyond what it holds.
    if (status == AVERROR(EAGAIN)) {
        // These frames come before those of the current packet, and appending to the same vector
        // keeps them in order.
        if (Fault fault = Receive(frames))
            return fault;
        // EAGAIN means the packet was not taken, so it must be sent again or its data would be
        // missing from the stream.
        status = avcodec_send_packet(context_.get(), packet);
    }
    // Returning before finished_ is touched means that a flush FFmpeg did not accept can be tried
    // again.
    if (status < 0)
        return Fault::FFmpeg("avcodec_send_packet", status);
    // Set before the frames are fetched: once FFmpeg has taken the null packet the decoder is
    // finished, even if Receive then fails.
    finished_ = !packet;
    return Receive(frames);
}

Fault DecoderState::Receive(Frames& frames)
{
    for (;;) {
        const int status = avcodec_receive_frame(context_.get(), decoded_.get());
        // The normal way out of the loop. avcodec_receive_frame answers EAGAIN when it needs
        // another packet and AVERROR_EOF when it is drained, and neither is a failure.
        if (FFmpegStatus::IsFlow(status))
            return {};
        if (status < 0)
            return Fault::FFmpeg("avcodec_receive_frame", status);
        // Scoped to one pass of the loop, so the frame is released after it is wrapped and
        // decoded_ holds nothing between calls.
        const Unref unref{*decoded_};
        // Must come before the wrapping, which takes the frame's time from pts. FFmpeg's estimate
        // can fill in a time where the packet gave no pts, for instance from its dts.
        decoded_->pts = decoded_->best_effort_timestamp;
        if (context_->codec_type == AVMEDIA_TYPE_VIDEO)
            frames.push_back(FFmpegConversion::CreateDataVideo(*decoded_, timeBase_));
        else
            frames.push_back(FFmpegConversion::CreateDataAudio(*decoded_, timeBase_));
    }
}

// ---- the stream ----------------------------------------------------------------------------

Fault DecoderState::TypeFault(AVMediaType type) const
{
    if (context_->codec_type == type)
        return {};
    return Fault::LogicError("The decoder of stream " + std::to_string(streamIndex_) + " decodes no "
        + (type == AVMEDIA_TYPE_VIDEO ? "video" : "audio"));
}

Conf::FrameInfo DecoderState::GetFrameInfo() const
{
    // width and height are the visible size, not the coded one: an H.264 picture coded as
    // 1920x1088 and cropped to 1080 lines gives 1080 here.
    return {static_cast<std::uint32_t>(context_->width), static_cast<std::uint32_t>(context_->height),
        context_->sample_aspect_ratio.num, context_->sample_aspect_ratio.den};
}

Fault DecoderState::SampleInfoFault() const
{
    // The type comes first because a video context has no sample format or layout to judge, and
    // the caller should hear that the kind of stream is wrong.
    if (Fault fault = TypeFault(AVMEDIA_TYPE_AUDIO))
        return fault;
    const std::uint64_t mask = ChannelLayouts::MaskOf(*context_);
    // Both converters answer None for a value without a counterpart, and one None is enough for a
    // refusal.
    if (SampleFormatTolvekFromFFMPEG(context_->sample_fmt) != Conf::SampleFormats::None
        && ChannelLayoutTolvekFromFFMPEG(mask) != Conf::ChannelLayout::None)
        return {};
    // FFmpeg has no name for AV_SAMPLE_FMT_NONE and returns null, which must not reach the string
    // concatenation.
    const char* name = av_get_sample_fmt_name(context_->sample_fmt);
    return Fault::InvalidArgument("The stream of decoder " + std::to_string(streamIndex_) + " has samples of "
        + (name ? name : "no format") + " in " + ChannelLayouts::Name(mask) + ", which audio frames do not hold");
}

// Expects SampleInfoFault to have been empty; otherwise the result could carry a format or layout
// of None.
Conf::SampleInfo DecoderState::GetSampleInfo() const
{
    return Conf::SampleInfo::Init(SampleFormatTolvekFromFFMPEG(context_->sample_fmt), context_->sample_rate,
        ChannelLayoutTolvekFromFFMPEG(ChannelLayouts::MaskOf(*context_)));
}

} // namespace Tolvek::Proc
