// Where every raise of the data classes and the codec objects is recorded: for each, the exception
// class, its text and the throw site's function and file, in one table. A raise names the member
// function that raises (a maker, a constructor, an operation) and the class's source file; the
// guards name their own constructor and Proc/Wrappers/SafeTypes.h. A raise moved into a helper
// (a check in an unnamed namespace, a private unit) names the helper and fails its row. Raises
// of failed allocations are reached by failing the operation's allocations one at a time until
// the row's exception comes out.

#include "Conf/SampleInfo.h"
#include "Core/Exceptions.h"
#include "Core/MemoryDataOutput.h"
#include "Proc/MediaTypes/AudioReblockerFF.h"
#include "Proc/MediaTypes/AudioResamplerFF.h"
#include "Proc/MediaTypes/BlobFF.h"
#include "Proc/MediaTypes/BlobWrapper.h"
#include "Proc/MediaTypes/DataAudioFF.h"
#include "Proc/MediaTypes/DataInputBlob.h"
#include "Proc/MediaTypes/DataPacketFF.h"
#include "Proc/MediaTypes/DataSubtitleFF.h"
#include "Proc/MediaTypes/DataVideoFF.h"
#include "Proc/MediaTypes/DecoderFF.h"
#include "Proc/MediaTypes/EncoderFF.h"
#include "Proc/MediaTypes/FactoryDataVideoDeviceFF.h"
#include "Proc/MediaTypes/FactoryDataVideoFF.h"
#include "Proc/MediaTypes/TranscoderFF.h"
#include "Proc/Wrappers/SafeTypes.h"
#include "support/AllocationFailure.h"
#include "support/CodedStreams.h"
#include "support/CountingFactory.h"
#include "support/EncodeDecode.h"
#include "support/OnDevice.h"
#include "support/Packets.h"
#include "support/Raised.h"
#include "support/StubBlob.h"
#include "support/VideoFrames.h"

#include <boost/exception/get_error_info.hpp>
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
}

#include <climits>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Tolvek;
using namespace Tolvek::Proc;
using Conf::ChannelLayout;
using Conf::SampleFormats;
using Testing::AllocationFailure;
using Testing::Description;
using Testing::FirstLine;
using Testing::ThrowFile;
using Testing::ThrowFunction;

namespace {

// The exception classes the rows tell apart. Nothing also stands for a search over failed
// allocations that did not meet the row's exception, and Other for a std::exception of a class
// without an entry here.
enum class Thrown { Nothing, Framework, Memory, IO, InvalidArgument, OutOfRange, LogicError, Other };

// Gives the class in words, so that a failed row prints two class names instead of enumerator
// numbers. The switch has no default, which lets a compiler warn when a new enumerator is left
// out; Other breaks to the return after the switch.
const char* Name(Thrown thrown)
{
    switch (thrown) {
    case Thrown::Nothing:
        return "nothing";
    case Thrown::Framework:
        return "Tolvek::Exception";
    case Thrown::Memory:
        return "Core::MemoryException";
    case Thrown::IO:
        return "Core::IOException";
    case Thrown::InvalidArgument:
        return "std::invalid_argument";
    case Thrown::OutOfRange:
        return "std::out_of_range";
    case Thrown::LogicError:
        return "std::logic_error";
    case Thrown::Other:
        break;
    }
    return "another exception";
}

// What a raise left: its class, its text (the description, the message's first line, or the
// position an IOException asks for) and its throw site.
struct Seen {
    Thrown thrown = Thrown::Nothing;
    std::string text;
    // Empty, like the file, for an exception that carries no throw site. An empty string contains
    // no row's function name, so such a raise fails its row.
    std::string function;
    std::string file;
};

// Collects what a caught exception tells. std::exception and boost::exception are unrelated bases,
// so the dynamic_cast crosses from one to the other through the object's real class. It gives null
// for an exception thrown without boost's part, and both site fields are then empty strings.
Seen Site(Thrown thrown, std::string text, const std::exception& caught)
{
    const auto* raised = dynamic_cast<const boost::exception*>(&caught);
    return {thrown, std::move(text), raised ? ThrowFunction(*raised) : "", raised ? ThrowFile(*raised) : ""};
}

// Runs the operation and sorts what it throws. The first handler that fits wins, so a derived
// class has to stand before its base: std::invalid_argument and std::out_of_range are both
// std::logic_error, and placed after it they would be reported as that. Something thrown that is
// no std::exception passes through to the caller.
Seen Observe(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const Core::IOException& caught) {
        // The text of an IOException is the position it carries: moving a reader of 4 bytes to 5
        // gives "5". Without that information the placeholder matches no row.
        const unsigned long long* position = boost::get_error_info<Core::IOException::TagSeek>(caught);
        return Site(Thrown::IO, position ? std::to_string(*position) : "<no position>", caught);
    } catch (const Core::MemoryException& caught) {
        return Site(Thrown::Memory, caught.GetDescription(), caught);
    } catch (const Exception& caught) {
        return Site(Thrown::Framework, Description(caught), caught);
    } catch (const std::invalid_argument& caught) {
        return Site(Thrown::InvalidArgument, FirstLine(caught), caught);
    } catch (const std::out_of_range& caught) {
        return Site(Thrown::OutOfRange, FirstLine(caught), caught);
    } catch (const std::logic_error& caught) {
        return Site(Thrown::LogicError, FirstLine(caught), caught);
    } catch (const std::exception& caught) {
        return Site(Thrown::Other, caught.what(), caught);
    }
    // Reached when the operation returned normally, so the result says Nothing and the row that
    // expected a raise fails on the class.
    return {};
}

// Runs the call an operation hands it: plainly, or with one of its allocations failed.
using Within = std::function<void(const std::function<void()>&)>;

// One raise: how to reach it and what it has to look like. The tables fill the fields by position,
// so their order can't change without changing the rows.
struct Row {
    const char* what;
    std::function<void(const Within&)> operation; // makes its inputs, then hands the raising call on
    Thrown thrown;
    std::string text;
    const char* function; // the qualified name of the raising function and its "(" or "<"
    const char* file;
    // Defaulted, so rows that raise on bad input leave it out, and rows that need an allocation to
    // fail end with true.
    bool failedAllocation = false;
};

// A row whose call needs nothing prepared.
std::function<void(const Within&)> Call(std::function<void()> call)
{
    // Hands the whole call to within. In a row of a failed allocation this lets the allocations of
    // the call's inputs fail too, so rows that have to spare their inputs take within themselves
    // and make the inputs before they use it.
    return [call = std::move(call)](const Within& within) { within(call); };
}

// The first raise of the row's class and text: of the call itself, or, for a failed allocation,
// of the call with its Nth counted allocation failed, N = 1, 2, ... until it completes unharmed.
Seen FirstMatching(const Row& row)
{
    // Nothing is injected here: one run decides, and whatever it raises is what the row is
    // compared with.
    if (!row.failedAllocation)
        return Observe([&] { row.operation([](const std::function<void()>& call) { call(); }); });
    // Set once the call returns with no allocation failed, which means that it makes fewer than n
    // of them. A larger n would only repeat that run.
    bool unharmed = false;
    // The bound ends the search for a call whose allocations do not run out before n = 1000; the
    // row then fails as having raised nothing.
    for (long n = 1; !unharmed && n < 1000; ++n) {
        // Each n runs the row's operation from its start with fresh inputs, since a failed call
        // may have left the earlier ones changed.
        Seen seen = Observe([&] {
            row.operation([&](const std::function<void()>& call) {
                // The injector lives just around the call. Inputs made before it are neither
                // counted nor failed, and unwinding destroys it before Observe's handlers copy the
                // exception's text, so those copies can't be hit either.
                AllocationFailure failure(n, false);
                call();
                // Reached only if the call returned. A call that absorbed the injected failure has
                // a count above 0 here, and the search goes on with its next allocation.
                unharmed = failure.Injected() == 0;
            });
        });
        // A failed allocation may raise something else first, such as std::bad_alloc, and is then
        // passed over for the next n. Function and file are left out of the match on purpose: a
        // raise that moved is still found here, and ExpectSites can report where it went.
        if (seen.thrown == row.thrown && seen.text == row.text)
            return seen;
    }
    return {};
}

// ExpectSites compares these paths whole with the recorded ones, so moving a source file means
// changing its path here.
constexpr const char* Video = "Proc/MediaTypes/DataVideoFF.cpp";
constexpr const char* Audio = "Proc/MediaTypes/DataAudioFF.cpp";
constexpr const char* Guards = "Proc/Wrappers/SafeTypes.h";

// Four readable bytes for the rows in which the colour is not what is refused; the rows about a
// missing colour pass null.
const unsigned char Black[4] = {0, 0, 0, 255};

// The default size is written into many expected texts, such as "Canvas 64x32 can't hold the
// picture 64x32 at 2,0", so a change here has to be carried into those rows.
boost::intrusive_ptr<IDataVideo> Frame(AVPixelFormat format, unsigned width = 64, unsigned height = 32)
{
    return Testing::SystemMemoryFrame(format, width, height);
}

// Two channels of 2 bytes make 4 bytes per sample, which is why a buffer of 3 bytes is part of a
// sample in the rows below and one of 4 is whole.
Conf::SampleInfo Stereo() { return Conf::SampleInfo::Init(SampleFormats::S16, 48000, ChannelLayout::Stereo); }

// 100 samples at 1000 Hz: one sample per millisecond.
boost::intrusive_ptr<IDataAudio> Samples()
{
    // Cuts by time count microseconds, 1000 to a sample here, and the frame lasts 100000.
    // CutFromCenter(10000, 95000) would reach 105000, past the end. CutFromCenter(1, 99998) misses
    // the whole frame by two microseconds, far less than a sample, and is still expected to leave
    // nothing.
    return DataAudioFF::CreateBySampleCount(Conf::SampleInfo::Init(SampleFormats::S16, 1000, ChannelLayout::Mono), 100);
}

// Front left is 0x1 and front centre 0x4, which gives the mask 0x5 of the expected text. The count
// of 2 fits the mask, so the missing standard layout is all there is to refuse.
const Conf::ChannelLayoutRecord LeftAndCentre{static_cast<ChannelLayout>(AV_CH_FRONT_LEFT | AV_CH_FRONT_CENTER), 2};
// Holds stereo's own mask and count, 0x3 and 2, but is an object apart from the table's record.
// The row expects it to be refused although these values agree.
const Conf::ChannelLayoutRecord StereoCopy{ChannelLayout::Stereo, 2};

const std::vector<std::uint8_t> Payload = {1, 2, 3, 4, 5, 6, 7, 8};

boost::intrusive_ptr<IDataPacket> Packet()
{
    // The media type matters to the decoder rows as well: one of them hands this video packet to
    // the tone's decoder to have it refused.
    return DataPacketFF::Create(Testing::CountedPacket(Payload), MediaType::Video, 0, 0, 40000);
}

// A packet whose size a holder raised past its blob.
boost::intrusive_ptr<IDataPacket> OverstatedPacket()
{
    boost::intrusive_ptr<IDataPacket> packet = Packet();
    // Raised on the finished object, so Create sees a consistent packet and the refusal comes from
    // the later operation: 9 bytes claimed where the payload has 8.
    packet->GetPacket()->size = static_cast<int>(Payload.size()) + 1;
    return packet;
}

// Wraps a packet made for the call, which the packet object owns once made.
void WrapPacket(const Within& within, AVPacketPtr packet)
{
    within([&] {
        // If Create raises, the AVPacketPtr still owns the packet and frees it, since the release
        // below is reached only on success. The packet object is a temporary that ends with this
        // statement and takes the packet with it, so the release must do no more than forget the
        // pointer.
        DataPacketFF::Create(packet.get(), MediaType::Video, 0, 0, 40000);
        static_cast<void>(packet.release());
    });
}

// A packet whose payload lies in no buffer, which the packet object copies into one.
AVPacketPtr UncountedPacket(std::vector<std::uint8_t>& bytes)
{
    // data will point into the caller's vector while buf stays null, so the packet owns none of
    // its payload and the vector has to outlive it.
    AVPacketPtr packet(av_packet_alloc());
    packet->data = bytes.data();
    packet->size = static_cast<int>(bytes.size());
    return packet;
}

// A subtitle of one text rectangle; freed with avsubtitle_free.
struct TextSubtitle {
    // The array, the rectangle and the text come from FFmpeg's allocator because avsubtitle_free
    // returns them through it. av_mallocz zeroes the rectangle, so the pointers it does not use
    // are null and the free passes over them.
    TextSubtitle()
    {
        subtitle.num_rects = 1;
        subtitle.rects = static_cast<AVSubtitleRect**>(av_mallocz(sizeof(AVSubtitleRect*)));
        subtitle.rects[0] = static_cast<AVSubtitleRect*>(av_mallocz(sizeof(AVSubtitleRect)));
        subtitle.rects[0]->type = SUBTITLE_TEXT;
        subtitle.rects[0]->text = av_strdup("Hello");
    }
    ~TextSubtitle() { avsubtitle_free(&subtitle); }
    // A copy would share the rectangles, and both destructors would free them.
    TextSubtitle(const TextSubtitle&) = delete;
    TextSubtitle& operator=(const TextSubtitle&) = delete;
    // Zeroed before the constructor's body runs, although declared last, so the fields that the
    // body does not set are empty.
    AVSubtitle subtitle{};
};

// A packet of a gigabyte of payload, allocated and never touched.
boost::intrusive_ptr<IDataPacket> GigabytePacket()
{
    // Two payloads of 1 << 30 bytes make 2147483648, one more than INT_MAX, so this packet joined
    // to itself has a size that an AVPacket's int can't hold.
    AVPacketPtr packet(av_packet_alloc());
    // A machine that can't give the memory shows up as std::bad_alloc, which Observe reports as
    // another exception, so the row does not mistake it for a refused join.
    if (!packet || av_new_packet(packet.get(), 1 << 30) < 0)
        throw std::bad_alloc();
    boost::intrusive_ptr<IDataPacket> wrapped = DataPacketFF::Create(packet.get(), MediaType::Video, 0, 0, 0);
    // Done after Create, as in WrapPacket: until Create returns, the smart pointer is what frees
    // the packet.
    static_cast<void>(packet.release());
    return wrapped;
}

// The rows of frames, samples, bytes and packets in system memory, which every machine runs.
class ThrowSites : public ::testing::Test {
protected:
    // Static, since these tables need nothing of the fixture, while the tables of surfaces read
    // the device of theirs and are ordinary members.
    static std::vector<Row> VideoRows();
    static std::vector<Row> AudioRows();
    static std::vector<Row> ReblockerRows();
    static std::vector<Row> ByteRows();
    static std::vector<Row> PacketRows();
    static std::vector<Row> DecoderRows();
    static std::vector<Row> EncoderRows();
    static std::vector<Row> ResamplerRows();
    static std::vector<Row> TranscoderRows();
};

// The rows of surfaces, on the device of OnDevice; skipped, saying why, where no device can be made.
class ThrowSitesOnDevice : public Testing::OnDevice {
protected:
    void SetUp() override
    {
        // An empty string means that the device was made. GTEST_SKIP in SetUp also keeps the
        // test's body from running, so the tables that call Surface() are not built without a
        // device.
        if (const std::string failure = MakeDevice(); !failure.empty())
            GTEST_SKIP() << "No device for the rows of surfaces: " << failure;
    }
    std::vector<Row> SurfaceRows() const;
    std::vector<Row> TransferRows() const;
};

// The sizes pass their limits by little, and the expected texts repeat them. Subframe takes left,
// top, width, height: left 8 and width 57 reach column 65 of 64. PicturePad takes top, bottom,
// left, right: a top band of 33 exceeds the height of 32. A canvas 64 wide can't hold 64 columns
// from column 2. A yuyv422 picture 63 wide on a canvas of 128 leaves a right band of 65, which
// splits a pair of pixels.
std::vector<Row> ThrowSites::VideoRows()
{
    // Bytes per line of a yuv420p picture 64 wide: 64 of luma and 32 for each chroma plane of half
    // the width. A width of 100 therefore can't fit.
    const int strides[4] = {64, 32, 32, 0};
    // Plane 1 gets 10 bytes where half of 64 pixels needs 32. The strides of planes 0 and 2 fit,
    // so the text has to name plane 1.
    const int shortChroma[4] = {64, 10, 32, 0};
    // The rows run after this function has returned. The lambdas copy the arrays of pointers but
    // not the bytes behind them, which are static so that the pointers stay valid.
    static const unsigned char row[64] = {};
    const unsigned char* const planes[4] = {row, row, row, nullptr};
    // yuv420p has three planes, so a null second pointer leaves the chroma without a source
    // although luma is there.
    const unsigned char* const lumaAlone[4] = {row, nullptr, nullptr, nullptr};
    const Conf::FrameInfo info{64, 32, 1, 1};
    return {
        {"an AVFrame of no size", Call([] {
             // av_frame_alloc leaves width and height at 0 and the frame info agrees with them, so
             // the empty size is refused and not a mismatch between the two.
             const Testing::OwnedFrame frame(av_frame_alloc());
             frame->format = AV_PIX_FMT_YUV420P;
             DataVideoFF::Create(*frame, Conf::FrameInfo{0, 0, 1, 1});
         }),
            Thrown::InvalidArgument, "The AVFrame's size 0x0 holds no picture", "DataVideoFF::Create(", Video},
        {"frame info larger than the AVFrame", Call([] {
             // Asks for 65 columns of a frame that has 64. The temporary frame lives until the end
             // of the full expression and so outlasts the call that reads it.
             DataVideoFF::Create(*Testing::AllocatedFrame(AV_PIX_FMT_YUV420P, 64, 32), Conf::FrameInfo{65, 32, 1, 1});
         }),
            Thrown::InvalidArgument, "Frame info 65x32 is larger than the frame 64x32", "DataVideoFF::Create(", Video},
        {"a reference to the caller's AVFrame that FFmpeg cannot make",
            [](const Within& within) {
                // Made before within is used, so the injected failures fall on the reference that
                // the constructor takes and not on the allocation of this frame's own buffers.
                const Testing::OwnedFrame frame = Testing::AllocatedFrame(AV_PIX_FMT_YUV420P, 64, 32);
                within([&] { DataVideoFF::Create(*frame, Conf::FrameInfo{64, 32, 1, 1}); });
            },
            Thrown::Framework, "Can't to ref a frame", "DataVideoFF::DataVideoFF(const AVFrame&", Video, true},
        {"a reference to the source's AVFrame that FFmpeg cannot make",
            [](const Within& within) {
                // The source exists before counting starts, and a shared clone takes references
                // instead of copying pixels, so the reference is what fails.
                const auto frame = Frame(AV_PIX_FMT_YUV420P);
                within([&] { frame->Clone(CloneMode::Shared); });
            },
            Thrown::Framework, "Can't to ref a frame", "DataVideoFF::DataVideoFF(const Tolvek::Proc::DataVideoFF&",
            Video, true},
        {"a video frame's AVFrame structure that FFmpeg cannot allocate", Call([] { Frame(AV_PIX_FMT_YUV420P); }),
            Thrown::Memory, "Unable to allocate memory for AVFrame struct", "SafeFrame::SafeFrame(", Guards, true},
        {"a hardware format without its frames context", Call([] {
             // The cast on the null argument picks the overload that takes a frames context; a
             // bare nullptr would fit the one that takes line strides just as well. The next row
             // casts to that other type.
             DataVideoFF::Create(
                 PixFmt(AV_PIX_FMT_VULKAN), Conf::FrameInfo{64, 32, 1, 1}, static_cast<AVBufferRef*>(nullptr));
         }),
            Thrown::InvalidArgument,
            "Hardware pixel format vulkan can't be allocated in system memory: pass its hardware frames context, or "
            "transfer the pictures to system memory first and use their software format",
            "DataVideoFF::Create(", Video},
        {"no line strides", Call([] {
             DataVideoFF::Create(PixFmt::YUV420P, Conf::FrameInfo{64, 32, 1, 1}, static_cast<const int*>(nullptr));
         }),
            Thrown::InvalidArgument, "No line strides (linesizes is null)", "DataVideoFF::Create(", Video},
        {"line strides of a format without a pixel size",
            Call([=] { DataVideoFF::Create(PixFmt(AV_PIX_FMT_VULKAN), info, strides); }), Thrown::InvalidArgument,
            "Undefined pixel format.", "DataVideoFF::Create(", Video},
        {"a width the line stride cannot hold",
            Call([=] { DataVideoFF::Create(PixFmt::YUV420P, 100, 32, 1, 1, strides); }), Thrown::InvalidArgument,
            "Width 100 is more than the 64 pixels the line stride holds", "DataVideoFF::Create(", Video},
        {"no planes to copy", Call([=] { DataVideoFF::Create(PixFmt::YUV420P, 64, 32, 1, 1, nullptr, strides); }),
            Thrown::InvalidArgument, "No planes to copy (data is null)", "DataVideoFF::Create(", Video},
        {"planes to copy of a width their line stride cannot hold",
            Call([=] { DataVideoFF::Create(PixFmt::YUV420P, 100, 32, 1, 1, planes, strides); }),
            Thrown::InvalidArgument, "Width 100 is more than the 64 pixels the line stride holds",
            "DataVideoFF::Create(", Video},
        {"planes to copy that lack the chroma",
            Call([=] { DataVideoFF::Create(PixFmt::YUV420P, 64, 32, 1, 1, lumaAlone, strides); }), Thrown::LogicError,
            "No data available", "DataVideoFF::Create(", Video},
        {"a chroma line stride shorter than its rows",
            Call([=] { DataVideoFF::Create(PixFmt::YUV420P, 64, 32, 1, 1, planes, shortChroma); }),
            Thrown::InvalidArgument, "Line stride 10 of plane 1 is shorter than its 32-byte rows",
            "DataVideoFF::Create(", Video},
        {"a plane of a format changed to one FFmpeg does not know", Call([] {
             const auto frame = Frame(AV_PIX_FMT_YUV420P);
             // 9999 is no pixel format, so FFmpeg has no descriptor from which the planes could be
             // worked out.
             frame->GetFrame().format = 9999;
             // Puts the real format back before the frame is destroyed, so that its clean-up does
             // not meet the unknown one. It has to run while the exception is on its way out,
             // hence the catch below.
             const auto restore = [&] { frame->GetFrame().format = AV_PIX_FMT_YUV420P; };
             try {
                 frame->GetPlaneConst(0);
             } catch (...) {
                 restore();
                 // A bare throw passes on the same exception object, with its class and the throw
                 // site recorded in GetPlaneT.
                 throw;
             }
         }),
            Thrown::Framework, "No description of pixel format 9999, its planes can't be described",
            "DataVideoFF::GetPlaneT(", Video},
        {"a plane index the format lacks", Call([] { Frame(AV_PIX_FMT_YUV420P)->GetPlaneConst(3); }), Thrown::Framework,
            "Invalid plane index 3 for pixel format yuv420p", "DataVideoFF::GetPlaneT(", Video},
        {"a plane in no buffer", Call([] {
             const auto frame = Frame(AV_PIX_FMT_YUV420P);
             // av_buffer_unref also nulls buf[0], while data[0] keeps its old address. GetPlane
             // has to look for the buffer, because the address alone does not show that it is
             // gone.
             av_buffer_unref(&frame->GetFrame().buf[0]);
             frame->GetPlane(0);
         }),
            Thrown::Framework, "buffer doesn't exist", "DataVideoFF::GetPlaneT(", Video},
        {"a writable plane of shared buffers", Call([] {
             const auto frame = Frame(AV_PIX_FMT_YUV420P);
             // Has to stay alive through GetPlane: its references make the buffers shared, and
             // without them the plane would be writable and nothing raised.
             const auto holder = frame->Clone(CloneMode::Shared);
             frame->GetPlane(0);
         }),
            Thrown::Framework, "Can't get plane, it isn't writable", "DataVideoFF::GetPlaneT(", Video},
        {"a crop beyond the picture", Call([] { Frame(AV_PIX_FMT_YUV420P)->Subframe(8, 0, 57, 32); }),
            Thrown::Framework, "target area beyond the frame", "DataVideoFF::Subframe(", Video},
        {"an empty crop", Call([] { Frame(AV_PIX_FMT_YUV420P)->Subframe(0, 0, 0, 10); }), Thrown::InvalidArgument,
            "Empty crop rectangle 0x10: a frame shows at least one pixel", "DataVideoFF::Subframe(", Video},
        {"a crop of a format of no class", Call([] { Frame(AV_PIX_FMT_MONOBLACK)->Subframe(0, 0, 8, 8); }),
            Thrown::Framework, "Can't crop source image. Wrong crop sizes or unsupported pixel format",
            "DataVideoFF::Subframe(", Video},
        {"a yuv410p crop off its grid", Call([] { Frame(AV_PIX_FMT_YUV410P)->Subframe(2, 2, 8, 8); }),
            Thrown::Framework,
            "Bands must be even. Subframing params: pixFmt[yuv410p], top[2], bottom[8], height[32left[2], right[8], "
            "width[64]",
            "DataVideoFF::Subframe(", Video},
        {"a yuv420p crop off its grid", Call([] { Frame(AV_PIX_FMT_YUV420P)->Subframe(1, 1, 8, 8); }),
            Thrown::Framework,
            "Bands must be even. Subframing params: pixFmt[yuv420p], top[1], bottom[8], height[32left[1], right[8], "
            "width[64]",
            "DataVideoFF::Subframe(", Video},
        {"a yuv422p crop off its grid", Call([] { Frame(AV_PIX_FMT_YUV422P)->Subframe(1, 0, 8, 8); }),
            Thrown::Framework,
            "Bands must be even. Subframing params: pixFmt[yuv422p], top[0], bottom[8], height[32left[1], right[8], "
            "width[64]",
            "DataVideoFF::Subframe(", Video},
        {"no frame to pad", Call([] { PictirePadCommon(nullptr, 0, 0, 0, 0, Black); }), Thrown::InvalidArgument,
            "No frame to pad (empty pointer)", "PictirePadCommon(", Video},
        {"no colour to pad with", Call([] { Frame(AV_PIX_FMT_YUV420P)->PicturePad(1, 1, 1, 1, nullptr); }),
            Thrown::InvalidArgument, "No colour to pad with (color is null)", "PictirePadCommon(", Video},
        {"pad bands beyond the picture", Call([] { Frame(AV_PIX_FMT_YUV420P)->PicturePad(33, 0, 0, 0, Black); }),
            Thrown::OutOfRange, "Pad bands beyond the picture: top 33, bottom 0, left 0, right 0 in 64x32",
            "PictirePadCommon(", Video},
        {"a pad of a format of no class", Call([] { Frame(AV_PIX_FMT_MONOBLACK)->PicturePad(1, 1, 1, 1, Black); }),
            Thrown::LogicError, "Can't pad destitation image", "PictirePadCommon(", Video},
        {"a pad by half macro-pixels", Call([] { Frame(AV_PIX_FMT_YUYV422)->PicturePad(0, 0, 1, 0, Black); }),
            Thrown::InvalidArgument,
            "Can't pad yuyv422 by half macro-pixels: the side bands (left 1, right 0 of 64 pixels) must start and end "
            "on even columns",
            "PictirePadCommon(", Video},
        {"a canvas without a colour", Call([] { CreateOnCanvas(*Frame(AV_PIX_FMT_YUV420P), 128, 64, 0, 0, nullptr); }),
            Thrown::InvalidArgument, "No colour to paint the canvas with (color is null)", "CreateOnCanvas(", Video},
        {"a canvas of a format of no class",
            Call([] { CreateOnCanvas(*Frame(AV_PIX_FMT_MONOBLACK), 128, 64, 0, 0, Black); }), Thrown::InvalidArgument,
            "Can't place a picture of pixel format monob on a canvas: its samples are not whole bytes (bitstream, "
            "Bayer, UYYVYY411) or it is unknown",
            "CreateOnCanvas(", Video},
        {"a canvas that cannot hold the picture",
            Call([] { CreateOnCanvas(*Frame(AV_PIX_FMT_YUV420P), 64, 32, 2, 0, Black); }), Thrown::InvalidArgument,
            "Canvas 64x32 can't hold the picture 64x32 at 2,0", "CreateOnCanvas(", Video},
        {"a canvas origin off the chroma grid",
            Call([] { CreateOnCanvas(*Frame(AV_PIX_FMT_YUV420P), 128, 64, 1, 0, Black); }), Thrown::InvalidArgument,
            "Canvas origin 1,0 is off the chroma grid of yuv420p: left a multiple of 2, top a multiple of 2",
            "CreateOnCanvas(", Video},
        {"a canvas larger than FFmpeg's frames",
            Call([] { CreateOnCanvas(*Frame(AV_PIX_FMT_YUV420P), 1u << 20, 1u << 20, 0, 0, Black); }),
            Thrown::InvalidArgument, "Canvas 1048576x1048576 is larger than FFmpeg's frames of yuv420p can be",
            "CreateOnCanvas(", Video},
        {"a canvas band that splits a macro-pixel",
            Call([] { CreateOnCanvas(*Frame(AV_PIX_FMT_YUYV422, 63, 32), 128, 32, 0, 0, Black); }),
            Thrown::InvalidArgument,
            "Can't pad yuyv422 by half macro-pixels: the side bands (left 0, right 65 of 128 pixels) must start and "
            "end "
            "on even columns",
            "CreateOnCanvas(", Video},
        {"a factory's canvas of another size", Call([] {
             // By the expected text this factory gives 34x22 where the canvas needs 128x64. Pixel
             // format 0 is AV_PIX_FMT_YUV420P and stands on both sides there, so only the size
             // differs. The pointer keeps the factory alive while CreateOnCanvas works with the
             // raw one.
             const boost::intrusive_ptr<Testing::CountingFactory> smaller(
                 new Testing::CountingFactory(CreateFactoryDataVideoFF(), Conf::FrameInfo{34, 22, 1, 1}));
             CreateOnCanvas(*Frame(AV_PIX_FMT_YUV420P), 128, 64, 0, 0, Black, smaller.get());
         }),
            Thrown::LogicError, "The factory gave a frame of pixel format 0, 34x22 for a canvas of 0, 128x64",
            "CreateOnCanvas(", Video},
        {"a span that ends before it starts", Call([] { CutToSpan(*Frame(AV_PIX_FMT_YUV420P), 10, 5); }),
            Thrown::InvalidArgument, "Span [10, 5) ends before it starts", "CutToSpan(", Video},
        {"a span cut of a frame without a time stamp", Call([] { CutToSpan(*Frame(AV_PIX_FMT_YUV420P), 0, 10); }),
            Thrown::InvalidArgument, "A frame without a time stamp can't be cut to a span", "CutToSpan(", Video},
        {"a device factory without a frames context", Call([] { CreateFactoryDataVideoDeviceFF(nullptr); }),
            Thrown::InvalidArgument, "No hardware frames context for the factory (hwFramesContext is null)",
            "FactoryDataVideoDeviceFF::Create(", "Proc/MediaTypes/FactoryDataVideoDeviceFF.cpp"},
    };
}

// Rows of frames whose pixels lie on the device. The names of the pixel format and of the context
// come from the fixture, because they depend on which device was made. The size 640x360 is written
// out, so a fixture with surfaces of another size would need new texts.
std::vector<Row> ThrowSitesOnDevice::SurfaceRows() const
{
    // One surface serves all these rows. The lambdas hold it by a counted pointer, and a row that
    // needs a damaged frame changes a clone's AVFrame, so that the rows after it still meet the
    // surface as it was made.
    const auto surface = Surface();
    const std::string hardware = SurfaceName();
    const std::string noPixels = "A frame of hardware pixel format " + hardware
        + " has its pixels on the device, not in system memory: transfer it with TransferToSystemMemory first";
    // Taken into a local so that the lambdas capture the value instead of this. It is a borrowed
    // pointer: the fixture owns the context, so the rows have to run before the fixture is torn
    // down.
    AVBufferRef* const frames = frames_.get();
    const PixFmt surfaces = surfaces_;
    // Kept in a variable because the last row depends on the picture format the surfaces hold and
    // is added only for NV12.
    std::vector<Row> rows = {
        {"a surface reaching past its AVFrame from its crop origin", Call([=] {
             // av_frame_clone gives an AVFrame of its own over the same surface, so the crop set
             // on it does not reach the shared one. A crop of 8 columns and a picture of 640 need
             // 648, and the frame has 640.
             Testing::OwnedFrame frame(av_frame_clone(&surface->GetFrame()));
             frame->crop_left = 8;
             DataVideoFF::Create(*frame, Conf::FrameInfo{640, 360, 1, 1});
         }),
            Thrown::InvalidArgument, "Frame info 640x360 from the crop origin 8,0 reaches past the frame 640x360",
            "DataVideoFF::Create(", Video},
        {"a surface larger than its context's", Call([=] {
             // Asks for one column more than the context's surfaces have. Context and format
             // belong together, which leaves the size to be refused.
             DataVideoFF::Create(surfaces, Conf::FrameInfo{641, 360, 1, 1}, frames);
         }),
            Thrown::InvalidArgument, "Can't make a " + hardware + " frame of 641x360 from " + ContextName(),
            "DataVideoFF::Create(", Video},
        {"a plane of a surface", Call([=] { surface->GetPlaneConst(0); }), Thrown::Framework, noPixels,
            "DataVideoFF::GetPlaneT(", Video},
        {"a crop of a surface that names no frames context", Call([=] {
             const auto clone = surface->Clone(CloneMode::Shared);
             // Drops the clone's reference and nulls its pointer. The surface keeps a reference of
             // its own, so the context lives on for the other rows.
             av_buffer_unref(&clone->GetFrame().hw_frames_ctx);
             clone->Subframe(0, 0, 8, 8);
         }),
            Thrown::Framework,
            "Can't crop a frame of hardware pixel format " + hardware
                + " that names no hardware frames context: the picture format it holds is unknown",
            "DataVideoFF::Subframe(", Video},
        {"a copy of a surface that names no frames context", Call([=] {
             const auto clone = surface->Clone(CloneMode::Shared);
             av_buffer_unref(&clone->GetFrame().hw_frames_ctx);
             // A writable clone has to copy the pixels, and that needs the frames context. The
             // raise is expected in Clone itself; CopySurface is where the rows below expect a
             // failed transfer to be reported.
             clone->Clone(CloneMode::Writable);
         }),
            Thrown::InvalidArgument,
            "Can't transfer a " + hardware + " frame that names no hardware frames context (hw_frames_ctx is null)",
            "DataVideoFF::Clone(", Video},
        {"a pad of a surface", Call([=] { surface->PicturePad(1, 1, 1, 1, Black); }), Thrown::LogicError, noPixels,
            "PictirePadCommon(", Video},
        {"a canvas of a surface", Call([=] { CreateOnCanvas(*surface, 1280, 720, 0, 0, Black); }), Thrown::LogicError,
            noPixels, "CreateOnCanvas(", Video},
    };
    // A crop at an odd column lies off NV12's chroma grid; the RGBA surfaces of pocl's OpenCL have
    // none to lie off.
    if (picture_ == PixFmt::NV12)
        rows.push_back({"a crop of a surface off its picture's grid",
            Call([=] { surface->Clone(CloneMode::Shared)->Subframe(1, 0, 8, 8); }), Thrown::Framework,
            "Bands must be even. Subframing params: pixFmt[nv12], top[0], bottom[8], height[360left[1], right[8], "
            "width[640]",
            "DataVideoFF::Subframe(", Video});
    return rows;
}

// The rows whose calls transfer pictures: copies of a surface, through system memory.
std::vector<Row> ThrowSitesOnDevice::TransferRows() const
{
    const auto surface = Surface();
    const std::string hardware = SurfaceName();
    return {
        {"a copy of a surface the device refuses to transfer, its crop moved past its context", Call([=] {
             const auto clone = surface->Clone(CloneMode::Shared);
             // An origin of 600 with 640 columns behind it reaches to 1240 in a frame of 640.
             // Written straight into the clone's AVFrame, it is not seen by the checks that Create
             // and Subframe make, so the transfer itself fails and FFmpeg's reason ends up in the
             // text.
             clone->GetFrame().crop_left = 600;
             clone->Clone(CloneMode::Writable);
         }),
            Thrown::Framework,
            "Can't transfer a " + hardware + " picture of 640x360 to " + PictureName() + ": Invalid argument",
            "DataVideoFF::CopySurface(", Video},
        {"a surface copy's AVFrame structure that FFmpeg cannot allocate",
            [=](const Within& within) { within([&] { surface->Clone(CloneMode::Writable); }); }, Thrown::Memory,
            "Unable to allocate memory for AVFrame struct", "SafeFrame::SafeFrame(", Guards, true},
    };
}

// The expected functions show which operation does the work. A cut by time from the beginning
// raises in CutSamplesFromBegin, to which CutFromBegin therefore hands over, while a middle cut
// raises in CutFromCenter itself. A count of 0 gets past CreateBySampleCount and is refused by the
// constructor, whereas a wrong layout is refused before an object is begun.
std::vector<Row> ThrowSites::AudioRows()
{
    // 64 bytes are 16 whole samples of s16 stereo, so the row with the foreign layout record has
    // nothing wrong with its buffer. The lambdas copy the vector, and data() points into their own
    // copy.
    const std::vector<unsigned char> bytes(64, 0);
    // Filled in by hand, because Init looks its records up by enumerator and so can't bring in one
    // from outside the table.
    const Conf::SampleInfo leftAndCentre{48000, Conf::FindSampleFormat(SampleFormats::FLTP), LeftAndCentre};
    const Conf::SampleInfo stereoCopy{48000, Conf::FindSampleFormat(SampleFormats::S16), StereoCopy};
    // An AVFrame has room for 8 plane pointers. Sixteen planar channels need an array allocated
    // for the rest, which gives the injector an allocation to fail; a packed format would need a
    // single pointer.
    const Conf::SampleInfo sixteen = Conf::SampleInfo::Init(SampleFormats::FLTP, 48000, ChannelLayout::Hexadecagonal);
    return {
        {"a channel mask of no standard layout", Call([=] { DataAudioFF::CreateBySampleCount(leftAndCentre, 16); }),
            Thrown::InvalidArgument, "Channel mask 0x5 is not a standard channel layout",
            "DataAudioFF::CreateBySampleCount(", Audio},
        {"a layout record not the table's own, by buffer",
            Call([=] { DataAudioFF::CreateByBuffer(stereoCopy, bytes.data(), bytes.size()); }), Thrown::InvalidArgument,
            "Channel layout record of mask 0x3 with 2 channels is not the layout table's own",
            "DataAudioFF::CreateByBuffer(", Audio},
        {"an empty buffer", Call([=] { DataAudioFF::CreateByBuffer(Stereo(), bytes.data(), 0); }), Thrown::Framework,
            "Audio buffer size is NULL, or sample size is NULL", "DataAudioFF::CreateByBuffer(", Audio},
        {"a buffer of part of a sample", Call([=] { DataAudioFF::CreateByBuffer(Stereo(), bytes.data(), 3); }),
            Thrown::Framework, "Incorrect audio buffer size - it should be multiple of sampleSize",
            "DataAudioFF::CreateByBuffer(", Audio},
        {"a null buffer", Call([] { DataAudioFF::CreateByBuffer(Stereo(), nullptr, 4); }), Thrown::InvalidArgument,
            "Audio buffer of 4 bytes is null", "DataAudioFF::CreateByBuffer(", Audio},
        {"no samples", Call([] { DataAudioFF::CreateBySampleCount(Stereo(), 0); }), Thrown::Framework,
            "Unable to allocate memory for DataAudioFF: number of samples is 0, or other parameters are invalid",
            "DataAudioFF::DataAudioFF(const Tolvek::Conf::SampleInfo&", Audio},
        {"an audio frame's AVFrame structure that FFmpeg cannot allocate",
            Call([] { DataAudioFF::CreateBySampleCount(Stereo(), 16); }), Thrown::Memory,
            "Unable to allocate memory for AVFrame struct", "SafeFrame::SafeFrame(", Guards, true},
        {"a negative middle cut", Call([] { Samples()->CutFromCenter(10000, -1000); }), Thrown::Framework,
            "Trying to cut beyond frame bounds.", "DataAudioFF::CutFromCenter(", Audio},
        {"a middle cut past the end", Call([] { Samples()->CutFromCenter(10000, 95000); }), Thrown::Framework,
            "Trying to cut beyond frame bounds.", "DataAudioFF::CutFromCenter(", Audio},
        {"a middle cut of every sample", Call([] { Samples()->CutFromCenter(1, 99998); }), Thrown::Framework,
            "Audio buffer size is NULL, or sample size is NULL", "DataAudioFF::CutFromCenter(", Audio},
        {"a cut of every sample from the beginning", Call([] { Samples()->CutFromBegin(100000); }), Thrown::Framework,
            "Audio buffer size is NULL, or sample size is NULL", "DataAudioFF::CutSamplesFromBegin(", Audio},
        {"a negative cut from the end", Call([] { Samples()->CutSamplesFromEnd(-1); }), Thrown::Framework,
            "Could not cut negative number of samples.", "DataAudioFF::CutSamplesFromEnd(", Audio},
        {"a writable plane beyond the planes", Call([] { Samples()->GetPlane(1); }), Thrown::OutOfRange,
            "Audio plane 1 is beyond the frame's 1 planes", "DataAudioFF::GetPlane(", Audio},
        {"a plane beyond the planes", Call([] { Samples()->GetPlaneConst(2); }), Thrown::OutOfRange,
            "Audio plane 2 is beyond the frame's 1 planes", "DataAudioFF::GetPlaneConst(", Audio},
        {"an audio span that ends before it starts", Call([] { CutToSpan(*Samples(), 10, 5); }),
            Thrown::InvalidArgument, "Span [10, 5) ends before it starts", "CutToSpan(", Audio},
        {"an audio span cut of a frame without a time stamp", Call([] { CutToSpan(*Samples(), 0, 10); }),
            Thrown::InvalidArgument, "A frame without a time stamp can't be cut to a span", "CutToSpan(", Audio},
        {"an audio span cut of a frame of no sample rate", Call([] {
             const auto frame = DataAudioFF::CreateBySampleCount(
                 Conf::SampleInfo::Init(SampleFormats::S16, 0, ChannelLayout::Mono), 100);
             // Without a time stamp the refusal of the row above could come first and hide the one
             // for the sample rate.
             frame->SetTimeStamp(0);
             CutToSpan(*frame, 0, 10);
         }),
            Thrown::InvalidArgument, "A frame of sample rate 0 can't be cut to a span: its samples have no times",
            "CutToSpan(", Audio},
        {"planes of more than eight channels that FFmpeg cannot set up",
            Call([=] { DataAudioFF::CreateBySampleCount(sixteen, 16); }), Thrown::Framework,
            "Could not setup audio frame", "DataAudioFF::DataAudioFF(const Tolvek::Conf::SampleInfo&", Audio, true},
        {"a clone's planes of more than eight channels that FFmpeg cannot set up",
            [=](const Within& within) {
                // The planes of the source are set up before counting starts, so the failure that
                // the row looks for belongs to the clone's constructor.
                const auto frame = DataAudioFF::CreateBySampleCount(sixteen, 16);
                within([&] { frame->Clone(false); });
            },
            Thrown::Framework, "Could not setup audio frame",
            "DataAudioFF::DataAudioFF(const Tolvek::Proc::DataAudioFF&", Audio, true},
    };
}

// The 536870911 in the text about INT_MAX is 2147483647 / 4, rounded down: the s16 stereo samples
// of 4 bytes whose size an int can hold. Create can't judge this, because it does not know the
// sample size yet, so the row expects the raise in the first Push.
std::vector<Row> ThrowSites::ReblockerRows()
{
    constexpr const char* Reblocker = "Proc/MediaTypes/AudioReblockerFF.cpp";
    return {
        {"a re-blocking size that is not positive", Call([] { AudioReblockerFF::Create(0); }), Thrown::InvalidArgument,
            "Audio frame size 0 is not positive", "AudioReblockerFF::Create(", Reblocker},
        {"no frame to queue", Call([] { AudioReblockerFF::Create(1024)->Push(nullptr); }), Thrown::InvalidArgument,
            "Audio frame to queue is null", "AudioReblockerFF::Push(", Reblocker},
        {"a frame of another stream", Call([] {
             const auto reblocker = AudioReblockerFF::Create(1024);
             reblocker->Push(DataAudioFF::CreateBySampleCount(Stereo(), 16));
             // The first frame has settled the stream as s16 at 48000 Hz in stereo. This one
             // shares the sample format but has another rate and layout, so the comparison has to
             // go beyond the format.
             reblocker->Push(Samples());
         }),
            Thrown::InvalidArgument,
            "Audio frame of s16 at 1000 Hz, mono does not match the queued stream of s16 at 48000 Hz, stereo",
            "AudioReblockerFF::Push(", Reblocker},
        {"a re-blocking size no frame can hold",
            Call([] { AudioReblockerFF::Create(INT_MAX)->Push(DataAudioFF::CreateBySampleCount(Stereo(), 16)); }),
            Thrown::InvalidArgument,
            "Audio frame size 2147483647 is more than the 536870911 samples a frame of s16 at 48000 Hz, stereo can "
            "hold",
            "AudioReblockerFF::Push(", Reblocker},
        {"a queued frame cut before it is taken", Call([] {
             const auto reblocker = AudioReblockerFF::Create(16);
             const auto frame = DataAudioFF::CreateBySampleCount(Stereo(), 16);
             reblocker->Push(frame);
             // The queue holds the caller's own frame and not a copy, so this cut reaches it: 16
             // samples at Push, 15 when Pop looks.
             frame->CutSamplesFromEnd(1);
             reblocker->Pop();
         }),
            Thrown::LogicError, "Queued audio frame of 16 samples was cut to 15 while queued", "AudioReblockerFF::Pop(",
            Reblocker},
        {"a queued frame cut before the stream is drained", Call([] {
             const auto reblocker = AudioReblockerFF::Create(16);
             // 8 samples are fewer than the block of 16, so they stay queued until Drain takes the
             // remainder. The cut below leaves 7 of them, which Drain has to notice by itself,
             // since Pop is not called.
             const auto frame = DataAudioFF::CreateBySampleCount(Stereo(), 8);
             reblocker->Push(frame);
             frame->CutSamplesFromBegin(1);
             reblocker->Drain(true);
         }),
            Thrown::LogicError, "Queued audio frame of 8 samples was cut to 7 while queued", "AudioReblockerFF::Drain(",
            Reblocker},
    };
}

// The limits are passed by one byte: a window of 3 bytes from offset 2 ends at 5 in a blob of 4,
// and a reader of 4 bytes is sent to 5. A window is handed out as const, so the row about writing
// casts that away to reach GetData and its refusal. A failed allocation of bytes is expected from
// the guard in SafeTypes.h and not from BlobFF.
std::vector<Row> ThrowSites::ByteRows()
{
    constexpr const char* Wrapper = "Proc/MediaTypes/BlobWrapper.cpp";
    return {
        {"bytes that FFmpeg cannot allocate", Call([] { BlobFF::Create(64); }), Thrown::Memory,
            "Unable to allocate memory", "UniquePtrSimple<", Guards, true},
        {"a blob serialized to no output", Call([] { BlobFF::Create(4)->Serialize(nullptr); }), Thrown::InvalidArgument,
            "Output doesn't exist", "BlobFF::Serialize(", "Proc/MediaTypes/BlobFF.cpp"},
        {"a window over no blob", Call([] { BlobWrapper::Create(nullptr, 0, 0); }), Thrown::InvalidArgument,
            "Inner blob doesn't have data", "BlobWrapper::BlobWrapper(", Wrapper},
        {"a window over a blob without bytes",
            Call([] { BlobWrapper::Create(Testing::StubBlob::Create(nullptr, 4, 4), 0, 0); }), Thrown::InvalidArgument,
            "Inner blob doesn't have data", "BlobWrapper::BlobWrapper(", Wrapper},
        {"a window beyond its blob", Call([] { BlobWrapper::Create(BlobFF::Create(4), 2, 3); }), Thrown::OutOfRange,
            "Inner blob doesn't have so much data", "BlobWrapper::BlobWrapper(", Wrapper},
        {"a window's bytes to write",
            Call([] { boost::const_pointer_cast<IBlob>(BlobWrapper::Create(BlobFF::Create(4), 0, 4))->GetData(); }),
            Thrown::LogicError, "This is const object", "BlobWrapper::GetData(", Wrapper},
        {"a window serialized to no output",
            Call([] { BlobWrapper::Create(BlobFF::Create(4), 0, 4)->Serialize(nullptr); }), Thrown::InvalidArgument,
            "Output doesn't exist", "BlobWrapper::Serialize(", Wrapper},
        {"a reader of no blob", Call([] { DataInputBlob::Create(nullptr); }), Thrown::InvalidArgument,
            "Blob doesn't exist", "DataInputBlob::Create(", "Proc/MediaTypes/DataInputBlob.cpp"},
        {"a reader's position beyond its blob", Call([] { DataInputBlob::Create(BlobFF::Create(4))->SetPosition(5); }),
            Thrown::IO, "5", "DataInputBlob::SetPosition(", "Proc/MediaTypes/DataInputBlob.cpp"},
    };
}

// Some rows spoil the AVPacket before Create sees it, others the finished object through
// GetPacket(), which decides whether Create or a later operation refuses. The text "Unable to
// allocate memory for packet" is shared by two constructors and Concatenate, so only the expected
// function tells those rows apart. Both sides of a join are checked for a size that passes the
// payload.
std::vector<Row> ThrowSites::PacketRows()
{
    constexpr const char* Packets = "Proc/MediaTypes/DataPacketFF.cpp";
    constexpr const char* Subtitles = "Proc/MediaTypes/DataSubtitleFF.cpp";
    return {
        {"no packet", Call([] { DataPacketFF::Create(nullptr, MediaType::Video, 0, 0, 0); }), Thrown::InvalidArgument,
            "Packet is null", "DataPacketFF::Create(", Packets},
        {"a packet of negative size",
            [](const Within& within) {
                AVPacketPtr packet(av_packet_alloc());
                // The rest of the packet is as av_packet_alloc leaves it, empty and with null
                // data, so the negative size has to be refused before the missing payload plays a
                // part.
                packet->size = -1;
                WrapPacket(within, std::move(packet));
            },
            Thrown::InvalidArgument, "Packet size is negative", "DataPacketFF::Create(", Packets},
        {"a payload that FFmpeg cannot copy into a buffer",
            [](const Within& within) {
                // A local copy, because an AVPacket points to bytes that may be written and
                // Payload is const. It outlives the call in WrapPacket that reads it.
                std::vector<std::uint8_t> bytes = Payload;
                WrapPacket(within, UncountedPacket(bytes));
            },
            Thrown::Memory, "Unable to allocate memory for packet", "DataPacketFF::DataPacketFF(AVPacket*", Packets,
            true},
        {"a blob reference that FFmpeg cannot make",
            [](const Within& within) { WrapPacket(within, AVPacketPtr(Testing::CountedPacket(Payload))); },
            Thrown::Memory, "Unable to allocate memory for buffer", "DataPacketFF::BlobPacket::BlobPacket(", Packets,
            true},
        {"a packet object that FFmpeg cannot copy",
            [](const Within& within) {
                const auto packet = Packet();
                within([&] { packet->Clone(); });
            },
            Thrown::Memory, "Unable to allocate memory for packet",
            "DataPacketFF::DataPacketFF(const Tolvek::Proc::DataPacketFF&", Packets, true},
        {"a clone of a packet whose size passes its blob", Call([] { OverstatedPacket()->Clone(); }),
            Thrown::InvalidArgument, "Packet size lies outside its payload", "DataPacketFF::Clone(", Packets},
        {"a join with no packet", Call([] { Packet()->Concatenate(nullptr); }), Thrown::InvalidArgument,
            "Packet to concatenate is empty", "DataPacketFF::Concatenate(", Packets},
        {"a join of a packet whose size passes its blob", Call([] { OverstatedPacket()->Concatenate(Packet()); }),
            Thrown::InvalidArgument, "Packet size lies outside its payload", "DataPacketFF::Concatenate(", Packets},
        {"a join with a packet whose size passes its blob", Call([] { Packet()->Concatenate(OverstatedPacket()); }),
            Thrown::InvalidArgument, "Packet size lies outside its payload", "DataPacketFF::Concatenate(", Packets},
        {"a joined packet larger than FFmpeg's largest", Call([] {
             const auto gigabyte = GigabytePacket();
             // Joining the packet to itself saves a second gigabyte. The sum 2147483648 does not
             // fit an int, so the text comes out right only if the sizes are added in a wider
             // type. The limit in the expected text is computed, since the padding is FFmpeg's to
             // set.
             gigabyte->Concatenate(gigabyte);
         }),
            Thrown::InvalidArgument,
            "Joined packet size 2147483648 exceeds the largest packet size "
                + std::to_string(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE - 1),
            "DataPacketFF::Concatenate(", Packets},
        {"a joined packet that FFmpeg cannot allocate",
            [](const Within& within) {
                const auto first = Packet();
                const auto second = Packet();
                within([&] { first->Concatenate(second); });
            },
            Thrown::Memory, "Unable to allocate memory for packet", "DataPacketFF::Concatenate(", Packets, true},
        {"side data that FFmpeg cannot copy into a join",
            [](const Within& within) {
                const auto first = Packet();
                // Gives the join something to copy besides the payload. The packet's own
                // allocations fail first, with the text of the row above, and FirstMatching passes
                // over them until the side data's allocation is the one that fails.
                av_packet_new_side_data(first->GetPacket(), AV_PKT_DATA_NEW_EXTRADATA, 16);
                const auto second = Packet();
                within([&] { first->Concatenate(second); });
            },
            Thrown::Memory, "Unable to allocate memory for packet side data", "DataPacketFF::Concatenate(", Packets,
            true},
        {"a packet's payload serialized to no output", Call([] { Packet()->GetBlob()->Serialize(nullptr); }),
            Thrown::InvalidArgument, "Output doesn't exist", "DataPacketFF::BlobPacket::Serialize(", Packets},
        {"a subtitle whose rectangles are missing", Call([] {
             AVSubtitle subtitle{};
             // Claims one rectangle while rects is null, so a copy that went by the count alone
             // would read through the null pointer.
             subtitle.num_rects = 1;
             DataSubtitleFF::Create(subtitle);
         }),
            Thrown::InvalidArgument, "Subtitle rects is null while num_rects is 1", "DataSubtitleFF::Create(",
            Subtitles},
        {"a subtitle copy that FFmpeg cannot allocate",
            [](const Within& within) {
                // Built before counting starts, so the failures fall on the copy, which has a
                // rectangle and its text to allocate.
                const TextSubtitle text;
                within([&] { DataSubtitleFF::Create(text.subtitle); });
            },
            Thrown::Memory, "Unable to allocate memory", "DataSubtitleFF::DataSubtitleFF(", Subtitles, true},
    };
}

// The codec objects' streams: a tone coded as PCM (s16le, stereo, 48 kHz) and MPEG-4 pictures,
// both of stream 0.
Testing::CodedStream Tone() { return Testing::CodedTone(1, 960, 0); }

boost::intrusive_ptr<DecoderFF> ToneDecoder()
{
    // The coded stream is gone when this function returns, so the rows also rely on the decoder
    // keeping no pointer to the parameters it was made from.
    const Testing::CodedStream tone = Tone();
    return DecoderFF::Create(*tone.parameters, tone.timeBase, 0);
}

// A picture of the encoders' rows, lasting a frame at 25 frames a second.
boost::intrusive_ptr<IDataVideo> Picture(long long timeStamp, unsigned width = 64)
{
    // The height is fixed at 32, so Picture(0, 32) gives the 32x32 picture that an encoder opened
    // for 64x32 has to refuse.
    auto picture = Frame(AV_PIX_FMT_YUV420P, width, 32);
    picture->SetTimeStamp(timeStamp);
    picture->SetDuration(40000);
    return picture;
}

// Makes the encoder without opening it. Rows open it through OpenPictures or by encoding a first
// picture, and the rows about an encoder not open leave it as it is.
boost::intrusive_ptr<EncoderFF> PictureEncoder(const AVDictionary* options = nullptr)
{
    return EncoderFF::Create("mpeg4", 0, false, options);
}

// The format, size and rate of the default Picture, so a row that opens the encoder this way can
// spoil one property and be sure which one is refused.
void OpenPictures(EncoderFF& encoder) { encoder.Open(PixFmt::YUV420P, Conf::FrameInfo{64, 32, 1, 1}, {25, 1}); }

// How FFmpeg's own MPEG-4 Part 2 encoder refuses a second picture at the first one's time stamp,
// which releases word differently: "Operation not permitted" up to FFmpeg 7.1, "Invalid argument"
// in 9.0.
std::string RepeatedTimeStampRefusal()
{
    // Set up with the codec, size and rate of the row's own encoder, so that FFmpeg has the same
    // reason to refuse here as it has there.
    const Testing::OwnedCodecContext encoder = Testing::OpenEncoder("mpeg4",
        [](AVCodecContext& codec) {
            codec.width = 64;
            codec.height = 32;
            codec.pix_fmt = AV_PIX_FMT_YUV420P;
            codec.time_base = {1, 25};
        },
        {});
    const Testing::OwnedFrame picture = Testing::Picture(0, 64, 32);
    std::vector<Testing::OwnedPacket> packets;
    avcodec_send_frame(encoder.get(), picture.get());
    // Emptied between the two sends, because FFmpeg may answer a send with "try again" while
    // packets wait to be received, and that answer would end up in the expected text.
    Testing::Details::ReceivePackets(*encoder, packets);
    char reason[AV_ERROR_MAX_STRING_SIZE] = {};
    // Sends the same frame with the same time stamp again and keeps FFmpeg's wording. The function
    // name put before it below is the form in which the row expects EncoderFF to report it.
    av_strerror(avcodec_send_frame(encoder.get(), picture.get()), reason, sizeof reason);
    return std::string("avcodec_send_frame: ") + reason;
}

// Apart from the subtitle row, the rows of Create take the tone's parameters, a time base of
// 1/48000 and stream 0 and spoil one of them or add a wrong name or option, so one refusal is
// possible in each. The rows after them start from a decoder that was made normally and misuse it.
std::vector<Row> ThrowSites::DecoderRows()
{
    constexpr const char* Decoder = "Proc/MediaTypes/DecoderFF.cpp";
    return {
        {"a codec of no decoder", Call([] {
             AVCodecParameters parameters = *Tone().parameters;
             parameters.codec_id = AV_CODEC_ID_NONE;
             DecoderFF::Create(parameters, {1, 48000}, 0);
         }),
            Thrown::InvalidArgument, "No decoder for codec none", "DecoderFF::Create(", Decoder},
        {"a decoder name FFmpeg does not know", Call([] {
             DecoderFF::Create("no-such-decoder", *Tone().parameters, {1, 48000}, 0);
         }),
            Thrown::InvalidArgument, "No decoder named no-such-decoder", "DecoderFF::Create(", Decoder},
        {"a decoder of another codec", Call([] {
             // FFmpeg has a decoder of this name, so the lookup succeeds, and the difference from
             // the stream's codec is what remains to be refused.
             DecoderFF::Create("mpeg4", *Tone().parameters, {1, 48000}, 0);
         }),
            Thrown::InvalidArgument, "mpeg4 decodes mpeg4, not pcm_s16le", "DecoderFF::Create(", Decoder},
        {"a time base that is not positive", Call([] {
             DecoderFF::Create(*Tone().parameters, {0, 1}, 0);
         }),
            Thrown::InvalidArgument, "Time base 0/1 is not positive", "DecoderFF::Create(", Decoder},
        {"a negative stream index", Call([] {
             DecoderFF::Create(*Tone().parameters, {1, 48000}, -1);
         }),
            Thrown::InvalidArgument, "Stream index -1 is negative", "DecoderFF::Create(", Decoder},
        {"a stream of neither video nor audio", Call([] {
             AVCodecParameters parameters{};
             // Decoder name and codec id agree, which takes the row past the checks on the codec
             // and leaves the media type to refuse.
             parameters.codec_type = AVMEDIA_TYPE_SUBTITLE;
             parameters.codec_id = AV_CODEC_ID_SUBRIP;
             DecoderFF::Create("subrip", parameters, {1, 1000}, 0);
         }),
            Thrown::InvalidArgument, "No frame decoder for a stream of subrip: it is neither video nor audio",
            "DecoderFF::Create(", Decoder},
        {"an option the decoder does not take", Call([] {
             AVDictionary* options = nullptr;
             av_dict_set(&options, "no_such_option", "1", 0);
             // Takes the dictionary that av_dict_set allocated, so that it is freed as the raise
             // unwinds the call.
             const AVDictionaryPtr owned(options);
             DecoderFF::Create(*Tone().parameters, {1, 48000}, 0, owned.get());
         }),
            Thrown::InvalidArgument, "Option 'no_such_option' is not one of pcm_s16le's", "DecoderFF::Create(",
            Decoder},
        {"a packet of another media type", Call([] { ToneDecoder()->Decode(*Packet()); }), Thrown::InvalidArgument,
            "Packet of media type 0 given to the decoder of stream 0, of media type 1", "DecoderFF::Decode(", Decoder},
        {"a packet of another stream", Call([] {
             const Testing::CodedStream tone = Tone();
             // The payload is still the tone's, so the stream index is all that separates this
             // packet from one that the decoder takes.
             tone.packets.front()->stream_index = 1;
             ToneDecoder()->Decode(*tone.packets.front());
         }),
            Thrown::InvalidArgument, "Packet of stream 1 given to the decoder of stream 0", "DecoderFF::Decode(",
            Decoder},
        {"a packet after the end of the stream", Call([] {
             const auto decoder = ToneDecoder();
             // Ends the stream. The packet that follows would be fine by itself, so the refusal
             // can only come from the decoder's state.
             decoder->Flush();
             decoder->Decode(*Tone().packets.front());
         }),
            Thrown::LogicError, "The decoder of stream 0 is flushed", "DecoderFF::Decode(", Decoder},
        {"a packet FFmpeg refuses", Call([] {
             const Testing::CodedStream tone = Tone();
             tone.packets.front()->size = 3; // less than one sample of two channels
             ToneDecoder()->Decode(*tone.packets.front());
         }),
            Thrown::Framework, "avcodec_send_packet: Invalid data found when processing input", "DecoderFF::Decode(",
            Decoder},
        {"the picture format of an audio decoder", Call([] { ToneDecoder()->GetPixelFormat(); }), Thrown::LogicError,
            "The decoder of stream 0 decodes no video", "DecoderFF::GetPixelFormat(", Decoder},
        {"the picture size of an audio decoder", Call([] { ToneDecoder()->GetFrameInfo(); }), Thrown::LogicError,
            "The decoder of stream 0 decodes no video", "DecoderFF::GetFrameInfo(", Decoder},
        {"the samples of a video decoder", Call([] {
             // The tone's decoder serves the two questions about pictures above; this one needs a
             // decoder of video to ask for samples.
             const Testing::CodedStream pictures = Testing::CodedPictures(1, 64, 32, 0);
             DecoderFF::Create(*pictures.parameters, pictures.timeBase, 0)->GetSampleInfo();
         }),
            Thrown::LogicError, "The decoder of stream 0 decodes no audio", "DecoderFF::GetSampleInfo(", Decoder},
    };
}

// The refusal of rgb24 has the same text from Open and from Encode, which opens the encoder with
// its first frame, but each row expects its own function. So neither call may leave the raise to
// the other or to a shared helper, and a check they have in common can only report back.
std::vector<Row> ThrowSites::EncoderRows()
{
    constexpr const char* Encoder = "Proc/MediaTypes/EncoderFF.cpp";
    // Rate and layout are ones that PCM takes, so the planar float format is what has to be
    // refused.
    const Conf::SampleInfo floats = Conf::SampleInfo::Init(SampleFormats::FLTP, 48000, ChannelLayout::Stereo);
    return {
        {"an encoder name FFmpeg does not know", Call([] { EncoderFF::Create("no-such-encoder", 0, false); }),
            Thrown::InvalidArgument, "No encoder named no-such-encoder", "EncoderFF::Create(", Encoder},
        {"a codec of no encoder", Call([] { EncoderFF::Create(AV_CODEC_ID_VP6, 0, false); }), Thrown::InvalidArgument,
            "No encoder for codec vp6", "EncoderFF::Create(", Encoder},
        {"an encoder of neither video nor audio", Call([] { EncoderFF::Create("srt", 0, false); }),
            Thrown::InvalidArgument, "srt encodes neither video nor audio", "EncoderFF::Create(", Encoder},
        {"a negative stream index", Call([] { EncoderFF::Create("mpeg4", -1, false); }), Thrown::InvalidArgument,
            "Stream index -1 is negative", "EncoderFF::Create(", Encoder},
        {"a pixel format the encoder does not take", Call([] {
             PictureEncoder()->Open(PixFmt(AV_PIX_FMT_RGB24), Conf::FrameInfo{64, 32, 1, 1}, {25, 1});
         }),
            Thrown::InvalidArgument, "mpeg4 takes no pixel format rgb24 64x32; it takes yuv420p", "EncoderFF::Open(",
            Encoder},
        {"an empty picture size", Call([] {
             PictureEncoder()->Open(PixFmt::YUV420P, Conf::FrameInfo{0, 32, 1, 1}, {25, 1});
         }),
            Thrown::InvalidArgument, "Picture size 0x32 is empty", "EncoderFF::Open(", Encoder},
        {"a frame rate that is not positive", Call([] {
             PictureEncoder()->Open(PixFmt::YUV420P, Conf::FrameInfo{64, 32, 1, 1}, {0, 1});
         }),
            Thrown::InvalidArgument, "Frame rate 0/1 is not positive", "EncoderFF::Open(", Encoder},
        {"pictures for an audio encoder", Call([] {
             EncoderFF::Create("pcm_s16le", 0, false)->Open(PixFmt::YUV420P, Conf::FrameInfo{64, 32, 1, 1}, {25, 1});
         }),
            Thrown::InvalidArgument, "pcm_s16le is no video encoder", "EncoderFF::Open(", Encoder},
        {"an encoder opened twice", Call([] {
             const auto encoder = PictureEncoder();
             // The first call has to succeed for the row to mean something. The second asks for
             // the same settings and is refused all the same.
             OpenPictures(*encoder);
             OpenPictures(*encoder);
         }),
            Thrown::LogicError, "The mpeg4 encoder is open already", "EncoderFF::Open(", Encoder},
        {"an option the encoder does not take", Call([] {
             AVDictionary* options = nullptr;
             av_dict_set(&options, "no_such_option", "1", 0);
             // Owns the dictionary until the lambda ends, also when Open raises. The options are
             // handed over when the encoder is made, but the row expects the unknown one to be
             // refused in Open.
             const AVDictionaryPtr owned(options);
             OpenPictures(*PictureEncoder(owned.get()));
         }),
            Thrown::InvalidArgument, "Option 'no_such_option' is not one of mpeg4's", "EncoderFF::Open(", Encoder},
        {"a time base FFmpeg's encoder refuses", Call([] {
             // A rate of 100000 is positive and passes the encoder object's own check. MPEG-4 Part
             // 2 allows a time base denominator of at most 65535, so avcodec_open2 refuses it, and
             // the text carries FFmpeg's reason.
             PictureEncoder()->Open(PixFmt::YUV420P, Conf::FrameInfo{64, 32, 1, 1}, {100000, 1});
         }),
            Thrown::Framework, "avcodec_open2 for mpeg4: Invalid argument", "EncoderFF::Open(", Encoder},
        {"a sample format the encoder does not take",
            Call([=] { EncoderFF::Create("pcm_s16le", 0, false)->Open(floats); }), Thrown::InvalidArgument,
            "pcm_s16le takes no sample format fltp 48000 Hz stereo; it takes s16", "EncoderFF::Open(", Encoder},
        {"a sample rate that is not positive", Call([] {
             EncoderFF::Create("pcm_s16le", 0, false)
                 ->Open(Conf::SampleInfo::Init(SampleFormats::S16, 0, ChannelLayout::Stereo));
         }),
            Thrown::InvalidArgument, "Sample rate 0 is not positive", "EncoderFF::Open(", Encoder},
        {"samples for a video encoder", Call([] { PictureEncoder()->Open(Stereo()); }), Thrown::InvalidArgument,
            "mpeg4 is no audio encoder", "EncoderFF::Open(", Encoder},
        {"no frame to encode", Call([] { PictureEncoder()->Encode(nullptr); }), Thrown::InvalidArgument,
            "Null frame given to the mpeg4 encoder", "EncoderFF::Encode(", Encoder},
        {"a frame after the end of the stream", Call([] {
             const auto encoder = PictureEncoder();
             // Flush on an encoder that was not opened raises by itself, as a row below shows, so
             // the encoder is opened first to let Encode be the call that refuses.
             OpenPictures(*encoder);
             encoder->Flush();
             encoder->Encode(Picture(0));
         }),
            Thrown::LogicError, "The mpeg4 encoder is flushed", "EncoderFF::Encode(", Encoder},
        {"a first picture of no duration", Call([] {
             const auto picture = Picture(0);
             // An encoder not yet open takes its frame rate from the first picture's duration:
             // 40000 microseconds would give 25 a second. An unset duration gives it nothing to
             // work with.
             picture->SetDuration(UnsetTime);
             PictureEncoder()->Encode(picture);
         }),
            Thrown::InvalidArgument,
            "The first picture gives the mpeg4 encoder no frame rate: its duration is unset; open the encoder with one",
            "EncoderFF::Encode(", Encoder},
        {"a first frame that opens the encoder for a format it does not take", Call([] {
             const auto picture = Frame(AV_PIX_FMT_RGB24);
             // With a duration the frame rate is known, so the encoder gets as far as the pixel
             // format and refuses that.
             picture->SetDuration(40000);
             PictureEncoder()->Encode(picture);
         }),
            Thrown::InvalidArgument, "mpeg4 takes no pixel format rgb24 64x32; it takes yuv420p", "EncoderFF::Encode(",
            Encoder},
        {"samples for a video encoder's stream", Call([] {
             const auto encoder = PictureEncoder();
             // Opened beforehand, so the row tests samples against a running video stream and not
             // as a first frame that would open the encoder.
             OpenPictures(*encoder);
             encoder->Encode(Samples());
         }),
            Thrown::InvalidArgument, "The mpeg4 encoder takes video frames", "EncoderFF::Encode(", Encoder},
        {"a picture of another size", Call([] {
             const auto encoder = PictureEncoder();
             OpenPictures(*encoder);
             encoder->Encode(Picture(0, 32));
         }),
            Thrown::InvalidArgument, "Picture of yuv420p 32x32 given to the mpeg4 encoder of yuv420p 64x32",
            "EncoderFF::Encode(", Encoder},
        {"a picture for an audio encoder's stream", Call([] {
             const auto encoder = EncoderFF::Create("pcm_s16le", 0, false);
             encoder->Open(Stereo());
             encoder->Encode(Picture(0));
         }),
            Thrown::InvalidArgument, "The pcm_s16le encoder takes audio frames", "EncoderFF::Encode(", Encoder},
        {"samples of another stream", Call([] {
             const auto encoder = EncoderFF::Create("pcm_s16le", 0, false);
             encoder->Open(Stereo());
             // The sample format s16 agrees with the open encoder, while the rate and the layout
             // differ, and the expected text names all three on both sides.
             encoder->Encode(Samples());
         }),
            Thrown::InvalidArgument,
            "Samples of s16 1000 Hz mono given to the pcm_s16le encoder of s16 48000 Hz stereo", "EncoderFF::Encode(",
            Encoder},
        {"a picture FFmpeg refuses", Call([] {
             const auto encoder = PictureEncoder();
             // Opens the encoder as well, at 25 pictures a second from the duration of 40000,
             // which is the rate RepeatedTimeStampRefusal uses for its own encoder.
             encoder->Encode(Picture(0));
             encoder->Encode(Picture(0)); // MPEG-4 Part 2 takes only rising time stamps
         }),
            Thrown::Framework, RepeatedTimeStampRefusal(), "EncoderFF::Encode(", Encoder},
        {"the end of a stream never opened", Call([] { PictureEncoder()->Flush(); }), Thrown::LogicError,
            "The mpeg4 encoder is not open", "EncoderFF::Flush(", Encoder},
        {"the parameters of an encoder not open", Call([] {
             AVCodecParameters parameters{};
             PictureEncoder()->CopyParameters(parameters);
         }),
            Thrown::LogicError, "The mpeg4 encoder is not open", "EncoderFF::CopyParameters(", Encoder},
        {"the time base of an encoder not open", Call([] { PictureEncoder()->GetTimeBase(); }), Thrown::LogicError,
            "The mpeg4 encoder is not open", "EncoderFF::GetTimeBase(", Encoder},
        {"the context of an encoder not open", Call([] { PictureEncoder()->GetContext(); }), Thrown::LogicError,
            "The mpeg4 encoder is not open", "EncoderFF::GetContext(", Encoder},
    };
}

// The texts give FFmpeg's numbers: sample format 1 is s16, mask 0x3 is front left plus front
// right, and mask 0x4 is front centre, which is mono. An output is refused in Create, while the
// input is known only from the first frame and is judged in Convert.
std::vector<Row> ThrowSites::ResamplerRows()
{
    constexpr const char* Resampler = "Proc/MediaTypes/AudioResamplerFF.cpp";
    return {
        {"an output of no sample rate", Call([] {
             // Init finds the records of s16 and stereo and keeps the rate of 0, so of the three
             // conditions in the text the rate alone is not met.
             AudioResamplerFF::Create(Conf::SampleInfo::Init(SampleFormats::S16, 0, ChannelLayout::Stereo));
         }),
            Thrown::InvalidArgument,
            "A resampler can't give sample format 1, 0 Hz, channel mask 0x3: its output needs the tables' own records "
            "of a sample format, a standard channel layout and a sample rate above 0",
            "AudioResamplerFF::Create(", Resampler},
        {"no frame to resample", Call([] { AudioResamplerFF::Create(Stereo())->Convert(nullptr); }),
            Thrown::InvalidArgument, "No frame to resample (empty pointer)", "AudioResamplerFF::Convert(", Resampler},
        {"a frame of another stream", Call([] {
             const auto resampler = AudioResamplerFF::Create(Stereo());
             resampler->Convert(Samples());
             // This frame has exactly the format of the resampler's output and is refused
             // nevertheless, because the first frame settled the input as 1000 Hz mono.
             resampler->Convert(DataAudioFF::CreateBySampleCount(Stereo(), 16));
         }),
            Thrown::InvalidArgument,
            "A frame of sample format 1, 48000 Hz, channel mask 0x3 can't join a stream of sample format 1, 1000 Hz, "
            "channel mask 0x4: end the stream with Flush first",
            "AudioResamplerFF::Convert(", Resampler},
    };
}

// A transcoder of the tone into PCM again, its work passing every frame on.
boost::intrusive_ptr<TranscoderFF> ToneTranscoder(boost::intrusive_ptr<DecoderFF> decoder, TranscoderFF::Work work)
{
    // The encoder is handed over unopened, and the sink drops the packets. Decoder and work are
    // passed on unchecked, so that a null decoder or an empty work reaches TranscoderFF::Create
    // and is refused there.
    return TranscoderFF::Create(std::move(decoder), EncoderFF::Create("pcm_s16le", 0, false), std::move(work),
        [](const boost::intrusive_ptr<IDataPacket>&) {});
}

// Returns the very frame it receives, so a refusal in a row that uses it can't come from the work.
TranscoderFF::Work PassOn()
{
    return [](const boost::intrusive_ptr<IDataMedia>& frame) { return frame; };
}

// The transcoder's own refusals, and a refusal of its decoder, which passes through as the
// decoder raised it.
std::vector<Row> ThrowSites::TranscoderRows()
{
    constexpr const char* Transcoder = "Proc/MediaTypes/TranscoderFF.cpp";
    return {
        {"a transcoder of no decoder", Call([] { ToneTranscoder(nullptr, PassOn()); }), Thrown::InvalidArgument,
            "A transcoder needs a decoder and an encoder", "TranscoderFF::Create(", Transcoder},
        {"a transcoder of no work", Call([] { ToneTranscoder(ToneDecoder(), nullptr); }), Thrown::InvalidArgument,
            "A transcoder needs a work for its frames and a sink for its packets", "TranscoderFF::Create(", Transcoder},
        {"a packet after the transcoder's end", Call([] {
             const auto transcoder = ToneTranscoder(ToneDecoder(), PassOn());
             // Flush ends the decoder as well, and the next packet is refused there: the row
             // expects the function and file of DecoderFF. Transcode therefore may neither refuse
             // first nor catch the exception and raise one of its own.
             transcoder->Flush();
             transcoder->Transcode(*Tone().packets.front());
         }),
            Thrown::LogicError, "The decoder of stream 0 is flushed", "DecoderFF::Decode(",
            "Proc/MediaTypes/DecoderFF.cpp"},
    };
}

// Runs the rows in order and compares what each one raised. The checks are EXPECTs, so a failed
// row does not stop those after it, and the trace names the row in each message.
void ExpectSites(const std::vector<Row>& rows)
{
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Seen seen = FirstMatching(row);
        // Compared by name, so the message shows both classes; the text that was seen is added
        // because it tells what came instead.
        EXPECT_STREQ(Name(seen.thrown), Name(row.thrown)) << seen.text;
        // The whole text has to agree, so odd spellings and missing brackets in the tables have to
        // stay as long as the raising code has them.
        EXPECT_EQ(seen.text, row.text);
        // The recorded function also holds its return type, namespaces and parameters, so the
        // row's name is searched for within it. The "(" at its end matters: "GetPlane" alone would
        // also be found in GetPlaneConst.
        EXPECT_NE(seen.function.find(row.function), std::string::npos)
            << "raised in " << seen.function << ", not " << row.function;
        EXPECT_EQ(seen.file, row.file);
    }
}

TEST_F(ThrowSites, EveryRaiseOfTheDataClassesNamesItsClassTextFunctionAndFile)
{
    // The five tables are built before the first row runs. Building them only stores the lambdas,
    // so the raises themselves happen inside ExpectSites.
    for (const auto& rows : {VideoRows(), AudioRows(), ReblockerRows(), ByteRows(), PacketRows()})
        ExpectSites(rows);
}

TEST_F(ThrowSites, EveryRaiseOfTheCodecObjectsNamesItsClassTextFunctionAndFile)
{
    // Building the encoder table already runs an FFmpeg encoder, since RepeatedTimeStampRefusal
    // works out one of its texts, so FFmpeg has to provide an MPEG-4 encoder before any row
    // starts.
    for (const auto& rows : {DecoderRows(), EncoderRows(), ResamplerRows(), TranscoderRows()})
        ExpectSites(rows);
}

TEST_F(ThrowSitesOnDevice, EveryRaiseOfASurfaceNamesItsClassTextFunctionAndFile)
{
    // These rows come first because they raise before pixels are moved, so they are checked also
    // on a device for which the macro below skips the rest.
    ExpectSites(SurfaceRows());
    TOLVEK_SKIP_WITHOUT_TRANSFERS();
    // Builds its table only after the skip, and its rows start real transfers between the device
    // and system memory.
    ExpectSites(TransferRows());
}

} // namespace
