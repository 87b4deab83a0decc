// The three roads the media types exist for, on real FFmpeg objects:
//   video:   wrap a decoded picture, crop it in place, get a frame of one's own, letterbox it;
//   audio:   make a frame, cut it at the start, the middle and the end, silence a clone;
//   packets: wrap encoder output, read it through a window and a reader, join, serialize.
// Writes what it made under --out (default demo-out/) and reports each step.
//
//   tolvek_demo [--out DIR] [MEDIA-FILE]

#include "DemoInput.h"
#include "MediaFiles.h"

#include "Core/FileDataOutput.h"
#include "Proc/MediaTypes/BlobWrapper.h"
#include "Proc/MediaTypes/DataAudioFF.h"
#include "Proc/MediaTypes/DataInputBlob.h"
#include "Proc/MediaTypes/DataPacketFF.h"
#include "Proc/MediaTypes/DataVideoFF.h"

#include <boost/exception/diagnostic_information.hpp>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/pixdesc.h>
}

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

using namespace Tolvek;
using namespace Tolvek::Proc;

namespace {

// An empty `file` stands for "no media file named": main then generates its input instead of
// decoding one.
struct Options {
    std::string out = "demo-out";
    std::string file;
};

// Goes through the arguments from left to right. `--out` takes the next argument whatever it looks
// like, so `--out --x` writes under a directory called `--x`, and a repeated `--out` replaces the
// earlier value. An `--out` in last place has no value, fails the first test and ends in the
// unknown option error.
Options Parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--out" && i + 1 < argc)
            options.out = argv[++i];
        else if (argument.rfind("--", 0) == 0)
            throw std::runtime_error("unknown option " + argument + " (usage: tolvek_demo [--out DIR] [MEDIA-FILE])");
        else if (options.file.empty())
            options.file = argument;
        else
            throw std::runtime_error("more than one media file given");
    }
    return options;
}

void Step(const std::string& title, const std::string& detail)
{
    std::cout << "  " << title << '\n' << "      " << detail << '\n';
}

// The pixel format must be one FFmpeg can name: av_get_pix_fmt_name returns null for others, and
// null cannot be appended to a string.
std::string Size(const IDataVideo& frame)
{
    const Conf::FrameInfo& info = frame.GetFrameInfo();
    return std::to_string(info.width) + "x" + std::to_string(info.height) + " "
        + av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame.GetPixelFormat()));
}

// Counts the references to the buffer behind plane 0, so the frame must be reference counted, with
// buf[0] set. A frame that shares the pixels raises the number.
int BufferHolders(const IDataVideo& frame) { return av_buffer_get_ref_count(frame.GetFrame().buf[0]); }

std::string Timing(long long timeStamp, long long duration)
{
    return "time stamp " + std::to_string(timeStamp) + " us, duration " + std::to_string(duration) + " us";
}

// Binary mode keeps the bytes as they are where text mode would expand line ends. The one test
// after the write also catches a file that could not be opened, since the stream is then already
// in a failed state. Returning the path lets the caller print it in the same expression.
std::string WriteBlobFile(const std::string& path, const IBlob& blob)
{
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(blob.GetData()), static_cast<std::streamsize>(blob.GetSize()));
    if (!file)
        throw std::runtime_error("cannot write " + path);
    return path;
}

struct VideoResult {
    boost::intrusive_ptr<IDataVideo> original;
    boost::intrusive_ptr<IDataVideo> letterboxed;
};

// Leaves two pictures for PacketRoad: the whole original and the cropped one with bands. The crop
// is made on a clone, so the original still shows its full area when it is encoded later.
VideoResult VideoRoad(const Demo::Input& input)
{
    std::cout << "Video\n";
    const AVFrame& picture = *input.picture;
    const Conf::FrameInfo info{static_cast<unsigned>(picture.width), static_cast<unsigned>(picture.height),
        picture.sample_aspect_ratio.num, picture.sample_aspect_ratio.den};
    VideoResult result;
    result.original = DataVideoFF::Create(picture, info);
    result.original->SetTimeStamp(input.pictureTime);
    result.original->SetDuration(input.pictureDuration);
    Step("DataVideoFF::Create(AVFrame)",
        Size(*result.original) + ", " + Timing(result.original->GetTimeStamp(), result.original->GetDuration())
            + "; shares the input AVFrame's pixels, nothing copied (buffer holders: "
            + std::to_string(BufferHolders(*result.original)) + ")");

    boost::intrusive_ptr<IDataVideo> cropped = result.original->Clone(CloneMode::Shared);
    // The division comes before the mask, so an eighth of each side is rounded down to an even
    // number, which keeps the corner on a chroma sample where chroma is halved. For 1920x1080,
    // left is 240, top is 135 rounded to 134, and the window is 1440x812.
    const unsigned left = info.width / 8 & ~1u;
    const unsigned top = info.height / 8 & ~1u;
    // Has to be read before the crop, because Subframe moves the plane pointer and the step
    // reports the distance between the two.
    const unsigned char* before = cropped->GetFrame().data[0];
    cropped->Subframe(left, top, info.width - 2 * left, info.height - 2 * top);
    Step("Clone(Shared) + Subframe(" + std::to_string(left) + ", " + std::to_string(top) + ", ...)",
        Size(*cropped) + "; a window into the same pixels: plane 0 moved by "
            + std::to_string(cropped->GetFrame().data[0] - before)
            + " bytes, nothing copied (buffer holders: " + std::to_string(BufferHolders(*cropped)) + ")");

    // PicturePad paints in place, so the window needs pixels of its own first; painted while
    // shared, the bands would also show up in `result.original`.
    result.letterboxed = cropped->GetUnusedCopy();
    Step("GetUnusedCopy()",
        Size(*result.letterboxed) + "; the pixels were shared, so it copied the visible area "
            + "into a compact frame of its own (aligned " + std::to_string(result.letterboxed->GetAlignedWidth()) + "x"
            + std::to_string(result.letterboxed->GetAlignedHeight())
            + ", buffer holders: " + std::to_string(BufferHolders(*result.letterboxed)) + ")");

    // Taken from the cropped height, not the input's: 812 lines give 101, rounded down to an even
    // 100.
    const unsigned band = result.letterboxed->GetFrameInfo().height / 8 & ~1u;
    // Black in limited-range YUV: luma 16 and neutral chroma 128.
    const unsigned char black[4] = {16, 128, 128, 0};
    result.letterboxed->PicturePad(band, band, 0, 0, black);
    Step("PicturePad(" + std::to_string(band) + ", " + std::to_string(band) + ", 0, 0, black)",
        "painted " + std::to_string(band) + "-line bands at the top and bottom, in place");
    return result;
}

// The cuts change `audio` itself, so the first WAV file must be written before them. Together they
// remove 400 ms, which at 48000 Hz is 4800 + 9600 + 4800 = 19200 samples.
void AudioRoad(const Demo::Input& input, const std::string& out)
{
    std::cout << "Audio\n";
    const Demo::Sound& sound = input.sound;
    const Conf::SampleInfo info = Conf::SampleInfo::Init(sound.format, sound.sampleRate, sound.layout);
    boost::intrusive_ptr<IDataAudio> audio = DataAudioFF::CreateBySampleCount(info, sound.samples);
    // The frame's plane size decides how much is copied, so each source plane must hold at least
    // that many bytes, and the sound may not have more planes than the frame.
    for (std::size_t plane = 0; plane < sound.planes.size(); ++plane) {
        const AudioPlane destination = audio->GetPlane(static_cast<std::uint8_t>(plane));
        std::memcpy(destination.data, sound.planes[plane].data(), static_cast<std::size_t>(destination.size));
    }
    // A new frame has no time stamp, and a cut at the start would leave it unset. Counted from 0,
    // the first cut below moves it to 100000 us.
    audio->SetTimeStamp(0);
    // Captures the pointer by reference and reads the frame at each call, so every step reports
    // the state after its own cut.
    const auto describe = [&audio] {
        return std::to_string(audio->GetSampleCount()) + " samples, "
            + Timing(audio->GetTimeStamp(), audio->GetDuration());
    };
    Step("DataAudioFF::CreateBySampleCount",
        std::to_string(audio->GetChannelsCount()) + " channels at " + std::to_string(audio->GetSampleRate()) + " Hz, "
            + describe());
    Demo::WriteWav(out + "/audio-original.wav", *audio);

    audio->CutFromBegin(100000);
    Step("CutFromBegin(100 ms)", describe() + "; no byte moved, the planes start later");
    // The start is measured from where the frame now begins. After the first cut, 300 ms here is
    // 400 ms into the original sound, and the span removed ends at 600 ms.
    audio->CutFromCenter(300000, 200000);
    Step("CutFromCenter(300 ms, 200 ms)", describe() + "; only the samples after the cut moved");
    audio->CutFromEnd(100000);
    Step("CutFromEnd(100 ms)", describe());
    Demo::WriteWav(out + "/audio-cut.wav", *audio);

    boost::intrusive_ptr<IDataAudio> shared = audio->Clone(false);
    Step("Clone(false)",
        std::string("shares the sample blob: ") + (shared->GetBlob() == audio->GetBlob() ? "yes" : "no")
            + " (blob references: " + std::to_string(audio->GetBlob()->GetRefCount() - 1) + ")");
    // FillSilence writes into the blob, so it needs a copying clone; on `shared` it would mute
    // `audio` as well.
    boost::intrusive_ptr<IDataAudio> silent = audio->Clone(true);
    silent->FillSilence();
    Step("Clone(true) + FillSilence()",
        "a copy of its own, " + std::to_string(silent->GetSampleCount())
            + " samples of silence; the source still sounds");
    Demo::WriteWav(out + "/audio-silence.wav", *silent);
    std::cout << "  wrote " << out << "/audio-original.wav, " << out << "/audio-cut.wav, " << out
              << "/audio-silence.wav\n";
}

void PacketRoad(const VideoResult& video, const std::string& out)
{
    std::cout << "Packets\n";
    boost::intrusive_ptr<IDataPacket> original
        = DataPacketFF::Create(Demo::EncodePng(*video.original), MediaType::Video, video.original->GetTimeStamp(),
            video.original->GetTimeStamp(), video.original->GetDuration());
    boost::intrusive_ptr<IDataPacket> result
        = DataPacketFF::Create(Demo::EncodePng(*video.letterboxed), MediaType::Video, video.letterboxed->GetTimeStamp(),
            video.letterboxed->GetTimeStamp(), video.letterboxed->GetDuration());
    Step("DataPacketFF::Create(PNG encoder output) x2",
        std::to_string(original->GetSize()) + " and " + std::to_string(result->GetSize())
            + " bytes; each packet's blob takes a reference to the encoder's buffer, nothing copied");

    const boost::intrusive_ptr<const IBlob> payload = original->GetBlob();
    // Eight bytes is the length of the PNG signature, so the window ends just where the signature
    // does.
    const boost::intrusive_ptr<const IBlob> window = BlobWrapper::Create(payload, 0, 8);
    boost::intrusive_ptr<Core::IDataInput> reader = DataInputBlob::Create(window);
    std::array<unsigned char, 8> signature{};
    // Asks for more than `signature` can hold and relies on the window to stop the read at 8
    // bytes. The window and the array must therefore keep the same size.
    const auto read = reader->Read(signature.data(), 16);
    const std::array<unsigned char, 8> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Step("BlobWrapper(0, 8) + DataInputBlob::Read(16)",
        "read " + std::to_string(read) + " bytes, no more than the window holds; PNG signature "
            + (signature == png ? "ok" : "WRONG"));

    // The joined packet is only measured: two PNG images end to end are not one picture file, so
    // the files below come from the separate payloads.
    boost::intrusive_ptr<IDataPacket> joined = original->Concatenate(result);
    Step("Concatenate",
        std::to_string(joined->GetSize()) + " bytes, each payload copied once; timing of the first: "
            + Timing(joined->GetTimeStamp(), joined->GetDuration()));

    std::cout << "  wrote " << WriteBlobFile(out + "/video-original.png", *payload) << ", "
              << WriteBlobFile(out + "/video-cropped-letterboxed.png", *result->GetBlob()) << '\n';
    const std::string record = out + "/video-original.blob";
    // No reference to the output is kept here, so it can be closed before file_size measures the
    // file. A payload of 1000 bytes gives 1008.
    payload->Serialize(Core::FileDataOutput::Create(record));
    Step("Serialize to a file output",
        record + ": " + std::to_string(std::filesystem::file_size(record)) + " bytes (8 size bytes + the payload)");
}

} // namespace

// Arguments and input are dealt with before the directory is made, so a bad option or an
// unreadable file leaves nothing behind. VideoRoad must run before PacketRoad, which encodes its
// pictures.
int main(int argc, char** argv)
{
    try {
        const Options options = Parse(argc, argv);
        const Demo::Input input = options.file.empty() ? Demo::Generate() : Demo::Decode(options.file);
        std::filesystem::create_directories(options.out);
        std::cout << "Input: " << input.description << "\n\n";
        const VideoResult video = VideoRoad(input);
        std::cout << '\n';
        AudioRoad(input, options.out);
        std::cout << '\n';
        PacketRoad(video, options.out);
        return 0;
    } catch (const std::exception& failure) {
        // Prints the first line of the message, as the text of an exception may run over several.
        // Without a line break, find returns npos and substr keeps it whole.
        std::cerr << "tolvek_demo: " << std::string(failure.what()).substr(0, std::string(failure.what()).find('\n'))
                  << '\n';
        return 1;
    }
}
