#pragma once

#include "Conf/FrameInfo.h"
#include "Conf/PixFmt.h"
#include "Conf/SampleInfo.h"
#include "Media/IData.h"
#include "Media/IDataAudio.h"
#include "Media/IDataPacket.h"
#include "Media/IDataVideo.h"
#include "Proc/MediaTypes/Export.h"
#include "Proc/MediaTypes/RefCounted.h"
#include "Proc/MediaTypes/TagFFmpegStatus.h"
#include "Proc/Wrappers/SafeTypes.h"

#include <boost/intrusive_ptr.hpp>

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavcodec/codec_par.h>
#include <libavutil/dict.h>
#include <libavutil/rational.h>
}

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tolvek::Proc {

class EncoderState;

// One output stream's FFmpeg encoder: video frames (IDataVideo) or audio frames (IDataAudio) in,
// packets ready for a muxer out (IDataPacket: media type, stream index, time stamps in
// microseconds, which CreateAVPacket converts to the muxer stream's time base).
//
// The encoder opens for the stream's parameters, given (Open) or taken from the first frame:
// picture format, size, pixel aspect and colour description (range, matrix, primaries, transfer,
// chroma location); sample format, rate and channel layout. A pixel or sample format the encoder
// does not take is refused by name, with the list of those it takes. Video is timed in the
// inverse of its frame rate, audio in 1/sample rate (GetTimeBase; give it to the muxer's stream).
//
// What is shared: a video frame given is handed to FFmpeg as a new reference to its buffers (no
// pixel copied; while FFmpeg holds it the frame's GetPlane refuses them, as for any shared
// frame); an audio frame as CreateAVFrame lays it out. A packet handed out shares the payload
// FFmpeg made (a new reference each). The encoder owns its codec context and its re-blocking
// queue, and keeps no frame or packet of its callers past the call but what FFmpeg holds and the
// audio frames whose samples wait in the queue (held, never changed).
//
// Durations: a packet whose encoder leaves its duration 0 (libx264 does) gets the duration of the
// frame of the same time stamp. Audio encoders of a fixed frame size (AAC 1024, MP3 1152) take
// frames of any size: the encoder re-blocks them (AudioReblockerFF) and its flush sends the rest
// as a shorter last frame, which FFmpeg fills up with silence for an encoder that takes none.
//
// Failures of FFmpeg calls raise Tolvek::Exception naming the call with FFmpeg's text and its
// TagFFmpegStatus ("avcodec_send_frame: Invalid argument"), std::bad_alloc where FFmpeg runs
// out of memory. A frame refused before FFmpeg sees it (another size, format or layout than the
// stream's, std::invalid_argument) leaves the encoder as it was; after an FFmpeg failure the
// encoder stays usable, but packets FFmpeg had already handed over in that call are lost. Once
// flushed it is finished: further frames are refused with std::logic_error.
//
// Exported whole: callers hold and call this class itself, not an interface.
class TOLVEK_EXPORT EncoderFF final : public RefCounted<IRefCountable> {
public:
    // An encoder of FFmpeg's encoder `codecName` ("libx264", "aac") for the muxer's stream
    // `streamIndex`, not yet open. `globalHeader` asks for the codec's headers in the stream
    // parameters rather than in the packets (AV_CODEC_FLAG_GLOBAL_HEADER: give it the muxer
    // format's AVFMT_GLOBALHEADER flag). `options` (may be null) is copied and applied when the
    // encoder opens; one the encoder does not take is refused then. Raises std::invalid_argument
    // for a name FFmpeg has no encoder of, an encoder of neither video nor audio, and a negative
    // stream index.
    static boost::intrusive_ptr<EncoderFF> Create(
        const std::string& codecName, int streamIndex, bool globalHeader, const AVDictionary* options = nullptr);
    // As the previous form, for FFmpeg's default encoder of `codec` (AV_CODEC_ID_AAC: "aac").
    static boost::intrusive_ptr<EncoderFF> Create(
        AVCodecID codec, int streamIndex, bool globalHeader, const AVDictionary* options = nullptr);

    // Opens a video encoder for pictures of `format` and `info` at `frameRate` frames a second.
    // Raises std::invalid_argument for a format the encoder does not take ("libx264 takes no
    // pixel format rgb24; it takes yuv420p, ..."), a size of 0, a frame rate that is not positive,
    // and an audio encoder; std::logic_error when already open; FFmpeg's failures to open as the
    // class raises them. A refused Open leaves the encoder unopened.
    void Open(PixFmt format, const Conf::FrameInfo& info, AVRational frameRate);
    // Opens an audio encoder for samples of `info`. Raises as the other form for a sample format
    // the encoder does not take, a rate that is not positive, a layout of no channels, and a video
    // encoder.
    void Open(const Conf::SampleInfo& info);

    // The packets that `frame` completes (often none, or several), oldest first; a null frame is
    // refused with std::invalid_argument. An encoder that
    // is not open opens for the frame: a picture's frame rate is the inverse of its duration
    // (refused with std::invalid_argument when the duration is unset). A frame of another kind,
    // size, pixel format, sample format, rate or layout than the stream's is refused with
    // std::invalid_argument naming both.
    std::vector<boost::intrusive_ptr<IDataPacket>> Encode(const boost::intrusive_ptr<IDataMedia>& frame);
    // The end of the stream: the re-blocked samples left, then the packets the encoder still
    // holds. The encoder is finished after it; a second Flush gives nothing. Raises
    // std::logic_error when the encoder never opened.
    std::vector<boost::intrusive_ptr<IDataPacket>> Flush();

    // Whether the encoder is open (its parameters known).
    bool IsOpen() const;
    // Writes the stream's codec parameters (avcodec_parameters_from_context) into `parameters`,
    // the muxer's AVStream::codecpar. Raises std::logic_error before the encoder is open.
    void CopyParameters(AVCodecParameters& parameters) const;
    // The encoder's time base, which the muxer's stream should start from; std::logic_error
    // before the encoder is open.
    AVRational GetTimeBase() const;
    // The stream index every packet carries.
    int GetStreamIndex() const;
    // The encoder's context, for what FFmpeg chose (frame_size, delay): the encoder keeps
    // ownership, and the caller must not change or free it. std::logic_error before it is open.
    const AVCodecContext& GetContext() const;

private:
    EncoderFF(const AVCodec& codec, int streamIndex, bool globalHeader, const AVDictionary* options);
    ~EncoderFF() override;
    EncoderFF(const EncoderFF&) = delete;
    EncoderFF& operator=(const EncoderFF&) = delete;

    // The codec, its context once open, the re-blocking queue and the frames' durations: kept in
    // the source, so that none of it is part of the library's interface.
    const std::unique_ptr<EncoderState> state_;
};

} // namespace Tolvek::Proc
