#pragma once
// Packets as demuxers give them, for the suites that wrap them.

extern "C" {
#include <libavcodec/packet.h>
}

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

namespace Tolvek::Testing {

// av_packet_alloc, then a counted buffer from av_new_packet holding `bytes`; the caller owns the
// packet. std::bad_alloc when FFmpeg refuses.
inline AVPacket* CountedPacket(const std::vector<std::uint8_t>& bytes)
{
    AVPacket* packet = av_packet_alloc();
    if (!packet || av_new_packet(packet, static_cast<int>(bytes.size())) < 0) {
        av_packet_free(&packet);
        throw std::bad_alloc();
    }
    std::copy(bytes.begin(), bytes.end(), packet->data);
    return packet;
}

// The payload bytes the packet shows.
inline std::vector<std::uint8_t> Payload(const AVPacket& packet)
{
    return std::vector<std::uint8_t>(packet.data, packet.data + packet.size);
}

} // namespace Tolvek::Testing
