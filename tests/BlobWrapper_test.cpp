/*
 * Checks windows: blobs that show a range of another blob's bytes without copying them. Creation
 * is tried over a table of ranges and with inner blobs that can't be used, then the tests read,
 * nest and serialize windows that were made. Reference counts are watched throughout the creation
 * tests, since a window must hold its inner blob for as long as it lives and a refused one must
 * let go of it. Read access goes through const pointers, because the writable form of GetData
 * throws on a window.
 */
#include "Proc/MediaTypes/BlobFF.h"
#include "Proc/MediaTypes/BlobWrapper.h"
#include "support/Raised.h"
#include "support/RecordingOutput.h"
#include "support/StubBlob.h"

#include <boost/exception/get_error_info.hpp>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Tolvek;
using Tolvek::Proc::BlobFF;
using Tolvek::Proc::BlobWrapper;
using Tolvek::Testing::StubBlob;

namespace {

constexpr unsigned long long kMax = ULLONG_MAX;

boost::intrusive_ptr<IBlob const> Bytes(std::vector<unsigned char> bytes)
{
    // An empty vector may have a null data pointer, so the size form is used for it. The blob of
    // size 0 must still have an address: the table expects a window over it to be accepted, while
    // an inner blob without one is refused.
    return bytes.empty() ? BlobFF::Create(0) : BlobFF::Create(bytes.data(), bytes.size());
}

std::vector<unsigned char> Content(const IBlob& blob)
{
    return std::vector<unsigned char>(blob.GetData(), blob.GetData() + blob.GetSize());
}

// Checks the standard form of a window's failure: the message, a line feed and the call stack,
// and the throw site in the window's source.
template <class E> void ExpectRaisedByWindow(const E& caught, const std::string& message, const char* function)
{
    const std::string what = caught.what();
    // The line feed is part of the comparison, so a longer message with the same beginning fails.
    EXPECT_EQ(what.substr(0, message.size() + 1), message + '\n') << what;
    EXPECT_GT(what.size(), message.size() + 1);
    Testing::ExpectThrowSite(caught, "Proc/MediaTypes/BlobWrapper.cpp", function);
}

// A row of the table: a range is accepted when offset is at most innerSize and size is at most
// innerSize - offset.
struct Bounds {
    unsigned long long offset;
    unsigned long long size;
    unsigned long long innerSize;
    bool accepted;
};

// gtest finds this by the argument's type and uses it to print a failing row, so it has to stay in
// the namespace of Bounds.
void PrintTo(const Bounds& bounds, std::ostream* out)
{
    *out << "offset " << bounds.offset << " size " << bounds.size << " inner " << bounds.innerSize;
}

} // namespace

class BlobWrapperBounds : public ::testing::TestWithParam<Bounds> {};

TEST_P(BlobWrapperBounds, AcceptsExactlyTheRangesInsideTheInnerBlob)
{
    const Bounds bounds = GetParam();
    const boost::intrusive_ptr<IBlob const> inner = Bytes(std::vector<unsigned char>(bounds.innerSize, 9));
    if (bounds.accepted) {
        const boost::intrusive_ptr<IBlob const> window = BlobWrapper::Create(inner, bounds.offset, bounds.size);
        EXPECT_EQ(window->GetData(), inner->GetData() + bounds.offset);
        EXPECT_EQ(window->GetSize(), bounds.size);
        EXPECT_EQ(window->GetAllocatedSize(), bounds.size);
        EXPECT_EQ(window->GetRefCount(), 1u);
        // One reference is the test's own, the other the window's.
        EXPECT_EQ(inner->GetRefCount(), 2u);
        return;
    }
    try {
        BlobWrapper::Create(inner, bounds.offset, bounds.size);
        FAIL() << "accepted";
    } catch (const std::out_of_range& caught) {
        // The range is checked in the constructor, not in Create, and the recorded throw site must
        // say so.
        ExpectRaisedByWindow(caught, "Inner blob doesn't have so much data", "BlobWrapper::BlobWrapper");
    }
    // The constructor threw after it was handed the blob, and no reference may stay behind.
    EXPECT_EQ(inner->GetRefCount(), 1u);
}

// {2, 4, 6} ends exactly at the inner blob's end and {6, 0, 6} is an empty window there, while {7,
// 0, 6} starts past it and is refused though empty. The kMax rows catch a check that adds offset
// and size: kMax + 1, (kMax - 1) + 2 and 1 + kMax all wrap round to 0, which would pass as inside
// 6 bytes.
INSTANTIATE_TEST_SUITE_P(Table, BlobWrapperBounds,
    ::testing::Values(Bounds{0, 6, 6, true}, Bounds{2, 3, 6, true}, Bounds{2, 4, 6, true}, Bounds{6, 0, 6, true},
        Bounds{0, 0, 0, true}, Bounds{0, 0, 6, true}, Bounds{1, 6, 6, false}, Bounds{0, 7, 6, false},
        Bounds{2, 5, 6, false}, Bounds{7, 0, 6, false}, Bounds{0, 1, 0, false}, Bounds{kMax, 1, 6, false},
        Bounds{kMax - 1, 2, 6, false}, Bounds{1, kMax, 6, false}, Bounds{kMax, kMax, 6, false},
        Bounds{kMax, 0, 6, false}));

TEST(BlobWrapper, EmptyInnerPointerIsRefused)
{
    try {
        BlobWrapper::Create(nullptr, 0, 0);
        FAIL() << "accepted";
    } catch (const std::invalid_argument& caught) {
        ExpectRaisedByWindow(caught, "Inner blob doesn't have data", "BlobWrapper::BlobWrapper");
    }
}

TEST(BlobWrapper, InnerBlobWithoutAddressIsRefused)
{
    // Claims 4 bytes but has no address. The empty range asked for lies within them, so only the
    // missing address can be the ground for refusal.
    const boost::intrusive_ptr<IBlob const> inner = StubBlob::Create(nullptr, 4, 4);
    try {
        BlobWrapper::Create(inner, 0, 0);
        FAIL() << "accepted";
    } catch (const std::invalid_argument& caught) {
        ExpectRaisedByWindow(caught, "Inner blob doesn't have data", "BlobWrapper::BlobWrapper");
    }
    EXPECT_EQ(inner->GetRefCount(), 1u);
}

TEST(BlobWrapper, AllocatedSizeIsTheWindowsSizeWhateverTheInnerBlock)
{
    const unsigned char bytes[10] = {};
    // Three different figures, 10 bytes of content in a block of 100 and a window of 4, show which
    // one is reported.
    const boost::intrusive_ptr<IBlob const> window = BlobWrapper::Create(StubBlob::Create(bytes, 10, 100), 3, 4);
    EXPECT_EQ(window->GetAllocatedSize(), 4u);
}

TEST(BlobWrapper, WritableAccessIsRefusedEveryTime)
{
    const boost::intrusive_ptr<IBlob const> window = BlobWrapper::Create(Bytes({1, 2, 3}), 1, 2);
    // The cast selects the non-const GetData; through the const pointer the call would take the
    // readable one and succeed.
    auto& writable = const_cast<IBlob&>(*window);
    // The second attempt shows that the first refusal didn't change the window's state.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            writable.GetData();
            FAIL() << "writable access given";
        } catch (const std::logic_error& caught) {
            ExpectRaisedByWindow(caught, "This is const object", "GetData");
        }
    }
    EXPECT_EQ(Content(*window), (std::vector<unsigned char>{2, 3}));
}

TEST(BlobWrapper, ShowsTheInnerBytesInPlace)
{
    const boost::intrusive_ptr<IBlob> inner = BlobFF::Create(4);
    std::memset(inner->GetData(), 0, 4);
    const boost::intrusive_ptr<IBlob const> window = BlobWrapper::Create(inner, 1, 2);
    // Written after the window was made, so a copy would miss it. Byte 2 of the inner blob is byte
    // 1 of a window that starts at 1.
    inner->GetData()[2] = 0x77;
    EXPECT_EQ(Content(*window), (std::vector<unsigned char>{0, 0x77}));
}

// Offsets add up: 2 + 1 puts the nested window at byte 3 of the inner blob. The last range asked
// for would end at 2 + 1 + 5 = 8, just inside the inner blob, but it needs 6 bytes of an outer
// window that has 5.
TEST(BlobWrapper, NestsInsideAnotherWindow)
{
    const boost::intrusive_ptr<IBlob const> inner = Bytes({0, 1, 2, 3, 4, 5, 6, 7});
    const boost::intrusive_ptr<IBlob const> outer = BlobWrapper::Create(inner, 2, 5);
    const boost::intrusive_ptr<IBlob const> nested = BlobWrapper::Create(outer, 1, 3);
    EXPECT_EQ(nested->GetData(), inner->GetData() + 3);
    EXPECT_EQ(Content(*nested), (std::vector<unsigned char>{3, 4, 5}));
    // The nested window is bounded by the outer window, not by the inner blob.
    EXPECT_THROW(BlobWrapper::Create(outer, 1, 5), std::out_of_range);
}

TEST(BlobWrapper, KeepsTheInnerBlobAlive)
{
    boost::intrusive_ptr<IBlob const> inner = Bytes({0, 1, 2, 3, 4, 5});
    // The window in the middle has no other owner than the outer one, and after the reset below
    // the same holds for the inner blob. Starting at 1 and then 1 again leaves bytes 2 to 4.
    const boost::intrusive_ptr<IBlob const> window = BlobWrapper::Create(BlobWrapper::Create(inner, 1, 5), 1, 3);
    inner.reset();
    EXPECT_EQ(Content(*window), (std::vector<unsigned char>{2, 3, 4}));
}

TEST(BlobWrapper, SerializesTheWindowsRecord)
{
    const boost::intrusive_ptr<IBlob const> window = BlobWrapper::Create(Bytes({0, 1, 2, 3, 4, 5}), 2, 3);
    auto output = Testing::RecordingOutput::Create();
    window->Serialize(output);
    ASSERT_EQ(output->writes.size(), 2u);
    // The window's size, not the inner blob's 6, as eight bytes with the lowest first; the bytes
    // follow in a write of their own.
    EXPECT_EQ(output->writes[0], (std::vector<std::uint8_t>{3, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(output->writes[1], (std::vector<std::uint8_t>{2, 3, 4}));
    // One lock and one unlock serve the whole record, not one pair for each write.
    EXPECT_EQ(output->locks, 1);
    EXPECT_EQ(output->unlocks, 1);
}

TEST(BlobWrapper, EmptyWindowSerializesAsEightZeroBytesInTwoWrites)
{
    const boost::intrusive_ptr<IBlob const> window = BlobWrapper::Create(Bytes({1, 2}), 2, 0);
    auto output = Testing::RecordingOutput::Create();
    window->Serialize(output);
    // The write of the content is made even with no bytes to write, so a record has two writes
    // whatever its size.
    ASSERT_EQ(output->writes.size(), 2u);
    EXPECT_EQ(output->Bytes(), std::vector<std::uint8_t>(8, 0));
}
