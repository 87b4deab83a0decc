// Every allocation of the decoder and the encoder failed in turn: making them, decoding, encoding
// and flushing. Each failure is a documented one, nothing leaks, and the object goes on: a decoder
// that failed decodes the next stream whole, an encoder that failed encodes its next frame.

#include "Proc/MediaTypes/DecoderFF.h"
#include "Proc/MediaTypes/EncoderFF.h"

#include "Proc/MediaTypes/DataAudioFF.h"
#include "Proc/MediaTypes/MediaBridgeFF.h"
#include "support/CodedStreams.h"
#include "support/FailureSweep.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Tolvek;
using namespace Tolvek::Proc;
using Testing::NamedFailure;
using Testing::SweepAllocationFailures;

namespace {

const NamedFailure badAlloc = NamedFailure::BadAlloc();
const NamedFailure frameFailure = NamedFailure::Memory("Unable to allocate memory for AVFrame struct", sizeof(AVFrame));
// The bridge's: a frame's buffers referenced, a packet's payload copied.
const NamedFailure referenceFailure = NamedFailure::Framework("Can't to ref a frame");
const NamedFailure packetFailure = NamedFailure::MemoryOfAnySize("Unable to allocate memory for packet");
const NamedFailure bufferFailure = NamedFailure::Memory("Unable to allocate memory for buffer", 24);

std::size_t DecodeAll(DecoderFF& decoder, const Testing::CodedStream& stream)
{
    std::size_t frames = 0;
    for (const Testing::OwnedPacket& packet : stream.packets)
        frames += decoder.Decode(*packet).size();
    return frames + decoder.Flush().size();
}

boost::intrusive_ptr<IDataMedia> PictureFrame(int index)
{
    auto frame = CreateDataVideo(*Testing::Picture(index, 64, 48), AVRational{1, 25});
    frame->SetDuration(40000);
    return frame;
}

} // namespace

TEST(CodecsFailure, DecoderCreateAndDecode)
{
    const Testing::CodedStream stream = Testing::CodedPictures(6, 64, 48, 0);
    boost::intrusive_ptr<DecoderFF> decoder;
    SweepAllocationFailures(
        "DecoderFF::Create", [&] { decoder = DecoderFF::Create(*stream.parameters, stream.timeBase, 0); },
        [&] { decoder.reset(); }, {badAlloc});
    SweepAllocationFailures(
        "DecoderFF::Decode", [&] { decoder = DecoderFF::Create(*stream.parameters, stream.timeBase, 0); },
        [&] { DecodeAll(*decoder, stream); },
        [&] {
            // A decoder that failed part-way may have lost frames, or be flushed: a new one
            // decodes the stream whole.
            decoder = DecoderFF::Create(*stream.parameters, stream.timeBase, 0);
            EXPECT_EQ(DecodeAll(*decoder, stream), 6u);
        },
        {badAlloc, frameFailure, referenceFailure, NamedFailure::FFmpegFailure("avcodec_send_packet")});
}

TEST(CodecsFailure, EncoderOpenEncodeAndFlush)
{
    boost::intrusive_ptr<EncoderFF> encoder;
    SweepAllocationFailures(
        "EncoderFF::Encode", [&] { encoder = EncoderFF::Create("mpeg4", 0, false); },
        [&] {
            for (int index = 0; index < 3; ++index)
                encoder->Encode(PictureFrame(index));
            encoder->Flush();
        },
        [&] {
            encoder = EncoderFF::Create("mpeg4", 0, false);
            const std::size_t packets = encoder->Encode(PictureFrame(0)).size();
            EXPECT_EQ(packets + encoder->Flush().size(), 1u);
        },
        {badAlloc, frameFailure, referenceFailure, packetFailure, bufferFailure,
            NamedFailure::FFmpegFailure("avcodec_send_frame")});
}

TEST(CodecsFailure, AudioEncoderReblockingAndFlush)
{
    const auto info = Conf::SampleInfo::Init(Conf::SampleFormats::FLTP, 48000, Conf::ChannelLayout::Stereo);
    std::vector<boost::intrusive_ptr<IDataMedia>> frames;
    for (int index = 0; index < 3; ++index) {
        auto frame = DataAudioFF::CreateBySampleCount(info, 1000);
        frame->FillSilence();
        frame->SetTimeStamp(index * 20833LL);
        frames.push_back(frame);
    }
    boost::intrusive_ptr<EncoderFF> encoder;
    SweepAllocationFailures(
        "EncoderFF::Encode (aac)",
        [&] {
            encoder = EncoderFF::Create("aac", 0, false);
            encoder->Open(info);
        },
        [&] {
            for (const auto& frame : frames)
                encoder->Encode(frame);
            encoder->Flush();
        },
        [&] {
            // The queue holds the samples it has not given yet, until the encoder goes.
            encoder.reset();
            for (const auto& frame : frames)
                EXPECT_EQ(frame->GetRefCount(), 1u) << "the encoder keeps no frame of the caller's";
        },
        {badAlloc, frameFailure, NamedFailure::MemoryOfAnySize("Unable to allocate memory"),
            NamedFailure::MemoryOfAnySize("Unable to allocate memory for AVFrame samples"), packetFailure,
            bufferFailure, NamedFailure::FFmpegFailure("avcodec_send_frame")});
}
