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

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/avutil.h>
}

#include <string>
#include <vector>

using namespace Tolvek;
using namespace Tolvek::Proc;
using Testing::NamedFailure;
using Testing::SparedAllocations;
using Testing::SweepAllocationFailures;
using Testing::Unsurvivable;

namespace {

const NamedFailure badAlloc = NamedFailure::BadAlloc();
const NamedFailure frameFailure = NamedFailure::Memory("Unable to allocate memory for AVFrame struct", sizeof(AVFrame));
// The bridge's: a frame's buffers referenced, a packet's payload copied.
const NamedFailure referenceFailure = NamedFailure::Framework("Can't to ref a frame");
const NamedFailure packetFailure = NamedFailure::MemoryOfAnySize("Unable to allocate memory for packet");
const NamedFailure bufferFailure = NamedFailure::Memory("Unable to allocate memory for buffer", 24);

// The allocations FFmpeg 4.3 (libavcodec 58) cannot survive failing, found from the call stack of
// the failed allocation at each crash (5.1 and later survive them all). A decoder opens its
// bitstream filter list with av_bsf_alloc, whose failure path calls the list's close on the
// list's context before that exists: SIGSEGV reading address 0x10 inside av_bsf_free, for any of
// its allocations after the first (also with FFmpeg's calls alone: av_bsf_get_null_filter). The
// MPEG-4 encoder grows its packet buffer with av_fast_padded_malloc, and when that fails falls
// back to a packet of its own that it then asserts is that buffer: abort().
#if LIBAVCODEC_VERSION_MAJOR < 59
const Unsurvivable bitstreamFilterList{"av_bsf_alloc", 1,
    "av_bsf_alloc's failure path closes the half-made bitstream filter list, reading its context before it exists "
    "(SIGSEGV)"};
const Unsurvivable packetBuffer{"av_fast_padded_malloc", 0,
    "the MPEG-4 encoder asserts that a packet is its buffer after that buffer could not grow "
    "(mpegvideo_enc.c: Assertion s->pb.buf == avctx->internal->byte_buffer failed)"};
#else
const Unsurvivable bitstreamFilterList{};
const Unsurvivable packetBuffer{};
#endif

// What the sweeps could not fail, for the skip that ends a test which spared allocations.
std::string SparedReason()
{
    const Unsurvivable& spare = *SparedAllocations::Active();
    const std::string which = spare.failable == 0
        ? std::string("every allocation of ") + spare.function
        : std::string("the allocations of ") + spare.function + " after its first " + std::to_string(spare.failable);
    return "FFmpeg " + std::string(av_version_info()) + " cannot survive a failure of " + which + ": " + spare.reason
        + "; the sweeps kept " + std::to_string(SparedAllocations::Count()) + " such allocations from failing";
}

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
    const SparedAllocations spared(bitstreamFilterList);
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
    if (SparedAllocations::Count() > 0)
        GTEST_SKIP() << SparedReason();
}

TEST(CodecsFailure, EncoderOpenEncodeAndFlush)
{
    const SparedAllocations spared(packetBuffer);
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
        // FFmpeg 4.3's MPEG-4 encoder reports its own failed allocations from avcodec_open2 as
        // AVERROR_UNKNOWN, not AVERROR(ENOMEM).
        {badAlloc, frameFailure, referenceFailure, packetFailure, bufferFailure,
            NamedFailure::FFmpegFailure("avcodec_open2 for mpeg4"), NamedFailure::FFmpegFailure("avcodec_send_frame")});
    if (SparedAllocations::Count() > 0)
        GTEST_SKIP() << SparedReason();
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
