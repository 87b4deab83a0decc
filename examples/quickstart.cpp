// A first program over the library: a picture made, cropped without a copy, copied once into a
// frame it may write, letterboxed and handed to FFmpeg as an AVFrame; an audio frame made, cut
// and handed on the same way. Times are microseconds on the library's side and counts of a time
// base on FFmpeg's. Prints what it made and exits 0 when every promise it checks holds.

#include "Proc/MediaTypes/DataAudioFF.h"
#include "Proc/MediaTypes/DataVideoFF.h"
#include "Proc/MediaTypes/MediaBridgeFF.h"

#include <boost/exception/diagnostic_information.hpp>

#include <cstdio>
#include <cstring>

using namespace Tolvek;

namespace {

bool Video()
{
    // 640 x 360 yuv420p in buffers of its own (the typed null: no device frames context).
    boost::intrusive_ptr<Proc::IDataVideo> frame = Proc::DataVideoFF::Create(
        PixFmt::YUV420P, Conf::FrameInfo{640, 360, 1, 1}, static_cast<AVBufferRef*>(nullptr));
    frame->SetTimeStamp(2'000'000); // 2 s
    frame->SetDuration(40'000);     // 40 ms: one picture of 25 a second
    for (unsigned char plane = 0; plane < 3; ++plane) {
        const Proc::Details::PlaneTemplate<0> view = frame->GetPlane(plane);
        for (std::uint64_t row = 0; row < view.height; ++row)
            std::memset(view.data + static_cast<std::int64_t>(row) * view.stride, plane == 0 ? 180 : 128, view.width);
    }

    frame->Subframe(80, 0, 480, 360); // in place: the planes become a window, no pixel moves
    const boost::intrusive_ptr<Proc::IDataVideo> shared = frame->Clone(CloneMode::Shared); // same buffers
    const boost::intrusive_ptr<Proc::IDataVideo> own = frame->GetUnusedCopy();             // shared, so this copies
    const PixColor black = Proc::MakePadColor(*own, 0, 0, 0);
    own->PicturePad(30, 30, 0, 0, black.bytes); // bands painted in own's buffers only

    const Proc::AVFramePtr encoderInput = Proc::CreateAVFrame(*own, AVRational{1, 25}); // no pixel copied
    std::printf("video: %dx%d, pts %lld in 1/25 s, top line %d, the shared frame's top line %d\n", encoderInput->width,
        encoderInput->height, static_cast<long long>(encoderInput->pts), encoderInput->data[0][0],
        shared->GetPlaneConst(0).data[0]);
    return encoderInput->width == 480 && encoderInput->pts == 50 && encoderInput->data[0][0] == 16
        && shared->GetPlaneConst(0).data[0] == 180;
}

bool Audio()
{
    // 1024 samples of planar float stereo at 48 kHz: their duration is set from the samples.
    const Conf::SampleInfo info = Conf::SampleInfo::Init(Conf::SampleFormats::FLTP, 48000, Conf::ChannelLayout::Stereo);
    boost::intrusive_ptr<Proc::IDataAudio> sound = Proc::DataAudioFF::CreateBySampleCount(info, 1024);
    const bool startsUnset = sound->GetTimeStamp() == Proc::UnsetTime; // a new frame's time stamp
    sound->FillSilence();
    sound->SetTimeStamp(1'000'000);
    sound->CutSamplesFromBegin(24); // 1000 samples left, the time stamp 500 us later; no byte moves

    const Proc::AVFramePtr encoderInput = Proc::CreateAVFrame(*sound, AVRational{1, 48000});
    std::printf("audio: %d samples, %lld us from %lld us, pts %lld in 1/48000 s\n", encoderInput->nb_samples,
        sound->GetDuration(), sound->GetTimeStamp(), static_cast<long long>(encoderInput->pts));
    return startsUnset && encoderInput->nb_samples == 1000 && sound->GetTimeStamp() == 1'000'500
        && encoderInput->pts == 48024;
}

} // namespace

int main()
{
    try {
        const bool ok = Video() && Audio();
        std::printf("quickstart: %s\n", ok ? "ok" : "FAILED");
        return ok ? 0 : 1;
    } catch (...) {
        // The library's failures are exceptions; this prints the text, the throw site and the stack.
        std::fprintf(stderr, "%s\n", boost::current_exception_diagnostic_information().c_str());
        return 1;
    }
}
