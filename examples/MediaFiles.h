#pragma once
// Turning the demo's frames into files a person can open: PNG pictures and WAV sound.

#include "Media/IDataAudio.h"
#include "Media/IDataVideo.h"

extern "C" {
#include <libavcodec/packet.h>
}

#include <string>

namespace Demo {

// The visible picture of `frame` as one PNG image in a new packet (the caller owns it).
AVPacket* EncodePng(const Tolvek::Proc::IDataVideo& frame);

// The samples `frame` shows now, as a WAV file (PCM or IEEE float, channels interleaved).
void WriteWav(const std::string& path, const Tolvek::Proc::IDataAudio& frame);

} // namespace Demo
