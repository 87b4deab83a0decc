/*
 * Turns raw pictures or sound into compressed packet objects through libavcodec. The encoder
 * starts without a context; an explicit Open, or the first frame given to Encode, fills one in,
 * and Commit opens and installs it. From then on a frame must match that context, is cut to the
 * codec's block size if it is sound and the codec demands one, and goes through Send and SendFrame
 * to FFmpeg, after which Receive collects the packets that are ready. Packets may come out much
 * later than their frames, so a map keyed by time stamp carries the durations across. Flush
 * empties first the block cutter and then the codec, and ends the encoder's life.
 */
#include "Proc/MediaTypes/EncoderFF.h"

#include "Proc/MediaTypes/AudioReblockerFF.h"
#include "Proc/Private/ChannelLayouts.h"
#include "Proc/Private/Codecs.h"
#include "Proc/Private/FFmpegConversion.h"
#include "Proc/Private/FFmpegStatus.h"
#include "Proc/Private/Fault.h"
#include "Proc/Private/MediaTime.h"
#include "Proc/Private/Raise.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

namespace Tolvek::Proc {

namespace {

// Why Create refuses the encoder found (`missing` when there is none) for `streamIndex`, or empty.
Fault CodecFault(const AVCodec* codec, const std::string& missing, int streamIndex)
{
    // Has to be the first test, since the ones below read through `codec`.
    if (!codec)
        return Fault::InvalidArgument(missing);
    // FFmpeg's lookups also find subtitle encoders. Later code relies on this refusal when it
    // treats a context that is not video as audio.
    if (codec->type != AVMEDIA_TYPE_VIDEO && codec->type != AVMEDIA_TYPE_AUDIO)
        return Fault::InvalidArgument(std::string(codec->name) + " encodes neither video nor audio");
    if (streamIndex < 0)
        return Fault::InvalidArgument("Stream index " + std::to_string(streamIndex) + " is negative");
    return {};
}

AVPacketPtr NewPacket()
{
    AVPacketPtr packet(av_packet_alloc());
    // Null from av_packet_alloc means out of memory; throwing here lets Receive use the packet
    // without a test.
    if (!packet)
        throw std::bad_alloc();
    return packet;
}

// An empty list stands for a codec that states no restriction, so any format passes here and
// opening the codec has the last word.
bool Takes(const std::vector<int>& formats, int format)
{
    return formats.empty() || std::find(formats.begin(), formats.end(), format) != formats.end();
}

// For messages, as in "yuv420p 1920x1080". FFmpeg returns null for a number it does not know,
// which must not become a std::string.
std::string PictureName(int format, unsigned width, unsigned height)
{
    const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(format));
    return std::string(name ? name : "unknown") + " " + std::to_string(width) + "x" + std::to_string(height);
}

// For messages, as in "fltp 48000 Hz" followed by the layout's name; an unknown format number is
// handled as for pictures.
std::string SoundName(int format, int rate, std::uint64_t mask)
{
    const char* name = av_get_sample_fmt_name(static_cast<AVSampleFormat>(format));
    return std::string(name ? name : "unknown") + " " + std::to_string(rate) + " Hz " + ChannelLayouts::Name(mask);
}

// Frame rates of 24000/1001 and 30000/1001 come back as such from their rounded durations.
AVRational FrameRateOf(long long duration) { return av_d2q(1e6 / static_cast<double>(duration), 0xffff); }

// Drops the references of FFmpeg's packet once it is wrapped, or when wrapping fails.
struct Unref {
    AVPacket& packet;
    // Empties the packet but keeps the AVPacket itself, so that the next receive can fill it
    // again.
    ~Unref() { av_packet_unref(&packet); }
};

} // namespace

// Moves through three stages: unopened (context_ null), open, and finished (finished_ set). The
// accessors of the context and the methods that check, send and receive frames dereference
// context_ without a test, so their callers must have opened the encoder or asked OpenFault first.
class EncoderState {
public:
    using Packets = std::vector<boost::intrusive_ptr<IDataPacket>>;

    // The options are copied because they are applied only when the encoder opens, by which time
    // the caller's dictionary may be gone. The codec can be held by reference, as FFmpeg's codec
    // descriptions live as long as the library.
    EncoderState(const AVCodec& codec, int streamIndex, bool globalHeader, const AVDictionary* options)
        : codec_(codec)
        , streamIndex_(streamIndex)
        , globalHeader_(globalHeader)
        , options_(Codecs::CopyOptions(options))
        , encoded_(NewPacket())
    {
    }

    // The work of EncoderFF's operations of the same names: the packets go into `packets`, and
    // the fault returned is what the operation raises (the packets are then dropped).
    Fault OpenPicture(PixFmt format, const Conf::FrameInfo& info, AVRational frameRate, const AVFrame* colours);
    Fault Open(const Conf::SampleInfo& info);
    Fault Encode(const boost::intrusive_ptr<IDataMedia>& frame, Packets& packets);
    Fault Flush(Packets& packets);
    bool IsOpen() const { return context_ != nullptr; }
    Fault CopyParameters(AVCodecParameters& parameters) const;
    // Why the stream's parameters cannot be given: the encoder is not open.
    Fault OpenFault() const;
    AVRational GetTimeBase() const { return context_->time_base; }
    int GetStreamIndex() const { return streamIndex_; }
    const AVCodecContext& GetContext() const { return *context_; }

private:
    Fault OpenFromFrame(const IDataMedia& frame);
    Fault Commit(AVCodecContextPtr context);
    Fault UnopenedFault(AVMediaType type) const;
    Fault PictureFault(const IDataVideo& picture) const;
    Fault SoundFault(const IDataAudio& sound) const;
    Fault Send(const IData& frame, Packets& packets);
    Fault SendFrame(const AVFrame* frame, std::int64_t duration, Packets& packets);
    Fault Receive(Packets& packets);
    std::int64_t DurationOf(const AVPacket& packet);

    const AVCodec& codec_;
    const int streamIndex_;
    const bool globalHeader_;
    const AVDictionaryPtr options_;                  // applied at Open
    AVCodecContextPtr context_;                      // null until open
    const AVPacketPtr encoded_;                      // the packet FFmpeg writes into; unreferenced between calls
    boost::intrusive_ptr<AudioReblockerFF> blocks_;  // fixed frame sizes only
    std::map<std::int64_t, std::int64_t> durations_; // frames sent and not yet coded: pts -> duration, in the time base
    bool finished_ = false;                          // flushed: FFmpeg takes no frame any more
};

boost::intrusive_ptr<EncoderFF> EncoderFF::Create(
    const std::string& codecName, int streamIndex, bool globalHeader, const AVDictionary* options)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(codecName.c_str());
    // Also covers the null codec, so the dereference below is reached only with an encoder that
    // was found.
    TOLVEK_CHECK_FAULT(CodecFault(codec, "No encoder named " + codecName, streamIndex));
    return new EncoderFF(*codec, streamIndex, globalHeader, options);
}

boost::intrusive_ptr<EncoderFF> EncoderFF::Create(
    AVCodecID codec, int streamIndex, bool globalHeader, const AVDictionary* options)
{
    // Gives FFmpeg's default encoder for the codec id, which depends on how FFmpeg was built; the
    // form by name picks a particular one.
    const AVCodec* encoder = avcodec_find_encoder(codec);
    TOLVEK_CHECK_FAULT(
        CodecFault(encoder, "No encoder for codec " + std::string(avcodec_get_name(codec)), streamIndex));
    return new EncoderFF(*encoder, streamIndex, globalHeader, options);
}

EncoderFF::EncoderFF(const AVCodec& codec, int streamIndex, bool globalHeader, const AVDictionary* options)
    : state_(std::make_unique<EncoderState>(codec, streamIndex, globalHeader, options))
{
}

// Defined where EncoderState is complete, as the deletion of state_ requires.
EncoderFF::~EncoderFF() = default;

void EncoderFF::Open(PixFmt format, const Conf::FrameInfo& info, AVRational frameRate)
{
    // There is no picture yet to take colour properties from, so null leaves the context's
    // defaults in place.
    TOLVEK_CHECK_FAULT(state_->OpenPicture(format, info, frameRate, nullptr));
}

void EncoderFF::Open(const Conf::SampleInfo& info) { TOLVEK_CHECK_FAULT(state_->Open(info)); }

std::vector<boost::intrusive_ptr<IDataPacket>> EncoderFF::Encode(const boost::intrusive_ptr<IDataMedia>& frame)
{
    EncoderState::Packets packets;
    TOLVEK_CHECK_FAULT(state_->Encode(frame, packets));
    return packets;
}

std::vector<boost::intrusive_ptr<IDataPacket>> EncoderFF::Flush()
{
    EncoderState::Packets packets;
    TOLVEK_CHECK_FAULT(state_->Flush(packets));
    return packets;
}

bool EncoderFF::IsOpen() const { return state_->IsOpen(); }

void EncoderFF::CopyParameters(AVCodecParameters& parameters) const
{
    TOLVEK_CHECK_FAULT(state_->CopyParameters(parameters));
}

AVRational EncoderFF::GetTimeBase() const
{
    // Before opening there is no context, and the state's accessor would dereference null.
    TOLVEK_CHECK_FAULT(state_->OpenFault());
    return state_->GetTimeBase();
}

int EncoderFF::GetStreamIndex() const { return state_->GetStreamIndex(); }

const AVCodecContext& EncoderFF::GetContext() const
{
    TOLVEK_CHECK_FAULT(state_->OpenFault());
    return state_->GetContext();
}

// ---- opening -------------------------------------------------------------------------------

Fault EncoderState::OpenPicture(
    PixFmt format, const Conf::FrameInfo& info, AVRational frameRate, const AVFrame* colours)
{
    // Checks the stage and the kind of codec before anything is built, so calling this on an open
    // encoder leaves its context alone.
    if (Fault fault = UnopenedFault(AVMEDIA_TYPE_VIDEO))
        return fault;
    const std::vector<int> formats = Codecs::PixelFormats(codec_);
    if (!Takes(formats, static_cast<int>(format)))
        return Fault::InvalidArgument(std::string(codec_.name) + " takes no pixel format "
            + PictureName(static_cast<int>(format), info.width, info.height) + "; it takes "
            + Codecs::PixelFormatNames(formats));
    // The sizes are unsigned, so zero is the one empty case to look for.
    if (info.width == 0 || info.height == 0)
        return Fault::InvalidArgument(
            "Picture size " + std::to_string(info.width) + "x" + std::to_string(info.height) + " is empty");
    // The time base below is the inverse of this rate, so a zero or negative part would give a
    // time base that cannot count time.
    if (frameRate.num <= 0 || frameRate.den <= 0)
        return Fault::InvalidArgument(
            "Frame rate " + std::to_string(frameRate.num) + "/" + std::to_string(frameRate.den) + " is not positive");
    AVCodecContextPtr context = Codecs::NewContext(codec_);
    context->pix_fmt = static_cast<AVPixelFormat>(format);
    context->width = static_cast<int>(info.width);
    context->height = static_cast<int>(info.height);
    // 0/1 is FFmpeg's way of saying that the pixel aspect is unknown, used when the denominator
    // given is not positive.
    context->sample_aspect_ratio = info.aspectDen > 0 ? AVRational{info.aspectNum, info.aspectDen} : AVRational{0, 1};
    context->framerate = frameRate;
    // One tick is one frame: at 25/1 the time base is 1/25, and a picture at 40000 µs gets time
    // stamp 1.
    context->time_base = av_inv_q(frameRate);
    // Colour properties go in before Commit, because an encoder may write them into the stream
    // headers it makes while opening.
    if (colours) {
        context->color_range = colours->color_range;
        context->colorspace = colours->colorspace;
        context->color_primaries = colours->color_primaries;
        context->color_trc = colours->color_trc;
        context->chroma_sample_location = colours->chroma_location;
    }
    return Commit(std::move(context));
}

Fault EncoderState::Open(const Conf::SampleInfo& info)
{
    if (Fault fault = UnopenedFault(AVMEDIA_TYPE_AUDIO))
        return fault;
    // The format's number is used as an AVSampleFormat and the layout's as an FFmpeg channel mask,
    // so both enumerations must keep FFmpeg's values.
    const int format = static_cast<int>(info.sampleFormat.format);
    const auto mask = static_cast<std::uint64_t>(info.channelLayout.layout);
    const std::vector<int> formats = Codecs::SampleFormats(codec_);
    if (!Takes(formats, format))
        return Fault::InvalidArgument(std::string(codec_.name) + " takes no sample format "
            + SoundName(format, info.sampleRate, mask) + "; it takes " + Codecs::SampleFormatNames(formats));
    // The rate becomes the denominator of the time base below, so it must be above zero.
    if (info.sampleRate <= 0)
        return Fault::InvalidArgument("Sample rate " + std::to_string(info.sampleRate) + " is not positive");
    if (info.channelLayout.channels == 0)
        return Fault::InvalidArgument("Channel layout " + std::to_string(mask) + " has no channels");
    AVCodecContextPtr context = Codecs::NewContext(codec_);
    context->sample_fmt = static_cast<AVSampleFormat>(format);
    context->sample_rate = info.sampleRate;
    ChannelLayouts::SetChannels(*context, mask);
    // One tick is one sample: at 48000 Hz a frame of 1024 samples lasts 1024 ticks, about 21333
    // µs.
    context->time_base = AVRational{1, info.sampleRate};
    return Commit(std::move(context));
}

Fault EncoderState::OpenFromFrame(const IDataMedia& frame)
{
    // Sound describes itself fully through its format, rate and layout, so unlike a picture it
    // needs no further condition to open the encoder.
    if (const auto* sound = dynamic_cast<const IDataAudio*>(&frame))
        return Open(sound->GetSampleInfo());
    const auto* picture = dynamic_cast<const IDataVideo*>(&frame);
    if (!picture)
        return Fault::InvalidArgument("The " + std::string(codec_.name) + " encoder takes video or audio frames");
    // The frame rate is derived by dividing by this duration, so an unset, zero or negative one
    // cannot be used. A duration of 40000 µs gives 1000000 / 40000 = 25 frames a second.
    if (picture->GetDuration() == UnsetTime || picture->GetDuration() <= 0)
        return Fault::InvalidArgument("The first picture gives the " + std::string(codec_.name)
            + " encoder no frame rate: its duration is unset; open the encoder with one");
    return OpenPicture(
        picture->GetPixelFormat(), picture->GetFrameInfo(), FrameRateOf(picture->GetDuration()), &picture->GetFrame());
}

// Opens the prepared context and installs it as the last step, so that a failed opening leaves the
// encoder unopened and another Open or first frame can try again.
Fault EncoderState::Commit(AVCodecContextPtr context)
{
    // Must be set before the codec is opened. It asks for the codec's headers in the context's
    // extradata rather than in the key frames, as containers such as MP4 need them.
    if (globalHeader_)
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The stored options are passed as they are and not consumed, so they still apply if a later
    // attempt follows a failure.
    if (Fault fault = Codecs::Open(*context, options_.get()))
        return fault;
    // frame_size is known only once the codec is open. AAC, for example, sets 1024 and needs
    // blocks of exactly that many samples, while PCM encoders leave it at 0 and take any length.
    const bool fixedSize = context->codec_type == AVMEDIA_TYPE_AUDIO && context->frame_size > 0
        && !(codec_.capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
    // Created while the context is still local: if this throws, neither member has changed, and
    // the two moves below cannot fail, so context_ and blocks_ change together.
    boost::intrusive_ptr<AudioReblockerFF> blocks = fixedSize ? AudioReblockerFF::Create(context->frame_size) : nullptr;
    context_ = std::move(context);
    blocks_ = std::move(blocks);
    return {};
}

Fault EncoderState::UnopenedFault(AVMediaType type) const
{
    if (context_)
        return Fault::LogicError("The " + std::string(codec_.name) + " encoder is open already");
    // codec_.type is known without a context, which allows a picture format given to an audio
    // encoder to be refused before opening.
    if (codec_.type != type)
        return Fault::InvalidArgument(
            std::string(codec_.name) + " is no " + (type == AVMEDIA_TYPE_VIDEO ? "video" : "audio") + " encoder");
    return {};
}

Fault EncoderState::OpenFault() const
{
    if (context_)
        return {};
    return Fault::LogicError("The " + std::string(codec_.name) + " encoder is not open");
}

// ---- frames in, packets out ----------------------------------------------------------------

Fault EncoderState::Encode(const boost::intrusive_ptr<IDataMedia>& frame, Packets& packets)
{
    // Must precede the opening below, which dereferences the frame.
    if (!frame)
        return Fault::InvalidArgument("Null frame given to the " + std::string(codec_.name) + " encoder");
    if (finished_)
        return Fault::LogicError("The " + std::string(codec_.name) + " encoder is flushed");
    // The frame that opens the encoder is not used up by it: it goes on through the checks below
    // and is encoded like the others.
    if (!context_) {
        if (Fault fault = OpenFromFrame(*frame))
            return fault;
    }
    if (context_->codec_type == AVMEDIA_TYPE_VIDEO) {
        // The cast gives null for sound, so a frame of the wrong kind becomes a fault here, and
        // Send can later use a static cast.
        const auto* picture = dynamic_cast<const IDataVideo*>(frame.get());
        if (!picture)
            return Fault::InvalidArgument("The " + std::string(codec_.name) + " encoder takes video frames");
        if (Fault fault = PictureFault(*picture))
            return fault;
        return Send(*picture, packets);
    }
    // Kept as a counted pointer because the block cutter is handed the frame itself, not just a
    // view of it.
    const boost::intrusive_ptr<IDataAudio> sound = boost::dynamic_pointer_cast<IDataAudio>(frame);
    if (!sound)
        return Fault::InvalidArgument("The " + std::string(codec_.name) + " encoder takes audio frames");
    if (Fault fault = SoundFault(*sound))
        return fault;
    // Without a block cutter the codec takes frames of any length, so the frame goes out as it
    // came.
    if (!blocks_)
        return Send(*sound, packets);
    blocks_->Push(sound);
    // One frame may yield no block, one or several. With blocks of 1024, a first frame of 3000
    // samples gives two and leaves 952 waiting for the next Encode or for Flush.
    while (const boost::intrusive_ptr<IDataAudio> block = blocks_->Pop()) {
        if (Fault fault = Send(*block, packets))
            return fault;
    }
    return {};
}

Fault EncoderState::Flush(Packets& packets)
{
    // Flushing an encoder that was not opened is a fault, not an empty result, because there is no
    // codec to drain.
    if (Fault fault = OpenFault())
        return fault;
    // A second Flush returns no packets; sending the null frame again would only make FFmpeg
    // report the end of the stream as an error.
    if (finished_)
        return {};
    // The rest goes as a shorter last frame; FFmpeg fills it up with silence for an encoder that
    // takes none (AC-3).
    while (const boost::intrusive_ptr<IDataAudio> block = blocks_ ? blocks_->Drain(false) : nullptr) {
        if (Fault fault = Send(*block, packets))
            return fault;
    }
    // Set after the remaining sound is sent, so a fault there does not mark the encoder as
    // flushed, but before the null frame, so a fault while draining does.
    finished_ = true;
    // The null frame starts the draining. The duration is ignored, since SendFrame records one
    // only for a real frame.
    return SendFrame(nullptr, UnsetTime, packets);
}

Fault EncoderState::PictureFault(const IDataVideo& picture) const
{
    const Conf::FrameInfo& info = picture.GetFrameInfo();
    const int format = static_cast<int>(picture.GetPixelFormat());
    // The open context fixes format and size for the whole stream, so they must be equal. Pixel
    // aspect, colours and duration are not compared, and a picture that differs in those is
    // accepted.
    if (format == context_->pix_fmt && info.width == static_cast<unsigned>(context_->width)
        && info.height == static_cast<unsigned>(context_->height))
        return {};
    return Fault::InvalidArgument("Picture of " + PictureName(format, info.width, info.height) + " given to the "
        + codec_.name + " encoder of "
        + PictureName(
            context_->pix_fmt, static_cast<unsigned>(context_->width), static_cast<unsigned>(context_->height)));
}

Fault EncoderState::SoundFault(const IDataAudio& sound) const
{
    const int format = static_cast<int>(sound.GetSampleFormat());
    const auto mask = static_cast<std::uint64_t>(sound.GetChannelLayout());
    // The time base is one sample at the opening rate, so a frame of another rate would be timed
    // wrongly as well as sound wrong. Nothing is resampled or remixed here.
    if (format == context_->sample_fmt && sound.GetSampleRate() == context_->sample_rate
        && mask == ChannelLayouts::Mask(*context_))
        return {};
    return Fault::InvalidArgument("Samples of " + SoundName(format, sound.GetSampleRate(), mask) + " given to the "
        + codec_.name + " encoder of "
        + SoundName(context_->sample_fmt, context_->sample_rate, ChannelLayouts::Mask(*context_)));
}

// The static casts rely on Encode having checked the kind of frame; blocks from the cutter are
// sound by their type.
Fault EncoderState::Send(const IData& frame, Packets& packets)
{
    // The AVFrame is held until SendFrame returns, which is enough because FFmpeg takes its own
    // reference to the data.
    const AVFramePtr given = context_->codec_type == AVMEDIA_TYPE_VIDEO
        ? FFmpegConversion::CreateAVFrame(static_cast<const IDataVideo&>(frame), context_->time_base)
        : FFmpegConversion::CreateAVFrame(static_cast<const IDataAudio&>(frame), context_->time_base);
    return SendFrame(given.get(), MediaTime::DurationToTimeBase(frame.GetDuration(), context_->time_base), packets);
}

Fault EncoderState::SendFrame(const AVFrame* frame, std::int64_t duration, Packets& packets)
{
    // Null tells FFmpeg that no more frames follow, and it then releases the packets it kept back
    // for lookahead and reordering.
    int status = avcodec_send_frame(context_.get(), frame);
    // Every call takes all the packets FFmpeg has, so it asks for its output to be taken first
    // only where an encoder makes several packets of one frame beyond what it holds.
    if (status == AVERROR(EAGAIN)) {
        if (Fault fault = Receive(packets))
            return fault;
        // EAGAIN means the frame was not accepted, so it is offered again once the waiting packets
        // have made room.
        status = avcodec_send_frame(context_.get(), frame);
    }
    if (status < 0)
        return Fault::FFmpeg("avcodec_send_frame", status);
    // Recorded only for a frame FFmpeg has accepted, and before Receive, because the frame's own
    // packet may come out at once. Should two frames share a time stamp, the later duration
    // replaces the earlier.
    if (frame && duration > 0)
        durations_[frame->pts] = duration;
    return Receive(packets);
}

Fault EncoderState::Receive(Packets& packets)
{
    const auto type = static_cast<MediaType>(context_->codec_type);
    for (;;) {
        const int status = avcodec_receive_packet(context_.get(), encoded_.get());
        // Ends the loop without a fault: EAGAIN asks for more frames, and AVERROR_EOF says that
        // draining is complete.
        if (FFmpegStatus::IsFlow(status))
            return {};
        if (status < 0)
            return Fault::FFmpeg("avcodec_receive_packet", status);
        const Unref unref{*encoded_};
        // Called even for a packet that has a duration already, since it also removes old entries
        // from the map.
        const std::int64_t duration = DurationOf(*encoded_);
        // A duration set by the encoder itself wins; the remembered one only fills a gap, and 0
        // stays when neither is known.
        if (encoded_->duration == 0)
            encoded_->duration = duration;
        boost::intrusive_ptr<IDataPacket> packet
            = FFmpegConversion::CreateDataPacket(*encoded_, context_->time_base, type);
        // The encoder knows nothing of the output's streams, so the index given at creation is put
        // on each packet here.
        packet->SetStreamIndex(streamIndex_);
        packets.push_back(std::move(packet));
    }
}

// The duration of the frame the packet codes, 0 when unknown; forgets it and every frame before
// the packet's decoding time, whose packets have all come out (each packet's pts is at least its
// dts, and dts grow).
std::int64_t EncoderState::DurationOf(const AVPacket& packet)
{
    std::int64_t duration = 0;
    // Looked up by pts because packets leave in decoding order, not in the order the frames came
    // in. A pts that no sent frame had, such as a negative one for an audio encoder's priming
    // samples, yields 0.
    if (const auto found = durations_.find(packet.pts); found != durations_.end()) {
        duration = found->second;
        durations_.erase(found);
    }
    // Clears entries whose frames got no packet with their pts, which would otherwise pile up.
    // With 4, 5 and 8 left and a dts of 6, lower_bound stops at 8, so 4 and 5 go. A packet without
    // a dts gives no such limit.
    if (packet.dts != AV_NOPTS_VALUE)
        durations_.erase(durations_.begin(), durations_.lower_bound(packet.dts));
    return duration;
}

// ---- the stream ----------------------------------------------------------------------------

Fault EncoderState::CopyParameters(AVCodecParameters& parameters) const
{
    // The extradata and other values the codec settles while opening are part of what is copied,
    // so an unopened encoder has nothing complete to give.
    if (Fault fault = OpenFault())
        return fault;
    // FFmpeg frees what `parameters` held before and copies the extradata, so the result stays
    // valid after the encoder is gone.
    if (const int status = avcodec_parameters_from_context(&parameters, context_.get()); status < 0)
        return Fault::FFmpeg("avcodec_parameters_from_context", status);
    return {};
}

} // namespace Tolvek::Proc
