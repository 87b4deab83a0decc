#pragma once

#include "Conf/FrameInfo.h"
#include "Conf/PixFmt.h"
#include "Conf/SampleInfo.h"
#include "Media/IData.h"
#include "Media/IDataPacket.h"
#include "Proc/MediaTypes/Export.h"
#include "Proc/MediaTypes/RefCounted.h"
#include "Proc/MediaTypes/TagFFmpegStatus.h"
#include "Proc/Wrappers/SafeTypes.h"

#include <boost/intrusive_ptr.hpp>

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavcodec/packet.h>
#include <libavutil/dict.h>
#include <libavutil/rational.h>
}

#include <memory>
#include <string>
#include <vector>

namespace Tolvek::Proc {

class DecoderState;

// One stream's FFmpeg decoder: packets in, the frames that are ready out, as video frames
// (IDataVideo) for a video stream and audio frames (IDataAudio) for an audio one, made through
// the bridge (CreateDataVideo, CreateDataAudio). A video frame shares the decoder's buffers (no
// pixel is copied; a decoder keeps its reference pictures, so GetUnusedCopy copies); an audio frame
// holds one copy of the decoded samples. Times are microseconds: each frame's time stamp is
// FFmpeg's best-effort time stamp of the frame, its duration the frame's, both converted from the
// stream's time base.
//
// The decoder owns its codec context and nothing of its callers: a packet is read during the call
// (FFmpeg takes its own reference to the payload), and the frames handed out are the caller's.
// Failures of FFmpeg calls raise Tolvek::Exception naming the call with FFmpeg's text and its
// TagFFmpegStatus ("avcodec_send_packet: Invalid data found when processing input"), std::bad_alloc
// where FFmpeg runs out of memory; the decoder stays usable after either, but the frames FFmpeg
// had already handed over in a call that fails are lost. Once flushed it is finished: further
// packets are refused with std::logic_error.
//
// Exported whole: callers hold and call this class itself, not an interface.
class TOLVEK_EXPORT DecoderFF final : public RefCounted<IRefCountable> {
public:
    // Opens FFmpeg's decoder for the stream of `streamIndex` whose codec parameters are
    // `parameters` (a demuxer's AVStream::codecpar, copied) and whose time base is `timeBase` (the
    // AVStream's), with a copy of `options` (may be null; codec options such as "threads").
    // Raises std::invalid_argument for a time base that is not positive, a negative stream index,
    // a stream of neither video nor audio, a codec FFmpeg has no decoder for ("No decoder for
    // codec NAME") and an option the decoder does not take; an FFmpeg failure as the class raises
    // them.
    static boost::intrusive_ptr<DecoderFF> Create(const AVCodecParameters& parameters, AVRational timeBase,
        int streamIndex, const AVDictionary* options = nullptr);
    // As the previous form with FFmpeg's decoder `decoderName` ("libdav1d" rather than "av1", say),
    // which must decode the stream's codec: another is refused with std::invalid_argument ("mpeg4
    // decodes mpeg4, not pcm_s16le"), as is a name FFmpeg has no decoder of.
    static boost::intrusive_ptr<DecoderFF> Create(const std::string& decoderName, const AVCodecParameters& parameters,
        AVRational timeBase, int streamIndex, const AVDictionary* options = nullptr);

    // The frames `packet` completes, oldest first (often none, or several). The packet's times are
    // microseconds, as packet objects keep them. A packet of another stream (its GetStreamIndex)
    // or of a media type other than the decoder's is refused with std::invalid_argument before
    // the decoder sees it.
    std::vector<boost::intrusive_ptr<IDataMedia>> Decode(const IDataPacket& packet);
    // As above for a demuxer's AVPacket, whose times are in the stream's time base; the caller's
    // packet is not changed.
    std::vector<boost::intrusive_ptr<IDataMedia>> Decode(const AVPacket& packet);
    // The end of the stream: the frames the decoder still holds. The decoder is finished after it;
    // a second Flush gives nothing.
    std::vector<boost::intrusive_ptr<IDataMedia>> Flush();

    // The stream as the decoder knows it before its first frame, from its codec parameters, for
    // an encoder to open with before frames arrive: the picture format (PixFmt's value of
    // AV_PIX_FMT_NONE where the parameters do not say). Raises std::logic_error for an audio
    // decoder.
    PixFmt GetPixelFormat() const;
    // The stream's visible size and pixel aspect, as GetPixelFormat gives the format.
    Conf::FrameInfo GetFrameInfo() const;
    // The stream's sample format, rate and channel layout (a layout in unspecified order counts as
    // FFmpeg's default for its channel count). Raises std::logic_error for a video decoder and
    // std::invalid_argument for a format or layout that audio frames do not hold, naming it.
    Conf::SampleInfo GetSampleInfo() const;
    // The stream this decoder takes packets of.
    int GetStreamIndex() const;
    // The decoder's context, for what FFmpeg says of the stream (pix_fmt, sample_rate, the
    // layout): the decoder keeps ownership, and the caller must not change or free it.
    const AVCodecContext& GetContext() const;

private:
    DecoderFF(AVCodecContextPtr context, AVRational timeBase, int streamIndex);
    ~DecoderFF() override;
    DecoderFF(const DecoderFF&) = delete;
    DecoderFF& operator=(const DecoderFF&) = delete;

    // The codec context, the frame FFmpeg writes into and the stream: kept in the source, so that
    // none of it is part of the library's interface.
    const std::unique_ptr<DecoderState> state_;
};

} // namespace Tolvek::Proc
