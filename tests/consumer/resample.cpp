// Uses the installed resampler through its own component (CMake) or module (pkg-config), as a
// user's program that converts audio does: a second of silence from 44.1 kHz s16 stereo to
// 48 kHz planar float. Exits 0 when every check holds.

#include "Proc/MediaTypes/AudioResamplerFF.h"
#include "Proc/MediaTypes/DataAudioFF.h"

#include <cstdio>
#include <cstring>

using namespace Tolvek;

int main()
{
    const auto input = Conf::SampleInfo::Init(Conf::SampleFormats::S16, 44100, Conf::ChannelLayout::Stereo);
    const auto output = Conf::SampleInfo::Init(Conf::SampleFormats::FLTP, 48000, Conf::ChannelLayout::Stereo);
    const auto resampler = Proc::AudioResamplerFF::Create(output);
    long long samples = 0;
    for (int block = 0; block < 44; ++block) {
        const auto frame = Proc::DataAudioFF::CreateBySampleCount(input, 1000 + (block == 43 ? 100 : 0));
        frame->FillSilence();
        frame->SetTimeStamp(0);
        if (const auto converted = resampler->Convert(frame))
            samples += converted->GetSampleCount();
    }
    if (const auto rest = resampler->Flush())
        samples += rest->GetSampleCount();
    const bool ok = samples == 48000;
    std::printf("resample consumer: %s (%lld samples)\n", ok ? "ok" : "FAILED", samples);
    return ok ? 0 : 1;
}
