#pragma once

#include "Media/IData.h"
#include "Media/IDataPacket.h"
#include "Proc/MediaTypes/DecoderFF.h"
#include "Proc/MediaTypes/EncoderFF.h"
#include "Proc/MediaTypes/Export.h"
#include "Proc/MediaTypes/RefCounted.h"

#include <boost/intrusive_ptr.hpp>

extern "C" {
#include <libavcodec/packet.h>
}

#include <functional>
#include <vector>

namespace Tolvek::Proc {

// One stream's road from a demuxer's packets to a muxer's: each packet decoded by a DecoderFF,
// each frame it gives handed to the caller's work (a crop, a canvas, a resampler, a cut), what the
// work returns encoded by an EncoderFF, and each packet the encoder gives handed to the caller's
// sink (a muxer's av_interleaved_write_frame), in order. Flush ends the stream in one call: the
// decoder's last frames, what the work held back, the encoder's rest. It is the receive loops and
// flushes every transcoding program writes around the two objects, written once.
//
// What is shared: the transcoder holds a reference to its decoder and encoder (the caller may keep
// its own, to ask them of the stream) and the caller's work and sink, and keeps no frame or packet
// past a call. Frames and packets are handed on as the decoder and the encoder make them: a video
// frame shares the decoder's buffers until the work copies it.
//
// Failures: whatever the decoder, the work, the encoder or the sink raises passes through as it
// is; the frames and packets of that call not yet handed on are lost, and the transcoder stays
// usable as its decoder and encoder do. A Flush that raised may be called again: it goes on with
// what the decoder, the work (called with no frame again) and the encoder still hold. Once a Flush
// went through the transcoder is finished: further packets are refused as the flushed decoder
// refuses them (std::logic_error), and a second Flush does nothing.
//
// Exported whole: callers hold and call this class itself, not an interface.
class TOLVEK_EXPORT TranscoderFF final : public RefCounted<IRefCountable> {
public:
    // The caller's work on one decoded frame: the frame to encode (the one given, changed in
    // place, or a new one), or null to encode nothing for it. At the end of the stream it is
    // called once more with a null frame, so that work holding samples back (a resampler's
    // delay) gives them; what it returns then is encoded before the encoder's flush.
    using Work = std::function<boost::intrusive_ptr<IDataMedia>(const boost::intrusive_ptr<IDataMedia>& frame)>;
    // Where the encoder's packets go, oldest first, each as the encoder handed it out.
    using Sink = std::function<void(const boost::intrusive_ptr<IDataPacket>& packet)>;

    // A transcoder from `decoder` through `work` into `encoder`, whose packets go to `sink`. The
    // encoder may be open already or open for its first frame, as EncoderFF does. Raises
    // std::invalid_argument for a null decoder, encoder, work or sink.
    static boost::intrusive_ptr<TranscoderFF> Create(
        boost::intrusive_ptr<DecoderFF> decoder, boost::intrusive_ptr<EncoderFF> encoder, Work work, Sink sink);
    // Takes a demuxer's packet of the decoder's stream down the road (the caller's packet is not
    // changed) and returns true; a packet of another stream is not this transcoder's: it returns
    // false and leaves it, so that a demuxer's loop may give every packet to every stream's
    // transcoder.
    bool Transcode(const AVPacket& packet);
    // The end of the stream: the decoder's last frames down the road, the work's rest (its call
    // with a null frame), then the encoder's flush, where the encoder ever opened (a stream whose
    // work kept no frame has no packets).
    void Flush();

private:
    TranscoderFF(
        boost::intrusive_ptr<DecoderFF> decoder, boost::intrusive_ptr<EncoderFF> encoder, Work work, Sink sink);
    ~TranscoderFF() override;
    TranscoderFF(const TranscoderFF&) = delete;
    TranscoderFF& operator=(const TranscoderFF&) = delete;

    // All four are set, never null, from construction on.
    const boost::intrusive_ptr<DecoderFF> decoder_;
    const boost::intrusive_ptr<EncoderFF> encoder_;
    const Work work_;
    const Sink sink_;
    bool flushed_ = false; // Flush went through to the end
};

} // namespace Tolvek::Proc
