// Packet joins and clones against the FFmpeg calls a user would make instead.

#include "Harness.h"

#include "FFBridge/FFBridge.h"
#include "Proc/MediaTypes/DataPacketFF.h"

extern "C" {
#include <libavcodec/packet.h>
}

#include <cstring>
#include <vector>

using namespace Tolvek;
using namespace Tolvek::Proc;

namespace {

boost::intrusive_ptr<IDataPacket> MakePacket(unsigned long long size)
{
    AVPacket* packet = CreatePacket(size);
    std::memset(packet->data, 0x5a, size);
    return DataPacketFF::Create(packet, MediaType::Video, 0, 0, 40000);
}

// Both payloads of `size` bytes: the library's join, then a new packet filled by two memcpy,
// then one memcpy of as many bytes between two blocks from av_malloc, then what FFmpeg alone
// spends on a joined packet object: its own AVPacket (CreatePacket), the two copies and the
// blob's reference to the payload, made and freed; timed in turn. Small joins run in batches so
// that the clock's cost stays small beside them.
void Concatenate(benchmark::State& state, unsigned long long size)
{
    const int batch = size < (1u << 14) ? 16 : 1;
    const auto first = MakePacket(size);
    const auto second = MakePacket(size);
    const unsigned char* firstBytes = first->GetPacket()->data;
    const unsigned char* secondBytes = second->GetPacket()->data;
    Bench::Block source(2 * size);
    Bench::Block target(2 * size);
    AVPacket* packet = av_packet_alloc();
    Bench::Slots slots(
        state, {"Concatenate", "av_new_packet+memcpy", "memcpy", "CreatePacket+memcpy+av_buffer_ref"}, batch);
    for (auto _ : state) {
        slots.TimeInTurn(
            [&] {
                for (int i = 0; i < batch; ++i)
                    Bench::Keep(first->Concatenate(second));
            },
            [&] {
                for (int i = 0; i < batch; ++i) {
                    av_new_packet(packet, static_cast<int>(2 * size));
                    std::memcpy(packet->data, firstBytes, size);
                    std::memcpy(packet->data + size, secondBytes, size);
                    Bench::Keep(packet->data);
                    av_packet_unref(packet);
                }
            },
            [&] {
                for (int i = 0; i < batch; ++i) {
                    std::memcpy(target.data, source.data, 2 * size);
                    Bench::Keep(target.data);
                }
            },
            [&] {
                for (int i = 0; i < batch; ++i) {
                    AVPacket* joined = CreatePacket(2 * size);
                    std::memcpy(joined->data, firstBytes, size);
                    std::memcpy(joined->data + size, secondBytes, size);
                    AVBufferRef* blobReference = av_buffer_ref(joined->buf);
                    Bench::Keep(blobReference);
                    av_packet_free(&joined);
                    av_buffer_unref(&blobReference);
                }
            });
        slots.EndIteration();
    }
    av_packet_free(&packet);
    slots.ReportRatios();
}

constexpr int CloneBatch = 64;

void Clone(benchmark::State& state)
{
    const auto packet = MakePacket(4096);
    AVPacket* reference = av_packet_alloc();
    Bench::Slots slots(state, {"Clone", "av_packet_ref+unref"}, CloneBatch);
    for (auto _ : state) {
        slots.Time(0, [&] {
            for (int i = 0; i < CloneBatch; ++i)
                Bench::Keep(packet->Clone());
        });
        slots.Time(1, [&] {
            for (int i = 0; i < CloneBatch; ++i) {
                av_packet_ref(reference, packet->GetPacket());
                Bench::Keep(reference->data);
                av_packet_unref(reference);
            }
        });
        slots.EndIteration();
    }
    av_packet_free(&reference);
    slots.ReportRatios();
}

const bool registered = [] {
    // Two payloads of 1 KiB cost less to copy than any new packet (FFmpeg's own included) costs to
    // make: the join of small packets is held to FFmpeg's, the larger ones to the copy alone.
    const std::vector<Bench::Target> smallTarget{{"x av_new_packet+memcpy", 1.3}}, largeTarget{{"x memcpy", 1.1}};
    for (const auto& [label, size] : {std::pair{"1KiB", 1ull << 10}, {"64KiB", 1ull << 16}, {"1MiB", 1ull << 20}})
        Bench::Register(
            std::string("Packet/Concatenate/") + label,
            [size = size](benchmark::State& state) { Concatenate(state, size); },
            size < (1ull << 16) ? smallTarget : largeTarget);
    Bench::Register("Packet/Clone", Clone);
    return true;
}();

} // namespace
