#pragma once
// The check of a caller's AVPacket before FFmpeg reads it: packets and the FFmpeg bridge take
// AVPackets from callers and refuse the same contradictions with the same messages.

extern "C" {
#include <libavcodec/packet.h>
}

namespace Tolvek::Proc {

// Why an AVPacket does not hold together, or null when it does: every payload byte it claims
// lies in its buffer (without one, behind its data pointer), and its side data array holds as
// many entries as it counts, each with the bytes its size claims. FFmpeg reads all of these when
// the payload is made counted and when the packet is referenced or its properties copied.
const char* PacketContradiction(const AVPacket& packet);

} // namespace Tolvek::Proc
