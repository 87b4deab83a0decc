// The transcoder against the same road written with the decoder and encoder objects by hand: the
// sink is given every packet the encoder gives, in order; the work is called once a frame and
// once more, with no frame, at the end, and what it returns is what is encoded; packets of other
// streams are left alone; and whatever the work or the sink raises passes through, the road going
// on after it.

#include "Proc/MediaTypes/TranscoderFF.h"

#include "support/CodedStreams.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Tolvek;
using namespace Tolvek::Proc;
using Testing::CodedStream;
using Frame = boost::intrusive_ptr<IDataMedia>;
using Packet = boost::intrusive_ptr<IDataPacket>;

namespace {

constexpr int Stream = 2;

// A stream to transcode and the encoder its frames go to (one that opens for its first frame).
struct Road {
    const char* name;
    CodedStream (*stream)();
    const char* encoder;
};

const Road roads[] = {
    {"video", [] { return Testing::CodedPictures(12, 64, 48, Stream); }, "mpeg4"},
    {"audio", [] { return Testing::CodedTone(6, 1000, Stream); }, "pcm_s16le"},
};

// What the sink sees of a packet.
struct Given {
    long long timeStamp, duration;
    int size;
    bool operator==(const Given& other) const
    {
        return timeStamp == other.timeStamp && duration == other.duration && size == other.size;
    }
};

std::ostream& operator<<(std::ostream& out, const Given& given)
{
    return out << given.timeStamp << "+" << given.duration << " (" << given.size << " bytes)";
}

Given GivenOf(const IDataPacket& packet) { return {packet.GetTimeStamp(), packet.GetDuration(), packet.GetSize()}; }

boost::intrusive_ptr<DecoderFF> DecoderOf(const CodedStream& stream)
{
    return DecoderFF::Create(*stream.parameters, stream.timeBase, Stream);
}

// The road written with the two objects: every decoded frame encoded, then both flushed.
std::vector<Given> ByHand(const Road& road)
{
    const CodedStream stream = road.stream();
    const auto decoder = DecoderOf(stream);
    const auto encoder = EncoderFF::Create(road.encoder, Stream, false);
    std::vector<Given> given;
    auto encode = [&](const std::vector<Frame>& frames) {
        for (const Frame& frame : frames)
            for (const Packet& packet : encoder->Encode(frame))
                given.push_back(GivenOf(*packet));
    };
    for (const Testing::OwnedPacket& packet : stream.packets)
        encode(decoder->Decode(*packet));
    encode(decoder->Flush());
    for (const Packet& packet : encoder->Flush())
        given.push_back(GivenOf(*packet));
    return given;
}

// A transcoder of the road's stream with `work`, whose sink records what it is given.
boost::intrusive_ptr<TranscoderFF> Transcoder(
    const Road& road, const CodedStream& stream, TranscoderFF::Work work, std::vector<Given>& given)
{
    return TranscoderFF::Create(DecoderOf(stream), EncoderFF::Create(road.encoder, Stream, false), std::move(work),
        [&given](const Packet& packet) { given.push_back(GivenOf(*packet)); });
}

void TranscodeAll(TranscoderFF& transcoder, const CodedStream& stream)
{
    for (const Testing::OwnedPacket& packet : stream.packets)
        EXPECT_TRUE(transcoder.Transcode(*packet));
}

} // namespace

// Every frame passes the work once, the end of the stream once more with no frame, and the sink
// gets what the objects give by hand. Flush finishes the transcoder: a second gives nothing and
// calls no work, and a packet after it is refused as the flushed decoder refuses it.
TEST(TranscoderFF, CarriesEveryFrameToTheSinkAsTheObjectsDoByHand)
{
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const CodedStream stream = road.stream();
        int frames = 0, ends = 0;
        std::vector<Given> given;
        const auto transcoder = Transcoder(
            road, stream,
            [&](const Frame& frame) {
                EXPECT_EQ(ends, 0) << "a frame after the end";
                ++(frame ? frames : ends);
                return frame;
            },
            given);
        TranscodeAll(*transcoder, stream);
        transcoder->Flush();
        EXPECT_EQ(ends, 1);
        EXPECT_GT(frames, 0);
        EXPECT_EQ(given, ByHand(road));

        const std::size_t count = given.size();
        transcoder->Flush();
        EXPECT_EQ(ends, 1);
        EXPECT_EQ(given.size(), count);
        EXPECT_THROW(transcoder->Transcode(*stream.packets.front()), std::logic_error);
    }
}

// Work that holds each frame back until the next one comes gives the last at the end of the
// stream: it is encoded before the encoder's flush, and nothing is missing.
TEST(TranscoderFF, TheWorksRestAtTheEndIsEncodedBeforeTheEncodersFlush)
{
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const CodedStream stream = road.stream();
        Frame held;
        std::vector<Given> given;
        const auto transcoder = Transcoder(
            road, stream,
            [&held](const Frame& frame) {
                Frame previous = held;
                held = frame;
                return previous;
            },
            given);
        TranscodeAll(*transcoder, stream);
        transcoder->Flush();
        EXPECT_EQ(given, ByHand(road));
    }
}

// A stream whose work keeps no frame never opens its encoder: its end gives no packet, and no
// complaint that the encoder never opened.
TEST(TranscoderFF, AStreamWhoseWorkKeepsNothingEndsWithoutPackets)
{
    const CodedStream stream = roads[0].stream();
    std::vector<Given> given;
    const auto transcoder = Transcoder(
        roads[0], stream, [](const Frame&) { return Frame(); }, given);
    TranscodeAll(*transcoder, stream);
    EXPECT_NO_THROW(transcoder->Flush());
    EXPECT_TRUE(given.empty());
}

// A demuxer's loop may give every packet to every stream's transcoder: one of another stream is
// left as it is, its decoder and work never see it.
TEST(TranscoderFF, LeavesThePacketsOfOtherStreams)
{
    const CodedStream stream = roads[0].stream();
    int calls = 0;
    std::vector<Given> given;
    const auto transcoder = Transcoder(
        roads[0], stream,
        [&calls](const Frame& frame) {
            ++calls;
            return frame;
        },
        given);
    AVPacket& other = *stream.packets.front();
    other.stream_index = Stream + 1;
    const AVPacket before = other;
    EXPECT_FALSE(transcoder->Transcode(other));
    EXPECT_EQ(other.stream_index, before.stream_index);
    EXPECT_EQ(other.data, before.data);
    EXPECT_EQ(calls, 0);
    other.stream_index = Stream;
    for (const Testing::OwnedPacket& packet : stream.packets)
        EXPECT_TRUE(transcoder->Transcode(*packet));
    transcoder->Flush();
    EXPECT_GT(calls, 1);
}

// What the sink or the work raises reaches the caller as it is; the packets of that call not yet
// handed on are lost, and the road goes on: the sink's later packets are the rest of the stream's.
TEST(TranscoderFF, WhatTheSinkOrTheWorkRaisesPassesThroughAndTheRoadGoesOn)
{
    const std::vector<Given> all = ByHand(roads[0]);
    const CodedStream stream = roads[0].stream();
    std::vector<Given> given;
    bool refused = false;
    const auto transcoder = TranscoderFF::Create(
        DecoderOf(stream), EncoderFF::Create(roads[0].encoder, Stream, false), [](const Frame& frame) { return frame; },
        [&](const Packet& packet) {
            if (!refused) {
                refused = true;
                throw std::runtime_error("the muxer is full");
            }
            given.push_back(GivenOf(*packet));
        });
    int raised = 0;
    for (const Testing::OwnedPacket& packet : stream.packets) {
        try {
            transcoder->Transcode(*packet);
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "the muxer is full");
            ++raised;
        }
    }
    transcoder->Flush();
    EXPECT_EQ(raised, 1);
    ASSERT_FALSE(given.empty());
    ASSERT_LT(given.size(), all.size());
    EXPECT_EQ(given, std::vector<Given>(all.end() - static_cast<std::ptrdiff_t>(given.size()), all.end()));

    const CodedStream again = roads[1].stream();
    int frames = 0;
    std::vector<Given> sound;
    const auto failing = Transcoder(
        roads[1], again,
        [&frames](const Frame& frame) {
            if (frame && ++frames == 2)
                throw std::runtime_error("no room for the frame");
            return frame;
        },
        sound);
    EXPECT_TRUE(failing->Transcode(*again.packets[0]));
    EXPECT_THROW(failing->Transcode(*again.packets[1]), std::runtime_error);
    for (std::size_t index = 2; index < again.packets.size(); ++index)
        EXPECT_TRUE(failing->Transcode(*again.packets[index]));
    failing->Flush();
    EXPECT_EQ(sound.size(), ByHand(roads[1]).size() - 1) << "every frame but the refused one";
}

// A sink that refuses a packet of the end of the stream (here one of the decoder's last frames,
// before the work's rest is asked) makes Flush raise; called again, Flush ends the stream with
// what is left, and the transcoder is finished.
TEST(TranscoderFF, AFlushThatRaisedMayBeCalledAgain)
{
    const CodedStream stream = roads[0].stream();
    int ends = 0;
    bool flushing = false, refused = false;
    std::vector<Given> given;
    const auto transcoder = TranscoderFF::Create(
        DecoderOf(stream), EncoderFF::Create(roads[0].encoder, Stream, false),
        [&ends](const Frame& frame) {
            ends += frame ? 0 : 1;
            return frame;
        },
        [&](const Packet& packet) {
            if (flushing && !refused) {
                refused = true;
                throw std::runtime_error("the muxer is full");
            }
            given.push_back(GivenOf(*packet));
        });
    TranscodeAll(*transcoder, stream);
    flushing = true;
    EXPECT_THROW(transcoder->Flush(), std::runtime_error);
    EXPECT_NO_THROW(transcoder->Flush());
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(given.size(), ByHand(roads[0]).size() - 1) << "every packet but the refused one";
    transcoder->Flush();
    EXPECT_EQ(ends, 1);
    EXPECT_THROW(transcoder->Transcode(*stream.packets.front()), std::logic_error);
}

TEST(TranscoderFF, CreateRefusesWhatIsMissing)
{
    const CodedStream stream = roads[0].stream();
    const auto decoder = DecoderOf(stream);
    const auto encoder = EncoderFF::Create("mpeg4", Stream, false);
    const TranscoderFF::Work work = [](const Frame& frame) { return frame; };
    const TranscoderFF::Sink sink = [](const Packet&) {};
    EXPECT_THROW(TranscoderFF::Create(nullptr, encoder, work, sink), std::invalid_argument);
    EXPECT_THROW(TranscoderFF::Create(decoder, nullptr, work, sink), std::invalid_argument);
    EXPECT_THROW(TranscoderFF::Create(decoder, encoder, nullptr, sink), std::invalid_argument);
    EXPECT_THROW(TranscoderFF::Create(decoder, encoder, work, nullptr), std::invalid_argument);
}
