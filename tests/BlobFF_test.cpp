#include "Proc/MediaTypes/BlobFF.h"
#include "support/RecordingOutput.h"

#include <gtest/gtest.h>

using namespace Tolvek;
using Tolvek::Proc::BlobFF;

TEST(BlobFF, RecordIsSizeThenBytesInTwoWritesUnderTheLock)
{
    const unsigned char bytes[] = {1, 2, 3};
    const boost::intrusive_ptr<const IBlob> blob = BlobFF::Create(bytes, 3);
    auto output = Testing::RecordingOutput::Create();
    blob->Serialize(output);
    ASSERT_EQ(output->writes.size(), 2u);
    EXPECT_EQ(output->writes[0], (std::vector<std::uint8_t>{3, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(output->writes[1], (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(output->locks, 1);
    EXPECT_EQ(output->unlocks, 1);
}
