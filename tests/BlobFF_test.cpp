/*
 * Checks the blobs that both forms of BlobFF::Create make, one from a size alone and one from a
 * copy of the caller's bytes. The serialization tests send a blob into an output, in most cases a
 * recording one that keeps the writes apart and counts locks, so that the record can be pinned as
 * a size field followed by the bytes. The other tests cover edge sizes, ownership of the bytes,
 * reference counts and the exceptions raised on refusal. Each test builds its own blobs and
 * outputs, so their order doesn't matter.
 */
#include "Core/MemoryDataOutput.h"
#include "Proc/MediaTypes/BlobFF.h"
#include "support/Raised.h"
#include "support/RecordingOutput.h"

#include <boost/exception/get_error_info.hpp>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Tolvek;
using Tolvek::Proc::BlobFF;

namespace {

// Copies the integer's memory instead of shifting bytes out, so the expected field follows the
// byte order of the machine running the test.
std::vector<std::uint8_t> SizeBytes(std::uint64_t size)
{
    std::vector<std::uint8_t> bytes(sizeof size);
    std::memcpy(bytes.data(), &size, sizeof size);
    return bytes;
}

// Values start at 1 and wrap after 255, so index 255 holds 0 and index 256 holds 1. Neighbouring
// bytes always differ, which exposes a copy that is off by one.
std::vector<std::uint8_t> Counting(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t(1));
    return bytes;
}

} // namespace

TEST(BlobFF, RecordIsSizeThenBytesInTwoWritesUnderTheLock)
{
    const unsigned char bytes[] = {1, 2, 3};
    const boost::intrusive_ptr<const IBlob> blob = BlobFF::Create(bytes, 3);
    auto output = Testing::RecordingOutput::Create();
    blob->Serialize(output);
    ASSERT_EQ(output->writes.size(), 2u);
    // The literal puts the low byte first, so this expectation holds on little-endian machines
    // only; the parameterized test below compares in host order.
    EXPECT_EQ(output->writes[0], (std::vector<std::uint8_t>{3, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(output->writes[1], (std::vector<std::uint8_t>{1, 2, 3}));
    // A single lock for two writes means the size and its bytes belong to one locked stretch,
    // which other users of the lock cannot split.
    EXPECT_EQ(output->locks, 1);
    EXPECT_EQ(output->unlocks, 1);
}

class BlobFFRecord : public ::testing::TestWithParam<std::size_t> {};

TEST_P(BlobFFRecord, SizeInHostOrderThenTheBytes)
{
    const std::size_t size = GetParam();
    const std::vector<std::uint8_t> bytes = Counting(size);
    // Size 0 must use the size-only form: the copying form returns an empty pointer for it, and
    // Serialize would then be called through null.
    const boost::intrusive_ptr<const IBlob> blob = size ? BlobFF::Create(bytes.data(), size) : BlobFF::Create(0);
    auto output = Testing::RecordingOutput::Create();
    blob->Serialize(output);
    ASSERT_EQ(output->writes.size(), 2u); // the second write also for size 0
    EXPECT_EQ(output->writes[0], SizeBytes(size));
    EXPECT_EQ(output->writes[1], bytes);
    EXPECT_EQ(output->locks, 1);
    EXPECT_EQ(output->unlocks, 1);
}

// 255 is the last size that fits one byte of the size field, 256 needs a second byte and 70000 a
// third.
INSTANTIATE_TEST_SUITE_P(Sizes, BlobFFRecord, ::testing::Values(0, 1, 3, 255, 256, 70000));

TEST(BlobFF, RecordOfSizeZeroIsEightZeroBytes)
{
    auto output = Testing::RecordingOutput::Create();
    BlobFF::Create(0)->Serialize(output);
    EXPECT_EQ(output->Bytes(), std::vector<std::uint8_t>(8, 0));
}

TEST(BlobFF, SerializesIntoTheCoreMemoryOutput)
{
    const unsigned char bytes[] = {1, 2, 3};
    auto output = Core::MemoryDataOutput::Create();
    BlobFF::Create(bytes, 3)->Serialize(output);
    // Eight bytes of size and three of data, 11 in all, with no padding or marker between them.
    const std::vector<std::uint8_t> expected{3, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3};
    ASSERT_EQ(output->GetSize(), expected.size());
    EXPECT_EQ(std::vector<std::uint8_t>(output->GetData(), output->GetData() + output->GetSize()), expected);
}

TEST(BlobFF, FailedWriteUnlocksAndLeavesTheBlob)
{
    const unsigned char bytes[] = {7, 8};
    const boost::intrusive_ptr<const IBlob> blob = BlobFF::Create(bytes, 2);
    for (int failing : {0, 1}) {
        auto output = Testing::RecordingOutput::Create();
        // The index counts writes from 0: failing write 0 leaves nothing recorded, failing write 1
        // leaves the size field alone.
        output->FailWrite(failing);
        EXPECT_THROW(blob->Serialize(output), std::runtime_error);
        EXPECT_EQ(output->writes.size(), static_cast<std::size_t>(failing)); // the size bytes may be out already
        EXPECT_EQ(output->locks, 1);
        // The unlock has to happen while the exception travels out, or the output would stay
        // locked for its next user.
        EXPECT_EQ(output->unlocks, 1);
    }
    EXPECT_EQ(blob->GetSize(), 2u);
    EXPECT_EQ(std::memcmp(blob->GetData(), bytes, 2), 0);
}

TEST(BlobFF, EmptyOutputIsRefusedBeforeAnything)
{
    const boost::intrusive_ptr<const IBlob> blob = BlobFF::Create(4);
    try {
        blob->Serialize(nullptr);
        FAIL() << "nothing raised";
    } catch (const std::invalid_argument& caught) {
        EXPECT_FALSE(Testing::ThrowFunction(Testing::AsBoostException(caught)).empty());
        EXPECT_NE(std::string(caught.what()).find('\n'), std::string::npos); // message, then the call stack
    }
    // Still only the test's own reference, so the refused call kept none.
    EXPECT_EQ(blob->GetRefCount(), 1u);
}

TEST(BlobFF, SizeZeroStillHasAnAddress)
{
    const boost::intrusive_ptr<IBlob> blob = BlobFF::Create(0);
    ASSERT_TRUE(blob);
    EXPECT_EQ(blob->GetSize(), 0u);
    EXPECT_EQ(blob->GetAllocatedSize(), 0u);
    // The cast selects the const overload. The address matters because BlobWrapper refuses an
    // inner blob whose address is null, yet a window of size 0 over an empty blob must work.
    EXPECT_NE(static_cast<const IBlob&>(*blob).GetData(), nullptr);
}

// Unlike Create(0), which gives a real blob of size 0, the copying form answers these inputs with
// an empty pointer and raises nothing, so its callers have to test the result.
TEST(BlobFF, NullBytesOrSizeZeroGiveAnEmptyPointer)
{
    const unsigned char bytes[] = {1};
    EXPECT_FALSE(BlobFF::Create(nullptr, 16));
    EXPECT_FALSE(BlobFF::Create(bytes, 0));
    EXPECT_FALSE(BlobFF::Create(nullptr, 0));
}

TEST(BlobFF, AllocatedSizeEqualsSizeAndBothFormsShareTheAddress)
{
    for (unsigned long long size : {0ull, 1ull, 100ull, 4097ull}) {
        const boost::intrusive_ptr<IBlob> blob = BlobFF::Create(size);
        EXPECT_EQ(blob->GetSize(), size);
        EXPECT_EQ(blob->GetAllocatedSize(), size);
        EXPECT_EQ(blob->GetData(), static_cast<const IBlob&>(*blob).GetData());
    }
}

TEST(BlobFF, CopiesTheCallersBytes)
{
    std::vector<std::uint8_t> bytes = Counting(32);
    const boost::intrusive_ptr<IBlob> blob = BlobFF::Create(bytes.data(), bytes.size());
    // Must be taken before the overwrite below, which destroys the only other record of what was
    // copied.
    const std::vector<std::uint8_t> original = bytes;
    EXPECT_NE(blob->GetData(), bytes.data());
    bytes.assign(bytes.size(), 0xEE);
    EXPECT_EQ(std::vector<std::uint8_t>(blob->GetData(), blob->GetData() + blob->GetSize()), original);
}

TEST(BlobFF, BytesCanBeChangedThroughTheWritableForm)
{
    const boost::intrusive_ptr<IBlob> blob = BlobFF::Create(3);
    // Fills all three bytes before they are read, so the test doesn't rely on what Create(size)
    // leaves in them.
    std::memset(blob->GetData(), 0x5A, 3);
    auto output = Testing::RecordingOutput::Create();
    blob->Serialize(output);
    EXPECT_EQ(output->writes[1], (std::vector<std::uint8_t>{0x5A, 0x5A, 0x5A}));
}

// The count lives in the object, so a pointer to const raises the same count, from 1 to 2, and
// gives it back when the inner scope ends.
TEST(BlobFF, ConstPointerCountsAsTheWritableOne)
{
    const boost::intrusive_ptr<IBlob> blob = BlobFF::Create(1);
    EXPECT_EQ(blob->GetRefCount(), 1u);
    {
        const boost::intrusive_ptr<const IBlob> reader = blob;
        EXPECT_EQ(blob->GetRefCount(), 2u);
    }
    EXPECT_EQ(blob->GetRefCount(), 1u);
}

TEST(BlobFF, RefusedAllocationRaisesMemoryExceptionWithTheSize)
{
    const unsigned long long size = static_cast<unsigned long long>(INT_MAX) + 1; // above av_malloc's maximum
    try {
        BlobFF::Create(size);
        FAIL() << "nothing raised";
    } catch (const Core::MemoryException& caught) {
        EXPECT_EQ(caught.GetRequestedSize(), size);
        EXPECT_EQ(caught.GetDescription(), "Unable to allocate memory");
        // The throw site is the wrapper around the allocation, not the blob's own source.
        EXPECT_EQ(Testing::ThrowFile(caught), "Proc/Wrappers/SafeTypes.h");
        EXPECT_NE(boost::get_error_info<TagCallStack>(caught), nullptr);
    }
}
