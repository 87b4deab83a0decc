/*
 * Tests a packet's size, payload and side data in turn and returns the first contradiction's
 * message, the earlier tests making the later ones' pointer arithmetic valid.
 */
#include "Proc/Private/PacketCheck.h"

#include "Proc/Private/BufferRange.h"

#include <algorithm>

namespace Tolvek::Proc {

namespace {

// The size is not negative (checked first).
bool LiesInBuffer(const AVPacket& packet)
{
    return RangeInBuffer(packet.buf->data, packet.buf->size, packet.data, static_cast<unsigned>(packet.size));
}

bool SideDataHoldsItsBytes(const AVPacketSideData& entry) { return entry.data || entry.size == 0; }

} // namespace

const char* PacketContradiction(const AVPacket& packet)
{
    if (packet.size < 0)
        return "Packet size is negative";
    if (packet.buf && !LiesInBuffer(packet))
        return "Packet data lies outside its buffer";
    // Without a buffer there are no bounds to compare, so only null data with a positive size is
    // refused; null with size 0 passes.
    if (!packet.buf && !packet.data && packet.size > 0)
        return "Packet has a size but no data";
    if (packet.side_data_elems < 0)
        return "Packet side data count is negative";
    if (packet.side_data_elems > 0 && !packet.side_data)
        return "Packet counts side data but has no side data array";
    // A count of 0 with a null array gives an empty range, which passes.
    if (!std::all_of(packet.side_data, packet.side_data + packet.side_data_elems, SideDataHoldsItsBytes))
        return "Packet side data entry has a size but no data";
    return nullptr;
}

} // namespace Tolvek::Proc
