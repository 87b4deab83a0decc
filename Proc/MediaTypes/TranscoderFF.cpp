/*
 * Drives one stream from demuxer packets to encoded packets by chaining decoder, work, encoder and
 * sink. Transcode and Flush both send decoded frames through Carry, which delivers one frame's
 * packets before it gives the work the next frame. Flush comes last and drains the stages in
 * stream order.
 */
#include "Proc/MediaTypes/TranscoderFF.h"

#include "Proc/Private/Raise.h"

#include <stdexcept>
#include <utility>

namespace Tolvek::Proc {

namespace {

void Deliver(const TranscoderFF::Sink& sink, const std::vector<boost::intrusive_ptr<IDataPacket>>& packets)
{
    for (const boost::intrusive_ptr<IDataPacket>& packet : packets)
        sink(packet);
}

// Each frame through the work, and what it returns encoded.
void Carry(const std::vector<boost::intrusive_ptr<IDataMedia>>& frames, const TranscoderFF::Work& work,
    EncoderFF& encoder, const TranscoderFF::Sink& sink)
{
    for (const boost::intrusive_ptr<IDataMedia>& frame : frames)
        if (const boost::intrusive_ptr<IDataMedia> kept = work(frame))
            Deliver(sink, encoder.Encode(kept));
}

} // namespace

boost::intrusive_ptr<TranscoderFF> TranscoderFF::Create(
    boost::intrusive_ptr<DecoderFF> decoder, boost::intrusive_ptr<EncoderFF> encoder, Work work, Sink sink)
{
    if (!decoder || !encoder)
        TOLVEK_RAISE(std::invalid_argument("A transcoder needs a decoder and an encoder"));
    if (!work || !sink)
        TOLVEK_RAISE(std::invalid_argument("A transcoder needs a work for its frames and a sink for its packets"));
    return new TranscoderFF(std::move(decoder), std::move(encoder), std::move(work), std::move(sink));
}

TranscoderFF::TranscoderFF(
    boost::intrusive_ptr<DecoderFF> decoder, boost::intrusive_ptr<EncoderFF> encoder, Work work, Sink sink)
    : decoder_(std::move(decoder))
    , encoder_(std::move(encoder))
    , work_(std::move(work))
    , sink_(std::move(sink))
{
}

TranscoderFF::~TranscoderFF() = default;

bool TranscoderFF::Transcode(const AVPacket& packet)
{
    // Tested before the decoder is touched, so a packet of another stream returns false even after
    // Flush.
    if (packet.stream_index != decoder_->GetStreamIndex())
        return false;
    Carry(decoder_->Decode(packet), work_, *encoder_, sink_);
    return true;
}

void TranscoderFF::Flush()
{
    if (flushed_)
        return;
    Carry(decoder_->Flush(), work_, *encoder_, sink_);
    // The encoder must take the work's rest before its own flush. This frame may also be the first
    // to open it, so IsOpen is asked only afterwards.
    if (const boost::intrusive_ptr<IDataMedia> rest = work_(nullptr))
        Deliver(sink_, encoder_->Encode(rest));
    if (encoder_->IsOpen())
        Deliver(sink_, encoder_->Flush());
    // Set last: if a stage raises, the next Flush runs the whole sequence again.
    flushed_ = true;
}

} // namespace Tolvek::Proc
