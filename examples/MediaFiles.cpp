/*
 * Converts a video frame to a PNG packet and an audio frame to a WAV file, along two independent
 * paths that share no state. The picture passes through swscale into packed RGB and then through
 * an encoder opened for that one image. The sound is interleaved in memory first, so its byte size
 * is known when the header is written ahead of it.
 */
#include "MediaFiles.h"

#include "Proc/Wrappers/SafeTypes.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace Demo {

using namespace Tolvek;

namespace {

Proc::AVFramePtr ToRgb(const Proc::IDataVideo& frame)
{
    const AVFrame& source = frame.GetFrame();
    const int width = static_cast<int>(frame.GetFrameInfo().width);
    const int height = static_cast<int>(frame.GetFrameInfo().height);
    Proc::AVFramePtr rgb(av_frame_alloc());
    rgb->format = AV_PIX_FMT_RGB24;
    rgb->width = width;
    rgb->height = height;
    if (av_frame_get_buffer(rgb.get(), 0) < 0)
        throw std::runtime_error("out of memory");
    // Both sides have the same size, so only the pixel format changes.
    SwsContext* scaler = sws_getContext(width, height, static_cast<AVPixelFormat>(source.format), width, height,
        AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler)
        throw std::runtime_error("cannot convert the picture to RGB");
    sws_scale(scaler, source.data, source.linesize, 0, height, rgb->data, rgb->linesize);
    sws_freeContext(scaler);
    return rgb;
}

// Writes the bytes in the machine's own order, which matches WAV's little-endian fields on a
// little-endian host. Callers name T explicitly because it fixes the field's width in the file.
template <class T> void Put(std::ofstream& file, T value)
{
    file.write(reinterpret_cast<const char*>(&value), sizeof value);
}

} // namespace

AVPacket* EncodePng(const Proc::IDataVideo& frame)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (!codec)
        throw std::runtime_error("this FFmpeg has no PNG encoder");
    Proc::AVCodecContextPtr encoder(avcodec_alloc_context3(codec));
    auto rgb = ToRgb(frame);
    encoder->width = rgb->width;
    encoder->height = rgb->height;
    encoder->pix_fmt = AV_PIX_FMT_RGB24;
    // The encoder needs a time base to open, though a single still image has no timing.
    encoder->time_base = {1, 25};
    // A raw pointer because the caller receives it, so the failure branch must free it by hand.
    // PNG codes each picture alone, so the packet is fetched right after the send, without a
    // flush.
    AVPacket* packet = av_packet_alloc();
    if (avcodec_open2(encoder.get(), codec, nullptr) < 0 || avcodec_send_frame(encoder.get(), rgb.get()) < 0
        || avcodec_receive_packet(encoder.get(), packet) < 0) {
        av_packet_free(&packet);
        throw std::runtime_error("the PNG encoder failed");
    }
    return packet;
}

void WriteWav(const std::string& path, const Proc::IDataAudio& frame)
{
    const Conf::SampleInfo info = frame.GetSampleInfo();
    const int channels = frame.GetChannelsCount();
    const int samples = frame.GetSampleCount();
    const int bytesPerSample = info.sampleFormat.bitsPerSample / 8;
    const Conf::SampleFormats planar = info.sampleFormat.planarFormat;
    // Testing the planar counterpart lets one comparison cover both packed and planar float.
    const bool floating = planar == Conf::SampleFormats::FLTP || planar == Conf::SampleFormats::DBLP;

    std::vector<std::uint8_t> interleaved(static_cast<std::size_t>(samples) * channels * bytesPerSample);
    for (int plane = 0; plane < info.GetPlanesCount(); ++plane) {
        const Proc::AudioPlaneConst source = frame.GetPlaneConst(static_cast<std::uint8_t>(plane));
        // Packed samples are already interleaved in a single plane, so one copy finishes the job.
        if (!info.sampleFormat.planar) {
            std::copy(source.data, source.data + source.size, interleaved.begin());
            break;
        }
        // Each plane fills every channels-th slot: in 4-byte stereo, sample 3 of plane 1 moves
        // from byte 12 to (3 * 2 + 1) * 4 = 28.
        for (std::ptrdiff_t i = 0; i < samples; ++i)
            std::copy_n(source.data + i * bytesPerSample, bytesPerSample,
                interleaved.begin() + (i * channels + plane) * bytesPerSample);
    }

    std::ofstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot write " + path);
    const auto dataSize = static_cast<std::uint32_t>(interleaved.size());
    file.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk and 8
    // for the data chunk's header make 36.
    Put<std::uint32_t>(file, 36 + dataSize);
    file.write("WAVEfmt ", 8);
    Put<std::uint32_t>(file, 16);
    // Format tag 3 means IEEE float and 1 means integer PCM.
    Put<std::uint16_t>(file, floating ? 3 : 1);
    Put<std::uint16_t>(file, static_cast<std::uint16_t>(channels));
    Put<std::uint32_t>(file, static_cast<std::uint32_t>(frame.GetSampleRate()));
    // Bytes per second, then bytes per sample across all channels: 48000 Hz stereo float gives
    // 384000 and 8.
    Put<std::uint32_t>(file, static_cast<std::uint32_t>(frame.GetSampleRate() * channels * bytesPerSample));
    Put<std::uint16_t>(file, static_cast<std::uint16_t>(channels * bytesPerSample));
    Put<std::uint16_t>(file, static_cast<std::uint16_t>(bytesPerSample * 8));
    file.write("data", 4);
    Put<std::uint32_t>(file, dataSize);
    file.write(reinterpret_cast<const char*>(interleaved.data()), dataSize);
}

} // namespace Demo
