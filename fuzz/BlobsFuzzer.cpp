// Fuzz target over byte containers: blobs (made by size, from bytes and by the factory), windows
// into them, readers over them, and the outputs they serialize to (memory and a file). A model
// next to each slot knows the bytes every object must show and which calls it must refuse.

#include "BlobModel.h"
#include "Core/FileDataOutput.h"
#include "Core/MemoryDataOutput.h"
#include "Proc/MediaTypes/BlobFF.h"
#include "Proc/MediaTypes/BlobWrapper.h"
#include "Proc/MediaTypes/DataInputBlob.h"
#include "Proc/MediaTypes/FactoryDataBlobFF.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

using namespace Tolvek;
using namespace Tolvek::Proc;
using namespace Fuzz;

namespace {

// Drives blobs and what is built on them through a fuzzer-chosen series of operations, which
// RunInput starts by handing BlobsSession::Apply to RunOperations. The blob slots feed the rest:
// windows, readers and serialized records are made from them. Adopt gives a new blob a Store of
// its own; a window or reader copies the View of its source and so shares that Store, and a later
// WriteBlob must show in all of them. Outputs keep the bytes expected in them, compared after each
// change in memory but only on a flush for the file.
struct BlobSlot {
    boost::intrusive_ptr<const IBlob> blob;
    // Not an owner: `blob` in the same slot keeps the object alive, so the two are replaced
    // together.
    IBlob* writable = nullptr; // set for the blobs that give write access
    View view;
    bool window = false;
};

// `position` never passes `view.size`: Seek refuses larger positions and Read stops at the end.
// The subtraction in Read depends on it.
struct ReaderSlot {
    boost::intrusive_ptr<Core::IDataInput> input;
    View view;
    unsigned long long position = 0;
};

// An output and the bytes written to it so far.
struct MemorySlot {
    boost::intrusive_ptr<Core::MemoryDataOutput> output;
    Bytes written;
};

struct FileSlot {
    boost::intrusive_ptr<Core::FileDataOutput> output;
    Bytes written;
};

// A file of this process's own for the file output, removed when the process ends.
const std::string& TemporaryFile()
{
    // Built at the first call and reused after, so every file output that opens successfully goes
    // to the same path.
    static const std::string path = [] {
        // A writable array, because mkstemp replaces the X characters in place.
        char name[] = "/tmp/tolvek-fuzz-output-XXXXXX";
        const int descriptor = mkstemp(name);
        Require(descriptor >= 0, "mkstemp");
        close(descriptor);
        std::atexit([] { std::remove(TemporaryFile().c_str()); });
        return std::string(name);
    }();
    return path;
}

Bytes FileBytes(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    Require(file, "the output file can be read");
    Bytes bytes;
    unsigned char chunk[4096];
    // fread returns less than a chunk at the end and then 0: a file of 5000 bytes is read as 4096,
    // 904 and 0.
    for (std::size_t count = 0; (count = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        bytes.insert(bytes.end(), chunk, chunk + count);
    std::fclose(file);
    return bytes;
}

class BlobsSession : public Session {
public:
    using Session::Session;

    // The nineteen cases and the default make up the 20 that RunInput passes; a new operation must
    // change both.
    void Apply(int operation)
    {
        switch (operation) {
        case 0:
            return BlobOfSize();
        case 1:
            return BlobOfBytes();
        case 2:
            return FactoryBlob();
        case 3:
            return WriteBlob();
        case 4:
            return Check(blobs_[Slot()]);
        case 5:
            return blobs_[Slot()] = {}, void();
        case 6:
            return MakeWindow();
        case 7:
            return WriteThroughWindow();
        case 8:
            return MakeReader();
        case 9:
            return Read();
        case 10:
            return Seek();
        case 11:
            return readers_[Slot()] = {}, void();
        case 12:
            return MakeMemoryOutput();
        case 13:
            return SerializeToMemory();
        case 14:
            return WriteToMemory();
        case 15:
            return ClearMemory();
        case 16:
            return MakeFileOutput();
        case 17:
            return SerializeToFile();
        case 18:
            return FlushFile();
        default:
            return SerializeToNothing();
        }
    }

private:
    // Blobs.

    void Adopt(BlobSlot& slot, const boost::intrusive_ptr<IBlob>& blob, Bytes bytes)
    {
        // Taken before the move: the initialisers below run in order, so bytes.size() in the last
        // place would see a vector already moved from.
        const std::size_t size = bytes.size();
        slot = {blob, blob.get(), {std::make_shared<Bytes>(std::move(bytes)), 0, size}};
    }

    // A refused size leaves the slot as it was. Zero is a valid size that gives an empty blob,
    // unlike in BlobOfBytes.
    void BlobOfSize()
    {
        BlobSlot& slot = blobs_[Slot()];
        const unsigned long long size = input_.EdgeSize(input_.ConsumeIntegralInRange(0, 300));
        if (size > INT_MAX) {
            // FFmpeg's allocator refuses every block above its limit (INT_MAX by default).
            ExpectRaise<Core::MemoryException>([&] { BlobFF::Create(size); }, nullptr, "BlobFF::Create(huge)");
            return;
        }
        if (size > (1u << 20))
            return; // accepted, but too large to fuzz quickly
        const boost::intrusive_ptr<IBlob> blob = BlobFF::Create(size);
        Require(blob && blob->GetSize() == size, "BlobFF::Create gave the wrong size");
        Bytes bytes = input_.Pattern(size);
        if (size)
            std::memcpy(blob->GetData(), bytes.data(), size);
        Adopt(slot, blob, std::move(bytes));
    }

    void BlobOfBytes()
    {
        BlobSlot& slot = blobs_[Slot()];
        const bool null = input_.ConsumeBool();
        Bytes bytes = input_.Pattern(input_.ConsumeIntegralInRange<std::size_t>(0, 300));
        // A null pointer is passed with the size still set. Either lack, of a pointer or of bytes,
        // must give a null result, not an exception.
        const boost::intrusive_ptr<IBlob> blob = BlobFF::Create(null ? nullptr : bytes.data(), bytes.size());
        if (null || bytes.empty()) {
            Require(!blob, "BlobFF::Create of no bytes gave a blob");
            return;
        }
        Require(blob && blob->GetData() != bytes.data(), "BlobFF::Create did not copy");
        Adopt(slot, blob, std::move(bytes));
    }

    // The factory's blobs are BlobFF's: copies of the caller's bytes, or uninitialised ones.
    void FactoryBlob()
    {
        BlobSlot& slot = blobs_[Slot()];
        const auto factory = CreateFactoryDataBlobFF();
        Bytes bytes = input_.Pattern(input_.ConsumeIntegralInRange<std::size_t>(0, 300));
        if (input_.ConsumeBool()) {
            const auto blob = factory->CreateDataBlob(bytes.empty() ? nullptr : bytes.data(), bytes.size());
            Require(!blob == bytes.empty(), "the factory's copy of no bytes");
            if (blob)
                Adopt(slot, blob, std::move(bytes));
            return;
        }
        // Asked by size alone, the factory must give a blob even for 0 bytes; known bytes are
        // copied in before the model adopts it.
        const auto blob = factory->CreateDataBlob(bytes.size());
        Require(blob && blob->GetSize() == bytes.size(), "the factory's blob size");
        if (!bytes.empty())
            std::memcpy(blob->GetData(), bytes.data(), bytes.size());
        Adopt(slot, blob, std::move(bytes));
    }

    void WriteBlob()
    {
        BlobSlot& slot = blobs_[Slot()];
        // Windows and empty slots have no `writable`. A size of 0 would wrap in the range below to
        // the largest std::size_t.
        if (!slot.writable || slot.view.size == 0)
            return;
        const std::size_t at = input_.ConsumeIntegralInRange<std::size_t>(0, slot.view.size - 1);
        const std::uint8_t value = input_.ConsumeIntegral<std::uint8_t>();
        slot.writable->GetData()[at] = value;
        (*slot.view.store)[slot.view.offset + at] = value;
    }

    // The `true` holds for windows as well: they must report their own size as allocated, not that
    // of the blob beneath.
    static void Check(const BlobSlot& slot)
    {
        if (slot.blob)
            CheckBlob(*slot.blob, slot.view.Expected(), true);
    }

    // The source may itself be a window, or the very slot that receives the result, so the view is
    // copied before the slot is replaced.
    void MakeWindow()
    {
        const BlobSlot& inner = blobs_[Slot()];
        BlobSlot& slot = blobs_[Slot()];
        const unsigned long long innerSize = inner.blob ? inner.blob->GetSize() : 0;
        const unsigned long long offset = input_.EdgeSize(innerSize);
        // An offset beyond the blob must not be subtracted, as the unsigned difference would wrap.
        const unsigned long long size = input_.EdgeSize(innerSize - (offset <= innerSize ? offset : 0));
        const auto make = [&] { return BlobWrapper::Create(inner.blob, offset, size); };
        if (!inner.blob) {
            ExpectRaise<std::invalid_argument>(make, "Inner blob doesn't have data", "window over nothing");
            return;
        }
        // Compared by subtraction because offset + size can wrap. In a blob of 100 bytes, offset
        // 90 allows size 10 and refuses 11; offset 100 with size 0 is accepted.
        if (offset > innerSize || size > innerSize - offset) {
            ExpectRaise<std::out_of_range>(make, "Inner blob doesn't have so much data", "window beyond its blob");
            return;
        }
        const auto window = make();
        Require(window->GetData() == inner.blob->GetData() + offset, "window address");
        View view = inner.view;
        // Offsets add up in the shared store: 10 into a window that starts at 20 is byte 30.
        view.offset += offset;
        view.size = size;
        slot = {window, nullptr, view, true};
        Check(slot);
    }

    // Only the const GetData works on a window. The slot holds a pointer to const, so the cast is
    // what selects the other overload, which must raise.
    void WriteThroughWindow()
    {
        const BlobSlot& slot = blobs_[Slot()];
        if (!slot.window)
            return;
        IBlob& window = const_cast<IBlob&>(*slot.blob); // the contract: writable access is refused
        ExpectRaise<std::logic_error>([&] { window.GetData(); }, "This is const object", "window GetData()");
    }

    // Readers.

    void MakeReader()
    {
        const BlobSlot& blob = blobs_[Slot()];
        ReaderSlot& slot = readers_[Slot()];
        if (!blob.blob) {
            ExpectRaise<std::invalid_argument>([&] { DataInputBlob::Create(blob.blob); }, nullptr, "reader of nothing");
            return;
        }
        // The view brings a window's offset along, so position 0 is the first byte the window
        // shows, not that of the store.
        slot = {DataInputBlob::Create(blob.blob), blob.view, 0};
        Require(slot.input->GetPosition() == 0 && slot.input->GetSize() == blob.view.size, "new reader");
        Require(slot.input->GetPath().IsEmpty(), "reader path");
    }

    void Read()
    {
        ReaderSlot& slot = readers_[Slot()];
        if (!slot.input)
            return;
        const unsigned long long remaining = slot.view.size - slot.position;
        const unsigned long long asked = input_.EdgeSize(remaining);
        // A read past the end is cut short, not refused: at position 90 of 100, asking for 25
        // gives 10, and at the end it gives 0.
        const unsigned long long expected = std::min(asked, remaining);
        // Exactly the bytes that may be written: a read that writes past them is caught by ASan.
        Bytes destination(expected);
        const unsigned long long count = slot.input->Read(destination.data(), asked);
        Require(count == expected, "read count");
        // Taken afresh from the store, so writes made through the blob since the reader was
        // created are expected here.
        const Bytes model = slot.view.Expected();
        Require(std::equal(destination.begin(), destination.end(), model.data() + slot.position), "read bytes");
        slot.position += count;
        Require(slot.input->GetPosition() == slot.position, "position after read");
    }

    void Seek()
    {
        ReaderSlot& slot = readers_[Slot()];
        if (!slot.input)
            return;
        const unsigned long long position = input_.EdgeSize(slot.view.size);
        // The end itself is a valid position; only what lies beyond is refused.
        if (position > slot.view.size) {
            // Caught by hand because the exception must also carry the rejected position;
            // get_error_info gives null when it has none.
            try {
                slot.input->SetPosition(position);
                Finding("seek beyond the end accepted");
            } catch (const Core::IOException& caught) {
                const unsigned long long* seek = boost::get_error_info<Core::IOException::TagSeek>(caught);
                Require(seek && *seek == position, "seek failure without the position");
            }
        } else {
            slot.input->SetPosition(position);
            slot.position = position;
        }
        // Checked on both paths: a refused seek must not move the reader.
        Require(slot.input->GetPosition() == slot.position, "position after seek");
    }

    // Outputs.

    // Serializes the blob of a slot the input picks, if any, and adds its record to `written`.
    void Serialize(Core::IDataOutput& output, Bytes& written)
    {
        const BlobSlot& slot = blobs_[Slot()];
        if (!slot.blob)
            return;
        // The lock is recursive: a writer holding it across its writes may serialize inside them.
        const bool locked = input_.ConsumeBool();
        if (locked)
            output.Lock();
        slot.blob->Serialize(&output);
        if (locked)
            output.Unlock();
        // A blob of 5 bytes adds 13: its size in 8, then the bytes.
        const Bytes record = Record(slot.view.Expected());
        written.insert(written.end(), record.begin(), record.end());
    }

    static void CheckMemory(const MemorySlot& slot)
    {
        Require(slot.output->GetSize() == slot.written.size(), "memory output size");
        Require(OutputBytes(*slot.output) == slot.written, "memory output bytes");
        Require(slot.output->GetPath().IsEmpty(), "memory output path");
    }

    void MakeMemoryOutput()
    {
        MemorySlot& slot = memory_[Slot()];
        // Capacities the output must refuse before it asks for memory, or small ones it grows from.
        static constexpr unsigned long long huge[] = {~0ull, ~0ull - 1, ~0ull - 55};
        if (input_.ConsumeIntegralInRange(0, 7) == 0) {
            const unsigned long long capacity = input_.PickValueInArray(huge);
            ExpectRaise<Core::MemoryException>(
                [&] { Core::MemoryDataOutput::Create(capacity); }, nullptr, "memory output of a huge capacity");
            return;
        }
        // The number is a capacity, not a size: the new output must still report no bytes.
        slot = {Core::MemoryDataOutput::Create(input_.ConsumeIntegralInRange(0, 600)), {}};
        CheckMemory(slot);
    }

    void SerializeToMemory()
    {
        MemorySlot& slot = memory_[Slot()];
        if (!slot.output)
            return;
        Serialize(*slot.output, slot.written);
        CheckMemory(slot);
    }

    // Plain writes between records, so that records land at every offset of the buffer.
    void WriteToMemory()
    {
        MemorySlot& slot = memory_[Slot()];
        if (!slot.output)
            return;
        const Bytes bytes = input_.Pattern(input_.ConsumeIntegralInRange<std::size_t>(0, 70));
        slot.output->Write(bytes.data(), bytes.size());
        slot.written.insert(slot.written.end(), bytes.begin(), bytes.end());
        CheckMemory(slot);
    }

    // The output stays in use, so later writes must start again at offset 0.
    void ClearMemory()
    {
        MemorySlot& slot = memory_[Slot()];
        if (!slot.output)
            return;
        slot.output->Clear();
        slot.written.clear();
        CheckMemory(slot);
    }

    // One file per process: a new file output empties it, so only one slot writes to it at a time.
    void MakeFileOutput()
    {
        switch (input_.ConsumeIntegralInRange(0, 3)) {
        case 0:
            return ExpectRaise<Core::IOException>(
                [] { Core::FileDataOutput::Create("/nonexistent-tolvek-folder/output"); }, nullptr,
                "file output in a missing folder");
        case 1:
            return ExpectRaise<Core::IOException>(
                [] { Core::FileDataOutput::Create("/tmp"); }, nullptr, "file output over a folder");
        default:
            // Releases the old output before the new one opens the same path. In a single
            // assignment the old one would still exist when the file is emptied and could write
            // into it afterwards.
            file_ = {};
            file_ = {Core::FileDataOutput::Create(TemporaryFile()), {}};
            Require(file_.output->GetPath().GetString() == TemporaryFile(), "file output path");
        }
    }

    // No comparison here: the file is read back only in FlushFile.
    void SerializeToFile()
    {
        if (file_.output)
            Serialize(*file_.output, file_.written);
    }

    void FlushFile()
    {
        if (!file_.output)
            return;
        // Flushed first, as the check reads the file through a handle of its own and sees only
        // what has left the output.
        file_.output->Flush();
        Require(FileBytes(TemporaryFile()) == file_.written, "file output bytes");
    }

    void SerializeToNothing()
    {
        const BlobSlot& slot = blobs_[Slot()];
        if (slot.blob)
            ExpectRaise<std::invalid_argument>(
                [&] { slot.blob->Serialize(nullptr); }, nullptr, "serialize to an empty output");
    }

    std::array<BlobSlot, slotCount> blobs_;
    std::array<ReaderSlot, slotCount> readers_;
    std::array<MemorySlot, slotCount> memory_;
    FileSlot file_;
};

} // namespace

// The temporary file's path outlives the session, but the slots do not: the next input starts with
// empty ones.
void Fuzz::RunInput(Input& input)
{
    BlobsSession session(input);
    RunOperations(input, 20, [&](int operation) { session.Apply(operation); });
}
