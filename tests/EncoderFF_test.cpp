// The encoder: opened from its first frame or from a stream description, packets ready for a
// muxer (stream index, times in microseconds, the frames' durations where the encoder leaves them
// 0), audio re-blocked to the encoder's frame size, and its refusals, each leaving it usable.

#include "Proc/MediaTypes/EncoderFF.h"

#include "Proc/MediaTypes/DataAudioFF.h"
#include "Proc/MediaTypes/DecoderFF.h"
#include "Proc/MediaTypes/MediaBridgeFF.h"
#include "support/CodedStreams.h"
#include "support/Raised.h"

#include <boost/exception/get_error_info.hpp>
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/dict.h>
}

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Tolvek;
using namespace Tolvek::Proc;
using Packets = std::vector<boost::intrusive_ptr<IDataPacket>>;

namespace {

// Not 0, the index a fresh AVPacket has, so a packet the encoder forgot to mark fails the stream
// index checks.
constexpr int Stream = 5;
constexpr long long FrameTime = 40000; // microseconds, 25 frames a second

// The index sets the picture's time as well as its content: picture n is expected at n * 40000
// microseconds. The duration matters too, because an encoder opened by its first picture takes its
// frame rate from it, 40000 giving 25 frames a second.
boost::intrusive_ptr<IDataMedia> PictureFrame(int index, int width = 64, int height = 48)
{
    const Testing::OwnedFrame picture = Testing::Picture(index, width, height);
    auto frame = CreateDataVideo(*picture, AVRational{1, 25});
    frame->SetDuration(FrameTime);
    return frame;
}

// Planar float stereo at 48000 Hz, which the AAC and AC-3 encoders here accept. Silence is enough,
// since the tests check counts, times and durations and not the sound. The time stamp is in
// microseconds.
boost::intrusive_ptr<IDataMedia> SoundFrame(int samples, long long timeStamp)
{
    const auto info = Conf::SampleInfo::Init(Conf::SampleFormats::FLTP, 48000, Conf::ChannelLayout::Stereo);
    auto frame = DataAudioFF::CreateBySampleCount(info, samples);
    frame->FillSilence();
    frame->SetTimeStamp(timeStamp);
    return frame;
}

void Append(Packets& packets, const Packets& more) { packets.insert(packets.end(), more.begin(), more.end()); }

// The pictures FFmpeg's decoder makes of the packets, through the library's decoder.
std::size_t DecodedCount(const EncoderFF& encoder, const Packets& packets)
{
    // The encoder has to be open by now: the decoder gets its codec, size and any global header
    // from these parameters alone.
    Testing::OwnedParameters parameters(avcodec_parameters_alloc());
    encoder.CopyParameters(*parameters);
    const auto decoder = DecoderFF::Create(*parameters, encoder.GetTimeBase(), Stream);
    std::size_t count = 0;
    for (const auto& packet : packets)
        count += decoder->Decode(*packet).size();
    // A decoder can hold pictures back to put them in order, so those that come out at the flush
    // belong to the count.
    return count + decoder->Flush().size();
}

// The caller owns the dictionary and must free it with av_dict_free. FFmpeg allocates it at the
// first entry, so an empty list gives null, and with flags 0 it copies each key and value.
AVDictionary* Options(std::initializer_list<std::pair<const char*, const char*>> entries)
{
    AVDictionary* options = nullptr;
    for (const auto& [key, value] : entries)
        av_dict_set(&options, key, value, 0);
    return options;
}

} // namespace

TEST(EncoderFF, OpensFromTheFirstPictureAndGivesPacketsReadyForAMuxer)
{
    // Without B-frames and with two in a row, whose packets come out in another order.
    for (const char* bFrames : {"0", "2"}) {
        SCOPED_TRACE(std::string("B-frames ") + bFrames);
        // The explicit bf counts over the preset, as ultrafast by itself uses no B-frames.
        AVDictionary* options = Options({{"preset", "ultrafast"}, {"threads", "1"}, {"bf", bFrames}});
        const auto encoder = EncoderFF::Create("libx264", Stream, true, options);
        // The options are freed while the encoder is still closed, and they take effect only when
        // the first picture opens it. Create must therefore keep a copy of its own; without it the
        // run with two B-frames would not come out reordered.
        av_dict_free(&options);
        EXPECT_FALSE(encoder->IsOpen());
        Packets packets;
        for (int index = 0; index < 10; ++index)
            Append(packets, encoder->Encode(PictureFrame(index)));
        // The encoder may still hold pictures back, above all with B-frames, so the ten packets
        // are complete only after the flush.
        Append(packets, encoder->Flush());

        EXPECT_EQ(encoder->GetTimeBase().num, 1);
        EXPECT_EQ(encoder->GetTimeBase().den, 25);
        Testing::OwnedParameters parameters(avcodec_parameters_alloc());
        encoder->CopyParameters(*parameters);
        EXPECT_EQ(parameters->codec_id, AV_CODEC_ID_H264);
        EXPECT_EQ(parameters->width, 64);
        EXPECT_EQ(parameters->height, 48);
        EXPECT_EQ(parameters->format, AV_PIX_FMT_YUV420P);
        // Create's third argument, true here, asks for the headers in the extradata instead of in
        // the packets.
        EXPECT_GT(parameters->extradata_size, 0) << "the global header";

        ASSERT_EQ(packets.size(), 10u);
        std::vector<long long> times;
        for (const auto& packet : packets) {
            EXPECT_EQ(packet->GetStreamIndex(), Stream);
            EXPECT_EQ(packet->GetMediaType(), MediaType::Video);
            EXPECT_EQ(packet->GetDuration(), FrameTime) << "libx264 leaves it 0: the frame's";
            times.push_back(packet->GetTimeStamp());
        }
        // Packets come in decoding order but carry presentation times. Two B-frames follow the
        // later picture they refer to, giving for instance 0, 120000, 40000, 80000, so the times
        // rise steadily only without B-frames.
        EXPECT_EQ(std::is_sorted(times.begin(), times.end()), bFrames[0] == '0');
        std::sort(times.begin(), times.end());
        // Once sorted, the times must be 0, 40000 and so on to 360000, which shows that no picture
        // was lost, repeated or shifted.
        for (std::size_t index = 0; index < times.size(); ++index)
            EXPECT_EQ(times[index], static_cast<long long>(index) * FrameTime);
        EXPECT_EQ(DecodedCount(*encoder, packets), 10u);
    }
}

TEST(EncoderFF, ReblocksAudioForAFixedFrameSize)
{
    const auto encoder = EncoderFF::Create(AV_CODEC_ID_AAC, Stream, false);
    Packets packets;
    long long samples = 0;
    // The sizes cross the 1024-sample frame in different ways: 1000 and 10 do not fill one, 3000
    // brings the total to 4010, three frames and 938 over, 1024 completes one more and leaves 938
    // again, and 7 makes the final rest 945.
    for (const int count : {1000, 10, 3000, 1024, 7}) {
        Append(packets, encoder->Encode(SoundFrame(count, samples * 1000000 / 48000)));
        samples += count;
    }
    Append(packets, encoder->Flush());
    EXPECT_EQ(encoder->GetContext().frame_size, 1024);
    // FFmpeg's AAC encoder primes 1024 samples and codes the last short frame whole.
    const long long frames = (samples + 1024 + 1023) / 1024;
    // The 5041 samples and 1024 of priming make 6065, which rounded up to whole frames is 6
    // packets.
    ASSERT_EQ(static_cast<long long>(packets.size()), frames);
    for (const auto& packet : packets) {
        EXPECT_EQ(packet->GetStreamIndex(), Stream);
        EXPECT_EQ(packet->GetMediaType(), MediaType::Audio);
    }
    EXPECT_EQ(packets[1]->GetTimeStamp(), 0) << "after the priming";
    // 1024 / 48000 s is 21333.3 microseconds.
    EXPECT_EQ(packets[2]->GetTimeStamp(), 21333) << "1024 samples later";
    // AAC takes a shorter last frame: the rest, 5041 % 1024 = 945 samples, is not filled up.
    EXPECT_EQ(packets.back()->GetDuration(), 19688);
}

TEST(EncoderFF, AnEncoderOfAnyFrameSizeTakesFramesAsTheyCome)
{
    const auto encoder = EncoderFF::Create("pcm_f32le", Stream, false);
    // Interleaved float, unlike SoundFrame's planar samples, because pcm_f32le takes only that
    // layout.
    const auto info = Conf::SampleInfo::Init(Conf::SampleFormats::FLT, 48000, Conf::ChannelLayout::Stereo);
    Packets packets;
    long long timeStamp = 0;
    for (const int count : {1000, 10, 3000}) {
        auto frame = DataAudioFF::CreateBySampleCount(info, count);
        frame->FillSilence();
        frame->SetTimeStamp(timeStamp);
        timeStamp += frame->GetDuration();
        Append(packets, encoder->Encode(frame));
    }
    Append(packets, encoder->Flush());
    ASSERT_EQ(packets.size(), 3u);
    // A sample takes 8 bytes: two channels of 4-byte floats. Equal counts in and out show that
    // nothing was split or joined.
    EXPECT_EQ(packets[0]->GetSize(), 1000 * 8);
    EXPECT_EQ(packets[1]->GetSize(), 10 * 8);
    EXPECT_EQ(packets[2]->GetSize(), 3000 * 8);
    // 1010 / 48000 s is 21041.7 microseconds, rounded to the nearest. The two durations rounded
    // one by one, 20833 and 208, would add up to 21041 only.
    EXPECT_EQ(packets[2]->GetTimeStamp(), 21042) << "1010 samples in";
}

TEST(EncoderFF, FillsUpTheLastFrameForAnEncoderThatTakesNoShorterOne)
{
    // AC-3 takes frames of exactly 1536 samples, the last one too: FFmpeg fills up the rest.
    const auto encoder = EncoderFF::Create("ac3", Stream, false);
    Packets packets = encoder->Encode(SoundFrame(1000, 0));
    // Together the frames hold 2000 samples, one full AC-3 frame of 1536 and a rest of 464 that
    // only the flush can send.
    Append(packets, encoder->Encode(SoundFrame(1000, 20833)));
    Append(packets, encoder->Flush());
    EXPECT_EQ(encoder->GetContext().frame_size, 1536);
    ASSERT_FALSE(packets.empty());
    // 1536 / 48000 s is 32000 microseconds, so the last packet is timed as a full frame and not by
    // the 464 samples left.
    EXPECT_EQ(packets.back()->GetDuration(), 32000) << "1536 samples: 464 of silence after the rest";
}

TEST(EncoderFF, OpenRefusesByNameAndStaysUnopened)
{
    const auto mpeg4 = EncoderFF::Create("mpeg4", Stream, false);
    const auto aac = EncoderFF::Create("aac", Stream, false);
    const auto s16 = Conf::SampleInfo::Init(Conf::SampleFormats::S16, 48000, Conf::ChannelLayout::Stereo);
    const auto fltp = Conf::SampleInfo::Init(Conf::SampleFormats::FLTP, 48000, Conf::ChannelLayout::Stereo);
    struct Case {
        const char* message;
        std::function<void()> open;
    };
    // The cases share the two encoders and run in order, so a refusal that left one half open
    // would spoil the cases after it.
    const Case cases[] = {
        {"mpeg4 takes no pixel format rgb24 64x48; it takes yuv420p",
            [&] {
                mpeg4->Open(PixFmt::RGB24, {64, 48, 1, 1}, {25, 1});
            }},
        {"Picture size 0x48 is empty",
            [&] {
                mpeg4->Open(PixFmt::YUV420P, {0, 48, 1, 1}, {25, 1});
            }},
        {"Frame rate 0/1 is not positive",
            [&] {
                mpeg4->Open(PixFmt::YUV420P, {64, 48, 1, 1}, {0, 1});
            }},
        {"mpeg4 is no audio encoder", [&] { mpeg4->Open(fltp); }},
        {"aac takes no sample format s16 48000 Hz stereo; it takes fltp", [&] { aac->Open(s16); }},
        {"aac is no video encoder",
            [&] {
                aac->Open(PixFmt::YUV420P, {64, 48, 1, 1}, {25, 1});
            }},
        {"The first picture gives the mpeg4 encoder no frame rate: its duration is unset; open the encoder with one",
            [&] {
                auto picture = PictureFrame(0);
                // Without a duration the first picture tells no frame rate, so Encode cannot open
                // the encoder by itself; Open with an explicit rate still can.
                picture->SetDuration(UnsetTime);
                mpeg4->Encode(picture);
            }},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Testing::FirstLine(Testing::Caught<std::invalid_argument>(c.open)), c.message);
    EXPECT_FALSE(mpeg4->IsOpen());
    EXPECT_FALSE(aac->IsOpen());
    EXPECT_THROW(mpeg4->GetTimeBase(), std::logic_error);
    // The same two encoders now open with valid descriptions, so the refusals left nothing behind
    // in them.
    mpeg4->Open(PixFmt::YUV420P, {64, 48, 1, 1}, {25, 1});
    aac->Open(fltp);
    EXPECT_TRUE(mpeg4->IsOpen() && aac->IsOpen());
    // A second Open is an error even with the description already in use.
    EXPECT_THROW(aac->Open(fltp), std::logic_error);
}

TEST(EncoderFF, CreateAndOpenRefuseWhatFFmpegHasNot)
{
    struct Case {
        const char* message;
        std::function<void()> create;
    };
    // These are refused in Create, before any frame is seen. FFmpeg does have an encoder named
    // ass, but it is for subtitles, so it is found by name and then refused for its kind.
    const Case cases[] = {
        {"No encoder named nonesuch", [] { EncoderFF::Create("nonesuch", 0, false); }},
        {"No encoder for codec none", [] { EncoderFF::Create(AV_CODEC_ID_NONE, 0, false); }},
        {"ass encodes neither video nor audio", [] { EncoderFF::Create("ass", 0, false); }},
        {"Stream index -1 is negative", [] { EncoderFF::Create("mpeg4", -1, false); }},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Testing::FirstLine(Testing::Caught<std::invalid_argument>(c.create)), c.message);

    AVDictionary* options = Options({{"nonesuch", "1"}});
    // Create accepts the unknown option; it comes to light only when the first picture opens the
    // encoder.
    const auto encoder = EncoderFF::Create("mpeg4", Stream, false, options);
    av_dict_free(&options);
    const auto unknown = Testing::Caught<std::invalid_argument>([&] { encoder->Encode(PictureFrame(0)); });
    EXPECT_EQ(Testing::FirstLine(unknown), "Option 'nonesuch' is not one of mpeg4's");
    EXPECT_FALSE(encoder->IsOpen());
}

TEST(EncoderFF, FramesOfAnotherShapeAreRefusedAndTheStreamGoesOn)
{
    const auto encoder = EncoderFF::Create("mpeg4", Stream, false);
    Packets packets;
    Append(packets, encoder->Encode(PictureFrame(0)));
    struct Case {
        const char* message;
        boost::intrusive_ptr<IDataMedia> frame;
    };
    // The encoder was opened by a yuv420p picture of 64x48. The cases differ from it in size,
    // pixel format and kind of media. The null frame has to be refused as well, because passed on
    // to avcodec_send_frame it would begin the flush and end the stream.
    const Case cases[] = {
        {"Picture of yuv420p 32x16 given to the mpeg4 encoder of yuv420p 64x48", PictureFrame(1, 32, 16)},
        {"Picture of rgb24 64x48 given to the mpeg4 encoder of yuv420p 64x48",
            CreateDataVideo(*Testing::AllocatedFrame(AV_PIX_FMT_RGB24, 64, 48), AVRational{1, 25})},
        {"The mpeg4 encoder takes video frames", SoundFrame(100, 0)},
        {"Null frame given to the mpeg4 encoder", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            Testing::FirstLine(Testing::Caught<std::invalid_argument>([&] { encoder->Encode(c.frame); })), c.message);
    // The numbering goes on at 1, as the refused frames took no place in the stream; four pictures
    // must decode in all.
    for (int index = 1; index < 4; ++index)
        Append(packets, encoder->Encode(PictureFrame(index)));
    Append(packets, encoder->Flush());
    EXPECT_EQ(DecodedCount(*encoder, packets), 4u);

    const auto aac = EncoderFF::Create("aac", Stream, false);
    // 100 samples open the encoder but do not fill a frame of 1024, so they are still waiting when
    // the mono frame is refused.
    Packets sound = aac->Encode(SoundFrame(100, 0));
    const auto mono = DataAudioFF::CreateBySampleCount(
        Conf::SampleInfo::Init(Conf::SampleFormats::FLTP, 48000, Conf::ChannelLayout::Mono), 100);
    EXPECT_EQ(Testing::FirstLine(Testing::Caught<std::invalid_argument>([&] { aac->Encode(mono); })),
        "Samples of fltp 48000 Hz mono given to the aac encoder of fltp 48000 Hz stereo");
    // 2083 microseconds is where the first 100 samples end.
    Append(sound, aac->Encode(SoundFrame(2000, 2083)));
    Append(sound, aac->Flush());
    // 2100 samples and 1024 of priming need 4 frames. Had the refusal emptied the queue, 2000 and
    // 1024 would fit in 3.
    EXPECT_EQ(sound.size(), (2100u + 1024 + 1023) / 1024)
        << "the priming and 2100 samples: the queue kept the first 100";
}

TEST(EncoderFF, AFrameFFmpegRefusesIsRaisedWithItsTextAndTheEncoderGoesOn)
{
    const auto encoder = EncoderFF::Create("mpeg4", Stream, false);
    Packets packets;
    Append(packets, encoder->Encode(PictureFrame(0)));
    // MPEG-4 Part 2 takes only rising time stamps.
    const auto refused = Testing::Caught<Exception>([&] { encoder->Encode(PictureFrame(0)); });
    // The pointer leads into the exception, which must outlive it, and is null if no status was
    // attached, hence the assertion before it is read.
    const int* status = boost::get_error_info<TagFFmpegStatus>(refused);
    ASSERT_NE(status, nullptr);
    char reason[AV_ERROR_MAX_STRING_SIZE] = {};
    // The expected text is asked of FFmpeg itself, so the test does not depend on its wording.
    av_strerror(*status, reason, sizeof reason);
    EXPECT_EQ(Testing::Description(refused), std::string("avcodec_send_frame: ") + reason);
    Testing::ExpectThrowSite(refused, "Proc/MediaTypes/EncoderFF.cpp", "EncoderFF::Encode(");
    // Picture 1 is at 40000, later than the last one accepted, so the encoder takes it.
    Append(packets, encoder->Encode(PictureFrame(1)));
    Append(packets, encoder->Flush());
    EXPECT_EQ(DecodedCount(*encoder, packets), 2u);
}

TEST(EncoderFF, FlushFinishesTheEncoder)
{
    const auto encoder = EncoderFF::Create("mpeg4", Stream, false);
    EXPECT_THROW(encoder->Flush(), std::logic_error) << "never opened";
    EXPECT_EQ(encoder->Encode(PictureFrame(0)).size() + encoder->Flush().size(), 1u);
    // A repeated flush is harmless and gives no packets, unlike one before the opening, which
    // throws.
    EXPECT_TRUE(encoder->Flush().empty());
    // Flushing is final: a new picture neither restarts nor reopens the encoder.
    const auto late = Testing::Caught<std::logic_error>([&] { encoder->Encode(PictureFrame(1)); });
    EXPECT_EQ(Testing::FirstLine(late), "The mpeg4 encoder is flushed");
}
