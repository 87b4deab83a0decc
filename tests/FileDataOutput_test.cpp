/*
 * Checks the file output: bytes written are buffered, reach the file on a flush or when the last
 * reference goes, and replace what the file held before. Paths that cannot be opened are refused
 * on creation, and failed writes are raised by whichever call passes the bytes on to the system.
 * The fixture gives each test its own file, read back through a separate stream so that only what
 * has really left the buffer is seen.
 */
#include "Core/FileDataOutput.h"
#include "Proc/MediaTypes/BlobFF.h"
#include "support/Raised.h"

#include <boost/exception/get_error_info.hpp>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

using namespace Tolvek;
using Tolvek::Core::FileDataOutput;

namespace {

class FileDataOutputTest : public ::testing::Test {
protected:
    // The result of the removal is ignored, since some tests here create no file at this path.
    void TearDown() override { std::remove(path_.c_str()); }

    const std::string& Path() const { return path_; }

    std::vector<unsigned char> FileBytes() const
    {
        std::ifstream file(path_, std::ios::binary);
        // Stream buffer iterators keep whitespace bytes that formatted reading would skip. A file
        // that cannot be opened reads as empty.
        return std::vector<unsigned char>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

private:
    // The running test's name is part of the path, so tests of this fixture do not meet in one
    // file.
    std::string path_
        = ::testing::TempDir() + "FileDataOutput_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
};

// Runs the operation and expects an IOException whose description names the path and which carries
// a call stack and the place of the throw. Another type of exception passes through and fails the
// test.
void ExpectIOExceptionNaming(const std::function<void()>& operation, const std::string& path)
{
    try {
        operation();
        FAIL() << "nothing raised";
    } catch (const Core::IOException& caught) {
        const std::string* description = boost::get_error_info<TagDescription>(caught);
        // This must stop the helper, as the next line reads through the pointer.
        ASSERT_NE(description, nullptr);
        EXPECT_NE(description->find(path), std::string::npos) << *description;
        EXPECT_NE(boost::get_error_info<TagCallStack>(caught), nullptr);
        EXPECT_FALSE(Testing::ThrowFile(Testing::AsBoostException(caught)).empty());
    }
}

} // namespace

TEST_F(FileDataOutputTest, WritesReachTheFileOnFlushAndOnRelease)
{
    boost::intrusive_ptr<FileDataOutput> output = FileDataOutput::Create(Path());
    EXPECT_EQ(output->GetPath().GetString(), Path());
    EXPECT_EQ(output->GetRefCount(), 1u);
    const unsigned char bytes[] = {1, 2, 3};
    Proc::BlobFF::Create(bytes, 3)->Serialize(output);
    output->Flush();
    // The record is the size as eight bytes, lowest first, then the data: 3 and seven zeros, then
    // 1, 2, 3, which makes 11 bytes.
    const std::vector<unsigned char> record{3, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3};
    EXPECT_EQ(FileBytes(), record);
    // These two bytes are not flushed, so only the release below can bring them to the file.
    output->Write(bytes, 2);
    output.reset();
    std::vector<unsigned char> both = record;
    both.insert(both.end(), {1, 2});
    EXPECT_EQ(FileBytes(), both);
}

TEST_F(FileDataOutputTest, EmptiesAnExistingFile)
{
    std::ofstream(Path()) << "old contents";
    const unsigned char byte = 9;
    // The temporary output is released at the end of this statement, so the file is complete
    // before it is read.
    FileDataOutput::Create(Path())->Write(&byte, 1);
    EXPECT_EQ(FileBytes(), std::vector<unsigned char>{9});
}

TEST_F(FileDataOutputTest, PathThatCannotBeOpenedIsRefused)
{
    const std::string path = ::testing::TempDir() + "no-such-directory/file";
    ExpectIOExceptionNaming([&] { FileDataOutput::Create(path); }, path);
}

TEST_F(FileDataOutputTest, PathHoldingANulByteIsRefusedAndOpensNothing)
{
    // A C function given this path would stop at the NUL and open Path() itself, which the last
    // check of this test rules out.
    const std::string path = Path() + std::string(1, '\0') + ".tail";
    try {
        FileDataOutput::Create(path);
        FAIL() << "accepted";
    } catch (const std::invalid_argument& caught) {
        const std::string what = caught.what();
        // Only the first line of the message is compared. The offset counts from zero, so it
        // equals the length of the part before the NUL: 6 for a path of 6 characters.
        EXPECT_EQ(what.substr(0, what.find('\n')),
            "Unable to open for writing '" + Path() + "': the path holds a NUL byte at offset "
                + std::to_string(Path().size()));
        EXPECT_FALSE(Testing::ThrowFile(Testing::AsBoostException(caught)).empty());
    }
    EXPECT_FALSE(std::ifstream(Path()).is_open()) << "the part before the NUL byte was opened";
}

TEST_F(FileDataOutputTest, FailedWritesAreRaisedByWriteOrByFlush)
{
    // On Linux a write to /dev/full fails as if the disk were full, although opening it succeeds.
    const boost::intrusive_ptr<FileDataOutput> output = FileDataOutput::Create("/dev/full");
    // One mebibyte is meant to exceed the output's buffer, so Write itself meets the error; the
    // single byte further down stays buffered until Flush.
    const std::vector<unsigned char> large(1 << 20, 1);
    ExpectIOExceptionNaming([&] { output->Write(large.data(), large.size()); }, "/dev/full");
    const boost::intrusive_ptr<FileDataOutput> buffered = FileDataOutput::Create("/dev/full");
    const unsigned char byte = 1;
    buffered->Write(&byte, 1);
    ExpectIOExceptionNaming([&] { buffered->Flush(); }, "/dev/full");
}
