/*
 * Tests a packet's size, payload, buffer and side data against one another and returns the message
 * of the first contradiction, in an order that lets later tests rely on earlier ones.
 */
#include "Proc/Private/PacketCheck.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace Tolvek::Proc {

namespace {

// Compared as addresses, so that a data pointer into some other block is no pointer arithmetic.
bool LiesInBuffer(const AVPacket& packet)
{
    const auto begin = reinterpret_cast<std::uintptr_t>(packet.buf->data);
    const auto data = reinterpret_cast<std::uintptr_t>(packet.data);
    if (data < begin || data - begin > packet.buf->size)
        return false;
    // The size is not negative here, and comparing it with the bytes left avoids a sum that could
    // wrap: at offset 16 of 100 bytes, 84 pass and 85 fail.
    return static_cast<std::size_t>(packet.size) <= packet.buf->size - (data - begin);
}

bool SideDataHoldsItsBytes(const AVPacketSideData& entry) { return entry.data || entry.size == 0; }

} // namespace

const char* PacketContradiction(const AVPacket& packet)
{
    if (packet.size < 0)
        return "Packet size is negative";
    if (packet.buf && !LiesInBuffer(packet))
        return "Packet data lies outside its buffer";
    if (!packet.buf && !packet.data && packet.size > 0)
        return "Packet has a size but no data";
    if (packet.side_data_elems < 0)
        return "Packet side data count is negative";
    if (packet.side_data_elems > 0 && !packet.side_data)
        return "Packet counts side data but has no side data array";
    // With a count of 0 the array may be null, as the range is empty.
    if (!std::all_of(packet.side_data, packet.side_data + packet.side_data_elems, SideDataHoldsItsBytes))
        return "Packet side data entry has a size but no data";
    return nullptr;
}

} // namespace Tolvek::Proc
