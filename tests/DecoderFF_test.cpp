// The decoder against FFmpeg's own decoding of the same packets: every frame, its time in
// microseconds, its samples; video frames sharing the decoder's buffers; and the decoder's
// refusals, each leaving it able to decode the rest of its stream.

#include "Proc/MediaTypes/DecoderFF.h"

#include "Proc/MediaTypes/MediaBridgeFF.h"
#include "support/CodedStreams.h"
#include "support/Raised.h"

#include <boost/exception/get_error_info.hpp>
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/dict.h>
}

#include <stdexcept>
#include <string>
#include <vector>

using namespace Tolvek;
using namespace Tolvek::Proc;
using Testing::CodedStream;
using Frames = std::vector<boost::intrusive_ptr<IDataMedia>>;

namespace {

// Not zero, so a decoder that dropped the index and reported stream 0 would not match the messages
// expected below; the stranger packet gets 4 from it.
constexpr int Stream = 3;

// Some callers pass a temporary stream that is gone once the decoder is made, so the decoder must
// not depend on the stream's parameters staying alive.
boost::intrusive_ptr<DecoderFF> DecoderOf(const CodedStream& stream)
{
    return DecoderFF::Create(*stream.parameters, stream.timeBase, Stream);
}

// The frames of the library's objects in the form the oracle gives, times back in the stream's
// time base.
Testing::DecodedFrame AsDecoded(IDataMedia& media, AVRational timeBase)
{
    // The pointer cast asks whether the object is video and gives null when it isn't; the
    // reference cast below throws std::bad_cast for an object that is neither, which fails the
    // test instead of comparing nonsense.
    if (auto* video = dynamic_cast<IDataVideo*>(&media)) {
        Testing::DecodedFrame decoded = Testing::Decoded(video->GetFrame());
        // av_rescale_q rounds to the nearest tick, so the way back finds the original tick as long
        // as a tick is not shorter than a microsecond. With a time base of 1/90000, tick 1 is 11
        // microseconds, which comes back as 0.99 and so as 1.
        decoded.pts = av_rescale_q(video->GetTimeStamp(), AVRational{1, 1000000}, timeBase);
        return decoded;
    }
    auto& audio = dynamic_cast<IDataAudio&>(media);
    Testing::DecodedFrame decoded = Testing::Decoded(audio.GetFrame());
    decoded.pts = av_rescale_q(audio.GetTimeStamp(), AVRational{1, 1000000}, timeBase);
    return decoded;
}

void ExpectSameFrames(const std::vector<Testing::DecodedFrame>& expected, const Frames& frames, AVRational timeBase)
{
    // The sizes must agree before the loop indexes both lists together. A failure here leaves only
    // this helper; the calling test carries on.
    ASSERT_EQ(frames.size(), expected.size());
    for (std::size_t index = 0; index < frames.size(); ++index) {
        const Testing::DecodedFrame decoded = AsDecoded(*frames[index], timeBase);
        EXPECT_EQ(decoded.pts, expected[index].pts) << "frame " << index;
        EXPECT_EQ(decoded.format, expected[index].format) << "frame " << index;
        EXPECT_EQ(decoded.width, expected[index].width) << "frame " << index;
        EXPECT_EQ(decoded.samples, expected[index].samples) << "frame " << index;
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing the contents of whole
        // planes; the message names the frame instead.
        EXPECT_TRUE(decoded.planes == expected[index].planes) << "frame " << index << ": other samples";
    }
}

// Works once per decoder, since it ends with Flush and a flushed decoder takes no more packets.
Frames DecodeAll(DecoderFF& decoder, const CodedStream& stream)
{
    Frames frames;
    for (const Testing::OwnedPacket& packet : stream.packets)
        for (auto& frame : decoder.Decode(*packet))
            frames.push_back(frame);
    // A decoder may hold pictures back, as with B-frames, so one packet need not give one frame;
    // the last ones come out only here.
    for (auto& frame : decoder.Flush())
        frames.push_back(frame);
    return frames;
}

} // namespace

TEST(DecoderFF, GivesWhatFFmpegDecodesTimedInMicroseconds)
{
    struct Case {
        const char* name;
        CodedStream stream;
        long long step; // microseconds between frames
    };
    // The steps follow from the streams: 960 samples at 48000 a second last 20000 microseconds,
    // and pictures 40000 microseconds apart make 25 a second.
    Case cases[] = {
        {"mpeg4 with B-frames", Testing::CodedPictures(12, 64, 48, Stream), 40000},
        {"pcm_s16le", Testing::CodedTone(5, 960, Stream), 20000},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoder = DecoderOf(c.stream);
        const Frames frames = DecodeAll(*decoder, c.stream);
        ExpectSameFrames(Testing::DecodedByFFmpeg(c.stream), frames, c.stream.timeBase);
        for (std::size_t index = 0; index < frames.size(); ++index) {
            // Checked in microseconds because ExpectSameFrames rounds times to ticks and would
            // hide a small error. As B-frames are coded out of display order, counting by index
            // also proves that frames come out in display order.
            EXPECT_EQ(frames[index]->GetTimeStamp(), static_cast<long long>(index) * c.step) << "frame " << index;
            EXPECT_EQ(frames[index]->GetDuration(), c.step) << "frame " << index;
        }
    }
}

TEST(DecoderFF, TakesPacketObjectsWithTheirTimesInMicroseconds)
{
    const CodedStream stream = Testing::CodedPictures(6, 64, 48, Stream);
    const auto decoder = DecoderFF::Create("mpeg4", *stream.parameters, stream.timeBase, Stream); // by its name
    Frames frames;
    // DecodeAll hands over bare packets, so the loop is written out to wrap each one. The expected
    // frames come from the unwrapped packets, so a time that goes through microseconds has to land
    // on its old tick.
    for (const Testing::OwnedPacket& packet : stream.packets)
        for (auto& frame : decoder->Decode(*CreateDataPacket(*packet, stream.timeBase, MediaType::Video)))
            frames.push_back(frame);
    for (auto& frame : decoder->Flush())
        frames.push_back(frame);
    ExpectSameFrames(Testing::DecodedByFFmpeg(stream), frames, stream.timeBase);
}

TEST(DecoderFF, VideoFramesShareTheDecodersBuffers)
{
    const CodedStream stream = Testing::CodedPictures(3, 64, 48, Stream);
    const auto decoder = DecoderOf(stream);
    const Frames frames = DecodeAll(*decoder, stream);
    // Calling front() on an empty list is undefined, so the test stops here if nothing was
    // decoded.
    ASSERT_FALSE(frames.empty());
    auto& first = dynamic_cast<IDataVideo&>(*frames.front());
    // The decoder keeps its reference picture; the frame holds the same buffer, not a copy.
    ASSERT_NE(first.GetFrame().buf[0], nullptr);
    // The picture's first plane starts where the buffer starts, which ties the pixels to the
    // buffer whose references are examined next.
    EXPECT_EQ(first.GetFrame().data[0], first.GetFrame().buf[0]->data);
    // FFmpeg calls a buffer writable only while it has a single reference. A private copy would be
    // writable; this one isn't, because the decoder, still alive here, holds another reference.
    EXPECT_FALSE(av_buffer_is_writable(first.GetFrame().buf[0]));
}

TEST(DecoderFF, DescribesItsStreamBeforeTheFirstFrame)
{
    // No packet is ever given to either decoder in this test, so the answers can come only from
    // the parameters passed to Create.
    const auto pictures = DecoderOf(Testing::CodedPictures(1, 64, 48, Stream));
    EXPECT_EQ(pictures->GetPixelFormat(), PixFmt::YUV420P);
    const Conf::FrameInfo info = pictures->GetFrameInfo();
    EXPECT_EQ(info.width, 64u);
    EXPECT_EQ(info.height, 48u);
    // Asking for the other medium's description is a misuse by the caller and raises a logic_error
    // that names the stream, rather than returning empty values.
    EXPECT_EQ(Testing::FirstLine(Testing::Caught<std::logic_error>([&] { pictures->GetSampleInfo(); })),
        "The decoder of stream 3 decodes no audio");

    const auto sound = DecoderOf(Testing::CodedTone(1, 960, Stream));
    const Conf::SampleInfo samples = sound->GetSampleInfo();
    EXPECT_EQ(samples.sampleFormat.format, Conf::SampleFormats::S16);
    EXPECT_EQ(samples.sampleRate, 48000);
    EXPECT_EQ(samples.channelLayout.layout, Conf::ChannelLayout::Stereo);
    EXPECT_EQ(Testing::FirstLine(Testing::Caught<std::logic_error>([&] { sound->GetFrameInfo(); })),
        "The decoder of stream 3 decodes no video");
    EXPECT_THROW(sound->GetPixelFormat(), std::logic_error);
}

TEST(DecoderFF, FlushFinishesTheDecoder)
{
    const CodedStream stream = Testing::CodedPictures(4, 64, 48, Stream);
    const auto decoder = DecoderOf(stream);
    EXPECT_EQ(DecodeAll(*decoder, stream).size(), 4u);
    // DecodeAll has already flushed once, so this is the second Flush: repeating it is allowed and
    // gives nothing.
    EXPECT_TRUE(decoder->Flush().empty());
    // The same packet was accepted earlier, so the refusal is due to the finished decoder and not
    // to the packet.
    EXPECT_THROW(decoder->Decode(*stream.packets.front()), std::logic_error);
}

TEST(DecoderFF, RefusesPacketsOfAnotherStreamOrMediaTypeAndDecodesOn)
{
    const CodedStream stream = Testing::CodedPictures(5, 64, 48, Stream);
    const auto decoder = DecoderOf(stream);
    // The clone has fields of its own, so changing its stream index leaves the packet in the
    // stream fit for the full decoding at the end.
    const Testing::OwnedPacket stranger(av_packet_clone(stream.packets.front().get()));
    stranger->stream_index = Stream + 1;
    const auto other = Testing::Caught<std::invalid_argument>([&] { decoder->Decode(*stranger); });
    EXPECT_EQ(Testing::FirstLine(other), "Packet of stream 4 given to the decoder of stream 3");
    // This packet has the right stream index and differs only in its media type, so the second
    // check is reached by itself.
    const auto sound = CreateDataPacket(*stream.packets.front(), stream.timeBase, MediaType::Audio);
    const auto kind = Testing::Caught<std::invalid_argument>([&] { decoder->Decode(*sound); });
    EXPECT_EQ(Testing::FirstLine(kind), "Packet of media type 1 given to the decoder of stream 3, of media type 0");
    // Equal frames for the whole stream show that neither refused packet got as far as FFmpeg's
    // decoder and disturbed its state.
    ExpectSameFrames(Testing::DecodedByFFmpeg(stream), DecodeAll(*decoder, stream), stream.timeBase);
}

TEST(DecoderFF, PicturesChangingSizeMidStreamComeOutInTheirSizes)
{
    // Without B-frames: FFmpeg's MPEG-4 decoder drops the picture it holds back when the size changes.
    CodedStream stream = Testing::CodedPictures(3, 64, 48, Stream, 0, 0);
    // Starting at picture 3 continues the times of the first part: the first small picture is due
    // at 3 * 40000 = 120000 microseconds.
    CodedStream smaller = Testing::CodedPictures(3, 32, 16, Stream, 3, 0);
    // Only the packets are joined. The decoder is opened with the parameters for 64x48 and has to
    // learn the new size from the packets themselves.
    for (Testing::OwnedPacket& packet : smaller.packets)
        stream.packets.push_back(std::move(packet));
    const auto decoder = DecoderOf(stream);
    const Frames frames = DecodeAll(*decoder, stream);
    ASSERT_EQ(frames.size(), 6u);
    for (std::size_t index = 0; index < frames.size(); ++index) {
        const Conf::FrameInfo& info = dynamic_cast<IDataVideo&>(*frames[index]).GetFrameInfo();
        // Frames 0 to 2 come from the first part and 3 to 5 from the second, so each frame must
        // describe its own picture and not the size the decoder was opened with.
        EXPECT_EQ(info.width, index < 3 ? 64u : 32u) << "frame " << index;
        EXPECT_EQ(info.height, index < 3 ? 48u : 16u) << "frame " << index;
        EXPECT_EQ(frames[index]->GetTimeStamp(), static_cast<long long>(index) * 40000) << "frame " << index;
    }
}

TEST(DecoderFF, PicturesChangingFormatMidStreamComeOutInTheirFormats)
{
    CodedStream stream = Testing::CodedH264(3, AV_PIX_FMT_YUV420P, Stream);
    // As with the sizes, the second part starts at picture 3 and its parameters are never used, so
    // the change of format is found in the packets.
    CodedStream other = Testing::CodedH264(3, AV_PIX_FMT_YUV444P, Stream, 3);
    for (Testing::OwnedPacket& packet : other.packets)
        stream.packets.push_back(std::move(packet));
    const auto decoder = DecoderOf(stream);
    const Frames frames = DecodeAll(*decoder, stream);
    // The reference decoding runs on the same joined stream, so it meets the change at the same
    // packet.
    ExpectSameFrames(Testing::DecodedByFFmpeg(stream), frames, stream.timeBase);
    ASSERT_EQ(frames.size(), 6u);
    for (std::size_t index = 0; index < frames.size(); ++index)
        EXPECT_EQ(
            dynamic_cast<IDataVideo&>(*frames[index]).GetPixelFormat(), index < 3 ? PixFmt::YUV420P : PixFmt::YUV444P)
            << "frame " << index;
}

TEST(DecoderFF, APacketFFmpegRefusesIsRaisedWithItsTextAndTheDecoderGoesOn)
{
    const CodedStream stream = Testing::CodedTone(3, 960, Stream);
    const auto decoder = DecoderOf(stream);
    Testing::OwnedPacket broken(av_packet_clone(stream.packets.front().get()));
    // Two channels of 16-bit samples need 2 * 2 = 4 bytes. Only the clone's size is cut; the data
    // it shares with the first packet stays whole.
    broken->size = 3; // less than one sample of two channels
    const auto refused = Testing::Caught<Exception>([&] { decoder->Decode(*broken); });
    EXPECT_EQ(Testing::Description(refused), "avcodec_send_packet: Invalid data found when processing input");
    // get_error_info gives null when the exception carries no such value, so this must hold before
    // the next line dereferences it.
    ASSERT_NE(boost::get_error_info<TagFFmpegStatus>(refused), nullptr);
    EXPECT_EQ(*boost::get_error_info<TagFFmpegStatus>(refused), AVERROR_INVALIDDATA);
    Testing::ExpectThrowSite(refused, "Proc/MediaTypes/DecoderFF.cpp", "DecoderFF::Decode(");
    // The first packet is decoded again here at its full size, so all three packets must give
    // their frames after the failure.
    ExpectSameFrames(Testing::DecodedByFFmpeg(stream), DecodeAll(*decoder, stream), stream.timeBase);
}

TEST(DecoderFF, CreateRefusesWhatItCannotOpen)
{
    const CodedStream stream = Testing::CodedTone(1, 960, Stream);
    // A plain struct copy shares its pointers with the stream's parameters. Clearing extradata in
    // the copy changes nothing in the stream, and the copy must not be freed.
    AVCodecParameters unknown = *stream.parameters;
    unknown.codec_id = AV_CODEC_ID_NONE;
    unknown.extradata = nullptr;
    unknown.extradata_size = 0;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "no_such_option", "1", 0);
    struct Case {
        const char* message;
        std::function<void()> create;
    };
    // Each case spoils one argument and keeps the others valid, so the message can only come from
    // that check. The lambdas refer to the locals above and run in the loop below, while those
    // still exist.
    const Case cases[] = {
        {"Time base 0/1 is not positive",
            [&] {
                DecoderFF::Create(*stream.parameters, {0, 1}, 0);
            }},
        {"Stream index -1 is negative", [&] { DecoderFF::Create(*stream.parameters, stream.timeBase, -1); }},
        {"No decoder for codec none", [&] { DecoderFF::Create(unknown, stream.timeBase, 0); }},
        {"Option 'no_such_option' is not one of pcm_s16le's",
            [&] { DecoderFF::Create(*stream.parameters, stream.timeBase, 0, options); }},
        {"No decoder named nonesuch", [&] { DecoderFF::Create("nonesuch", *stream.parameters, stream.timeBase, 0); }},
        {"mpeg4 decodes mpeg4, not pcm_s16le",
            [&] { DecoderFF::Create("mpeg4", *stream.parameters, stream.timeBase, 0); }},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Testing::FirstLine(Testing::Caught<std::invalid_argument>(c.create)), c.message);
    // Create gets the dictionary pointer by value, so it must leave the dictionary itself alone;
    // had it freed it, this lookup and the av_dict_free below would use dead memory.
    EXPECT_NE(av_dict_get(options, "no_such_option", nullptr, 0), nullptr) << "the caller's options are kept";
    av_dict_free(&options);
}
