/*
 * Checks the blob factory through its interface: each creation gives a separate object, and its
 * two CreateDataBlob overloads either copy given bytes or reserve a size. The results must match
 * what the blob class does by itself, including its null results and its exception for a size too
 * large. Blobs hold no tie to the factory, so they stay usable after it is released.
 */
#include "Proc/MediaTypes/FactoryDataBlobFF.h"

#include "Core/Exceptions.h"

#include <boost/exception/get_error_info.hpp>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

using namespace Tolvek;
using Tolvek::Proc::CreateFactoryDataBlobFF;
using Tolvek::Proc::IFactoryDataBlob;

TEST(FactoryDataBlobFF, EachCallMakesADistinctFactory)
{
    const boost::intrusive_ptr<IFactoryDataBlob> first = CreateFactoryDataBlobFF();
    const boost::intrusive_ptr<IFactoryDataBlob> second = CreateFactoryDataBlobFF();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(first->GetRefCount(), 1u);
    EXPECT_EQ(second->GetRefCount(), 1u);
}

TEST(FactoryDataBlobFF, MakesBlobsAsBlobFFDoes)
{
    const boost::intrusive_ptr<IFactoryDataBlob> factory = CreateFactoryDataBlobFF();
    const unsigned char bytes[] = {4, 5, 6};
    // The copying overload answers a null source or a zero size with a null pointer, while the
    // sized overload below answers zero with an empty blob.
    EXPECT_FALSE(factory->CreateDataBlob(nullptr, 8));
    EXPECT_FALSE(factory->CreateDataBlob(bytes, 0));

    const boost::intrusive_ptr<IBlob> copy = factory->CreateDataBlob(bytes, 3);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->GetData(), bytes);
    EXPECT_EQ(copy->GetSize(), 3u);
    EXPECT_EQ(std::memcmp(copy->GetData(), bytes, 3), 0);

    const boost::intrusive_ptr<IBlob> empty = factory->CreateDataBlob(0);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->GetSize(), 0u);
    EXPECT_EQ(factory->CreateDataBlob(100)->GetAllocatedSize(), 100u);
}

TEST(FactoryDataBlobFF, PassesOnTheBlobsAllocationFailure)
{
    // The cast comes before the addition, so 2147483647 + 1 gives 2147483648 in 64 bits instead of
    // overflowing int.
    const unsigned long long size = static_cast<unsigned long long>(INT_MAX) + 1;
    try {
        CreateFactoryDataBlobFF()->CreateDataBlob(size);
        FAIL() << "nothing raised";
    } catch (const Core::MemoryException& caught) {
        // The exception must carry the full size: a value narrowed to int on the way would not
        // compare equal.
        EXPECT_EQ(caught.GetRequestedSize(), size);
    }
}

TEST(FactoryDataBlobFF, BlobsOutliveTheFactory)
{
    boost::intrusive_ptr<IFactoryDataBlob> factory = CreateFactoryDataBlobFF();
    const unsigned char bytes[] = {9, 8};
    const boost::intrusive_ptr<IBlob> blob = factory->CreateDataBlob(bytes, 2);
    // This drops the last reference to the factory while the blob is still held.
    factory.reset();
    EXPECT_EQ(blob->GetRefCount(), 1u);
    EXPECT_EQ(blob->GetData()[1], 8);
}
