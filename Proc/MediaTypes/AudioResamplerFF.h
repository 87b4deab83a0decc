#pragma once
// The resampler lives in a library of its own, TolvekMediaTypesResample (the CMake package's
// component Resample, the pkg-config module tolvek-mediatypes-resample), the only one that
// needs libswresample: programs that convert no audio do without it.

#include "Conf/SampleInfo.h"
#include "Media/IDataAudio.h"
#include "Proc/MediaTypes/Export.h"
#include "Proc/MediaTypes/RefCounted.h"
#include "Proc/MediaTypes/TagFFmpegStatus.h"

#include <boost/intrusive_ptr.hpp>

#include <memory>

namespace Tolvek::Proc {

class AudioResamplerState;

// Converts an audio stream into another sample format, rate and channel layout (libswresample):
// frames of the stream in, frames of the output's description out, and at the end of the stream
// the samples the conversion still holds (a rate conversion keeps some back to filter them).
//
// A stream begins with the first frame given: every later frame has its sample format, rate and
// channel layout. Frames of the output's description pass through: the frame given back is the
// frame itself, no sample copied, its times as they were. Any other stream is converted: each
// frame given back is a DataAudioFF of its own holding the converted samples, and starts at the
// first frame's time stamp plus the duration of the samples given before it, computed from their
// count at the output's rate (so no rounding accumulates), lasting the duration of its own
// samples; the time stamps of later frames are not read (a gap or an overlap in them does not
// show). When the first frame's time stamp is unset, so is every frame's given.
//
// A stream ends with Flush; the next frame begins a new one, of any description. Exported whole:
// callers hold and call this class itself (as AudioReblockerFF).
class TOLVEK_EXPORT AudioResamplerFF final : public RefCounted<IRefCountable> {
public:
    // A resampler into `output`, a description of the tables' own records (SampleInfo::Init's)
    // with a standard channel layout and a sample rate above 0; anything else is refused with
    // std::invalid_argument, as DataAudioFF's makers refuse it.
    static boost::intrusive_ptr<AudioResamplerFF> Create(const Conf::SampleInfo& output);

    // The frame of the output's description for `frame`: `frame` itself in a stream that needs no
    // conversion, else a new frame of the samples converted so far, or null while the conversion
    // holds all of them back. A null frame and a frame of another description than its stream's
    // (sample format, rate or channel layout; the message names both) are refused with
    // std::invalid_argument; the resampler stays as it was. When memory runs out before
    // libswresample takes the samples (std::bad_alloc for the first frame's context, and what
    // DataAudioFF::CreateBySampleCount raises for the new frame: Core::MemoryException for its
    // AVFrame or its samples) the resampler stays as it was and the frame may be given again.
    // A failure inside swr_convert (std::bad_alloc, or Tolvek::Exception naming swr_convert and
    // FFmpeg's reason, with TagFFmpegStatus) ends the stream, its held samples lost; the next
    // frame begins a new one. The first frame's context is refused as swr_init refuses it
    // (Tolvek::Exception).
    boost::intrusive_ptr<IDataAudio> Convert(const boost::intrusive_ptr<IDataAudio>& frame);
    // Ends the stream: the samples the conversion held back, in one frame timed as the others,
    // or null when it holds none (a stream that needs no conversion holds none). Failures as
    // Convert's: the new frame's std::bad_alloc leaves the stream as it was, one inside
    // swr_convert ends it.
    boost::intrusive_ptr<IDataAudio> Flush();

    // The description of every frame given.
    Conf::SampleInfo GetOutputInfo() const;

private:
    explicit AudioResamplerFF(const Conf::SampleInfo& output);
    ~AudioResamplerFF() override;
    AudioResamplerFF(const AudioResamplerFF&) = delete;
    AudioResamplerFF& operator=(const AudioResamplerFF&) = delete;

    // The output's description, the stream and its libswresample context: kept in the source,
    // so that none of it is part of the library's interface.
    const std::unique_ptr<AudioResamplerState> state_;
};

} // namespace Tolvek::Proc
