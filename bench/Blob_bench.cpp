// Blobs against memcpy: serializing into an output that only copies and into the in-memory
// output, reading through the blob reader, and windows over blobs of every size.

#include "Harness.h"
#include "Opaque.h"

#include "Core/MemoryDataOutput.h"
#include "Proc/MediaTypes/BlobFF.h"
#include "Proc/MediaTypes/BlobWrapper.h"
#include "Proc/MediaTypes/DataInputBlob.h"

#include <cstring>
#include <memory>
#include <tuple>

using namespace Tolvek;
using namespace Tolvek::Proc;

namespace {

boost::intrusive_ptr<IBlob> MakeBlob(std::size_t size)
{
    Bench::Block bytes(size);
    return BlobFF::Create(bytes.data, size);
}

// An output whose Write is one memcpy into a block of its own, sized once, under the core
// services' lock, as outputs take it: what a record costs beyond its copy is then what Serialize
// and its contract (the output's reference, its lock, two writes) add. The record starts 8 bytes
// before a 64-byte boundary, as in the memory output, so the blob's bytes are copied between
// equally aligned addresses.
class OneCopyOutput final : public Proc::RefCounted<Core::IDataOutput> {
public:
    static boost::intrusive_ptr<OneCopyOutput> Create(std::size_t capacity) { return new OneCopyOutput(capacity); }

    void Write(const void* data, unsigned long long size) override
    {
        std::memcpy(block_.data + Lead + used_, data, size);
        used_ += size;
    }
    const Core::ioPath& GetPath() const override { return path_; }
    void Lock() override { lock_.Lock_Impl(); }
    bool TryLock() override { return lock_.TryLock_Impl(); }
    void Unlock() override { lock_.Unlock_Impl(); }

    void Clear() { used_ = 0; }

private:
    static constexpr std::size_t Lead = 56;

    explicit OneCopyOutput(std::size_t capacity)
        : block_(Lead + capacity)
    {
    }
    ~OneCopyOutput() override = default;

    Core::LockImpl lock_;
    Bench::Block block_;
    std::size_t used_ = 0;
    Core::ioPath path_;
};

// Serialize into outputs emptied before the clock starts, against one memcpy of the record's
// 8 + n bytes between blocks from av_malloc, and against the steps that the contract fixes made
// by a caller through the output's interface: a reference to the output (the parameter taken by
// value), its lock and the two writes, timed in turn. Small records run in batches, each into an
// output and a block of its own.
void Serialize(benchmark::State& state, std::size_t size)
{
    const int batch = size < (1u << 14) ? 16 : 1;
    const auto blob = MakeBlob(size);
    Bench::Block from(size + 8);
    std::vector<boost::intrusive_ptr<OneCopyOutput>> outputs;
    std::vector<boost::intrusive_ptr<OneCopyOutput>> contractOutputs;
    std::vector<std::unique_ptr<Bench::Block>> targets;
    for (int i = 0; i < batch; ++i) {
        outputs.push_back(OneCopyOutput::Create(size + 8));
        contractOutputs.push_back(OneCopyOutput::Create(size + 8));
        targets.push_back(std::make_unique<Bench::Block>(size + 8));
    }
    auto clear = [&] {
        for (const auto& output : outputs)
            output->Clear();
        for (const auto& output : contractOutputs)
            output->Clear();
    };
    Bench::Slots slots(state, {"Serialize", "memcpy", "ref+lock+2 writes"}, batch);
    for (auto _ : state) {
        clear();
        slots.TimeInTurn(
            [&] {
                for (const auto& output : outputs)
                    blob->Serialize(output);
            },
            [&] {
                for (const auto& target : targets) {
                    std::memcpy(target->data, from.data, from.size);
                    Bench::Keep(target->data);
                }
            },
            [&] {
                for (const auto& output : contractOutputs)
                    Bench::WriteRecordThroughInterface(output, blob->GetData(), size);
            });
        slots.EndIteration();
    }
    slots.ReportRatios();
}

const long offsets[] = {0, 8, 16, 40, 63};

// Records of 64 KiB written after 0 to 63 bytes already in the output: the record's bytes land
// at every distance from the blob's, those where glibc's copy is slowest included.
void SerializeAtOffsets(benchmark::State& state)
{
    const std::size_t size = 1u << 16;
    const auto blob = MakeBlob(size);
    const unsigned char prefix[64] = {};
    std::vector<boost::intrusive_ptr<Core::MemoryDataOutput>> outputs;
    std::vector<std::string> names;
    for (long offset : offsets) {
        outputs.push_back(Core::MemoryDataOutput::Create(size + 128));
        names.push_back("+" + std::to_string(offset));
    }
    Bench::Slots slots(state, names);
    for (auto _ : state) {
        for (std::size_t slot = 0; slot < outputs.size(); ++slot) {
            outputs[slot]->Clear();
            outputs[slot]->Write(prefix, static_cast<unsigned long long>(offsets[slot]));
            slots.Time(slot, [&] { blob->Serialize(outputs[slot]); });
        }
        slots.EndIteration();
    }
    slots.ReportFlatness();
}

// Reads of `size` bytes from the start of a blob into a caller's buffer, against memcpy of as
// many bytes from the blob's memory into another buffer, and against the same read made by a
// function the compiler cannot see into: the floor of a read behind a call.
void Read(benchmark::State& state, std::size_t size)
{
    const std::size_t batch = size <= 64 ? 256 : size < (1u << 14) ? 16 : 1;
    const auto blob = MakeBlob(size * batch);
    const auto input = DataInputBlob::Create(blob);
    Bench::Block target(size);
    Bench::Block copy(size);
    Bench::Block called(size);
    const unsigned char* bytes = blob->GetData();
    Bench::ByteCursor cursor{bytes, blob->GetSize(), 0};
    Bench::Slots slots(state, {"DataInputBlob::Read", "memcpy", "read behind a call"}, static_cast<int>(batch));
    for (auto _ : state) {
        input->SetPosition(0);
        cursor.position = 0;
        slots.TimeInTurn(
            [&] {
                for (std::size_t i = 0; i < batch; ++i)
                    Bench::Keep(input->Read(target.data, size));
            },
            [&] {
                for (std::size_t i = 0; i < batch; ++i) {
                    std::memcpy(copy.data, bytes + i * size, size);
                    Bench::Keep(copy.data);
                }
            },
            [&] {
                for (std::size_t i = 0; i < batch; ++i)
                    Bench::Keep(Bench::ReadThroughCall(cursor, called.data, size));
            });
        slots.EndIteration();
    }
    slots.ReportRatios();
}

constexpr int WindowBatch = 64;

// Windows over blobs of 1 KiB to 64 MiB, made and released.
void WindowSweep(benchmark::State& state)
{
    const std::size_t sizes[] = {1u << 10, 1u << 16, 1u << 20, 1u << 26};
    std::vector<boost::intrusive_ptr<const IBlob>> blobs;
    for (std::size_t size : sizes)
        blobs.push_back(BlobFF::Create(size));
    Bench::Slots slots(state, {"1KiB", "64KiB", "1MiB", "64MiB"}, WindowBatch);
    for (auto _ : state) {
        for (std::size_t slot = 0; slot < blobs.size(); ++slot)
            slots.Time(slot, [&] {
                for (int i = 0; i < WindowBatch; ++i)
                    Bench::Keep(BlobWrapper::Create(blobs[slot], 16, sizes[slot] / 2));
            });
        slots.EndIteration();
    }
    slots.ReportFlatness();
}

const bool registered = [] {
    // A record of a few KiB also pays for the output's reference and lock; larger ones only copy.
    for (const auto& [label, size, limit] :
        {std::tuple{"4KiB", 4096ul, 1.2}, {"64KiB", 65536ul, 1.1}, {"1MiB", 1ul << 20, 1.1}})
        Bench::Register(std::string("Blob/Serialize/") + label,
            [size = size](benchmark::State& state) { Serialize(state, size); }, {{"x memcpy", limit}});
    Bench::Register("Blob/Serialize/64KiB/offsets", SerializeAtOffsets, {{"flat", 1.5}});
    // A read of a few bytes is all call; from 4 KiB on it is the copy.
    const std::vector<Bench::Target> copyTarget{{"x memcpy", 1.1}};
    for (const auto& [label, size] : {std::pair{"4B", 4ul}, {"4KiB", 4096ul}, {"1MiB", 1ul << 20}})
        Bench::Register(
            std::string("Blob/Read/") + label, [size = size](benchmark::State& state) { Read(state, size); },
            size >= 4096 ? copyTarget : std::vector<Bench::Target>{});
    Bench::Register("Sweep/Blob/Window", WindowSweep, {{"flat", 1.2}});
    return true;
}();

} // namespace
