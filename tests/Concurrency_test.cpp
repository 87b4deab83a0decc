// Objects shared between threads: their reference counts taken and dropped from many threads at
// once, and the last release (which destroys the object) happening in whichever thread comes
// last, after the other holders wrote through the object. The ThreadSanitizer build runs these
// tests and reports any access that the counts do not order.

#include "Proc/MediaTypes/AudioReblockerFF.h"
#include "Proc/MediaTypes/BlobFF.h"
#include "Proc/MediaTypes/BlobWrapper.h"
#include "Proc/MediaTypes/DataAudioFF.h"
#include "Proc/MediaTypes/DataInputBlob.h"
#include "Proc/MediaTypes/DataPacketFF.h"
#include "Proc/MediaTypes/DataVideoFF.h"
#include "Proc/MediaTypes/FactoryDataVideoPoolFF.h"
#include "support/Packets.h"
#include "support/VideoFrames.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/packet.h>
}

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

using namespace Tolvek;
using Proc::AudioReblockerFF;
using Proc::BlobFF;
using Proc::BlobWrapper;
using Proc::DataAudioFF;
using Proc::DataInputBlob;
using Proc::DataPacketFF;
using Proc::IDataAudio;
using Proc::IDataPacket;
using Proc::IDataVideo;
using Proc::IFactoryDataVideo;

namespace {

constexpr int threadCount = 8;
constexpr int roundsPerThread = 2000;

// Starts `threadCount` threads at once, each running `work(index)`, and waits for them.
void RunTogether(const std::function<void(int)>& work)
{
    std::atomic<int> waiting{threadCount};
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i)
        threads.emplace_back([&, i] {
            waiting.fetch_sub(1);
            while (waiting.load() > 0)
                std::this_thread::yield();
            work(i);
        });
    for (auto& thread : threads)
        thread.join();
}

boost::intrusive_ptr<IDataVideo> Frame() { return Testing::SystemMemoryFrame(AV_PIX_FMT_YUV420P, 64, 64); }

// A packet of `size` bytes counting up from 0.
AVPacket* RampPacket(int size)
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    for (int i = 0; i < size; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    return Testing::CountedPacket(bytes);
}

} // namespace

TEST(Concurrency, BlobCountFromManyThreadsComesBackToOne)
{
    const boost::intrusive_ptr<IBlob> blob = BlobFF::Create(64);
    RunTogether([&](int) {
        for (int round = 0; round < roundsPerThread; ++round) {
            boost::intrusive_ptr<const IBlob> copy = blob;
            boost::intrusive_ptr<const IBlob> second = copy;
            EXPECT_GE(second->GetRefCount(), 3u);
        }
    });
    EXPECT_EQ(blob->GetRefCount(), 1u);
}

TEST(Concurrency, LastBlobHolderDestroysAfterEveryOthersWrites)
{
    // Each thread writes its own bytes, then drops its reference; whichever drops last frees the
    // bytes, which must be ordered after every other thread's writes (ThreadSanitizer sees that
    // order). Exactly one release brings the count to 0.
    for (int round = 0; round < 50; ++round) {
        std::vector<boost::intrusive_ptr<IBlob>> holders(threadCount, BlobFF::Create(threadCount * 16));
        std::atomic<int> lastReleases{0};
        RunTogether([&](int index) {
            std::uint8_t* bytes = holders[index]->GetData() + index * 16;
            for (int i = 0; i < 16; ++i)
                bytes[i] = static_cast<std::uint8_t>(index);
            if (holders[index].detach()->Release() == 0)
                ++lastReleases;
        });
        EXPECT_EQ(lastReleases.load(), 1);
    }
}

TEST(Concurrency, PacketClonesReleasedInParallel)
{
    // The clones share the payload's FFmpeg buffer and the blob object; each thread makes its
    // own clones, reads the payload through them and drops them in any order.
    boost::intrusive_ptr<IDataPacket> source = DataPacketFF::Create(RampPacket(256), MediaType::Video, 1, 1, 1);
    std::vector<boost::intrusive_ptr<IDataPacket>> clones;
    for (int i = 0; i < threadCount; ++i)
        clones.push_back(source->Clone());
    source.reset();
    RunTogether([&](int index) {
        for (int round = 0; round < 200; ++round) {
            const auto clone = clones[index]->Clone();
            const auto blob = clone->GetBlob();
            EXPECT_EQ(blob->GetData()[255], 255);
        }
        clones[index].reset();
    });
}

TEST(Concurrency, WindowsOverOneBlobMadeAndDroppedInParallel)
{
    // Each window holds the inner blob; the last window standing releases it.
    boost::intrusive_ptr<IBlob> inner = BlobFF::Create(1024);
    for (int i = 0; i < 1024; ++i)
        inner->GetData()[i] = static_cast<std::uint8_t>(i / 4);
    std::vector<boost::intrusive_ptr<const IBlob>> windows;
    for (int i = 0; i < threadCount; ++i)
        windows.push_back(BlobWrapper::Create(inner, static_cast<unsigned long long>(i) * 128, 128));
    inner.reset();
    RunTogether([&](int index) {
        for (int round = 0; round < 500; ++round) {
            const auto window = BlobWrapper::Create(windows[index], 4, 4);
            EXPECT_EQ(window->GetData()[0], index * 32 + 1);
        }
        windows[index].reset();
    });
}

TEST(Concurrency, SharedReaderUnderItsLock)
{
    // Threads share one reader; each seeks and reads under the reader's lock, so every read gets
    // the bytes at the position it chose, whatever the other threads do in between.
    constexpr int size = 4096;
    const boost::intrusive_ptr<IBlob> blob = BlobFF::Create(size);
    for (int i = 0; i < size; ++i)
        blob->GetData()[i] = static_cast<std::uint8_t>(i * 7);
    const auto input = DataInputBlob::Create(blob);
    RunTogether([&](int index) {
        for (int round = 0; round < 500; ++round) {
            const unsigned long long position = (static_cast<unsigned long long>(index) * 500 + round) % (size - 8);
            std::uint8_t bytes[8];
            input->Lock();
            input->SetPosition(position);
            const unsigned long long count = input->Read(bytes, sizeof bytes);
            const unsigned long long after = input->GetPosition();
            input->Unlock();
            ASSERT_EQ(count, 8u);
            EXPECT_EQ(after, position + 8);
            for (int i = 0; i < 8; ++i)
                EXPECT_EQ(bytes[i], static_cast<std::uint8_t>((position + i) * 7));
        }
    });
}

TEST(Concurrency, FrameCountFromManyThreadsComesBackToOne)
{
    const auto frame = Frame();
    RunTogether([&](int) {
        for (int round = 0; round < roundsPerThread; ++round) {
            boost::intrusive_ptr<const IDataVideo> copy = frame;
            EXPECT_GE(copy->GetRefCount(), 2u);
        }
    });
    EXPECT_EQ(frame->GetRefCount(), 1u);
}

TEST(Concurrency, ClonesOfOneFrameReleasedInParallel)
{
    // SharedWritable clones share the source's buffers; each thread paints its own rows through
    // its clone, makes and drops Shared clones of it, and drops it. The last release frees the
    // pixels after every thread's writes.
    for (int round = 0; round < 20; ++round) {
        auto source = Frame();
        std::vector<boost::intrusive_ptr<IDataVideo>> clones;
        for (int i = 0; i < threadCount; ++i)
            clones.push_back(source->Clone(CloneMode::SharedWritable));
        source.reset();
        RunTogether([&](int index) {
            const auto plane = clones[index]->GetPlane(0);
            for (int row = index * 8; row < index * 8 + 8; ++row)
                std::fill_n(plane.data + row * plane.stride, plane.width, static_cast<std::uint8_t>(index));
            for (int i = 0; i < 50; ++i)
                EXPECT_EQ(
                    clones[index]->Clone(CloneMode::Shared)->GetPlaneConst(0).data[index * 8 * plane.stride], index);
            clones[index].reset();
        });
    }
}

TEST(Concurrency, WritableClonesOfOneFrameMadeInParallel)
{
    // Each thread copies the same source picture into buffers of its clone's own and reads it back.
    const auto source = Frame();
    const auto plane = source->GetPlane(0);
    for (std::uint64_t row = 0; row < plane.height; ++row)
        std::fill_n(plane.data + row * plane.stride, plane.width, static_cast<std::uint8_t>(row));
    RunTogether([&](int) {
        for (int i = 0; i < 50; ++i) {
            const auto clone = source->Clone(CloneMode::Writable);
            EXPECT_EQ(clone->GetPlane(0).data[9 * plane.stride], 9);
        }
    });
}

TEST(Concurrency, OnePooledFactoryUsedByManyThreads)
{
    // Six threads ask for one size and two for another, so the factory's pool is replaced again
    // and again while frames of the old one are out. Each thread fills its frame's whole plane with
    // its own byte and reads it back (no two frames that are out share a buffer), then trades the
    // frame for one another thread left in a common slot, so that buffers go back to their pool from
    // other threads than the one that took them, and the last frames are released after the factory.
    boost::intrusive_ptr<IFactoryDataVideo> factory = Proc::CreateFactoryDataVideoPoolFF();
    std::mutex slotsLock;
    std::vector<boost::intrusive_ptr<IDataVideo>> slots(threadCount);
    std::atomic<int> overwritten{0};
    RunTogether([&](int index) {
        const Conf::FrameInfo info = index < 6 ? Conf::FrameInfo{64, 64, 1, 1} : Conf::FrameInfo{96, 32, 1, 1};
        for (int round = 0; round < 300; ++round) {
            boost::intrusive_ptr<IDataVideo> frame
                = factory->CreateDataVideo(static_cast<PixFmt>(AV_PIX_FMT_YUV420P), info);
            const auto plane = frame->GetPlane(0);
            const std::size_t bytes = plane.stride * plane.height;
            std::fill_n(plane.data, bytes, static_cast<std::uint8_t>(index));
            std::this_thread::yield();
            if (std::count(plane.data, plane.data + bytes, static_cast<std::uint8_t>(index))
                != static_cast<std::ptrdiff_t>(bytes))
                overwritten.fetch_add(1);
            const std::lock_guard<std::mutex> lock(slotsLock);
            slots[(index + round) % threadCount].swap(frame);
        }
    });
    factory.reset();
    EXPECT_EQ(overwritten.load(), 0);
    for (const auto& frame : slots)
        ASSERT_NE(frame, nullptr);
    slots.clear();
}

// The re-blocking queue copies each join into its spare frame again once nobody holds it: here
// the frames are read, overwritten and released by another thread while the queue goes on, so
// the counts must order those accesses before the queue's next copy into the same samples.
TEST(Concurrency, ReblockedFramesReleasedInAnotherThreadBeforeTheirSpareIsReused)
{
    const Conf::SampleInfo info = Conf::SampleInfo::Init(Conf::SampleFormats::FLTP, 48000, Conf::ChannelLayout::Mono);
    constexpr int inputs = 2000, inputSize = 1000, frameSize = 1024;
    std::mutex lock;
    std::deque<boost::intrusive_ptr<IDataAudio>> handed;
    bool done = false;
    std::thread consumer([&] {
        float expected = 0;
        for (;;) {
            boost::intrusive_ptr<IDataAudio> frame;
            {
                const std::lock_guard<std::mutex> guard(lock);
                if (handed.empty() && done)
                    break;
                if (!handed.empty()) {
                    frame = handed.front();
                    handed.pop_front();
                }
            }
            if (!frame) {
                std::this_thread::yield();
                continue;
            }
            auto* samples = reinterpret_cast<float*>(frame->GetPlane(0).data);
            int wrong = 0;
            for (int i = 0; i < frame->GetSampleCount(); ++i) {
                wrong += samples[i] != expected++;
                samples[i] = -1;
            }
            EXPECT_EQ(wrong, 0);
        }
        EXPECT_EQ(expected, static_cast<float>(inputs * inputSize));
    });
    const auto queue = AudioReblockerFF::Create(frameSize);
    float next = 0;
    for (int index = 0; index < inputs; ++index) {
        auto input = DataAudioFF::CreateBySampleCount(info, inputSize);
        auto* samples = reinterpret_cast<float*>(input->GetPlane(0).data);
        for (int i = 0; i < inputSize; ++i)
            samples[i] = next++;
        queue->Push(input);
        while (auto frame = queue->Pop()) {
            const std::lock_guard<std::mutex> guard(lock);
            handed.push_back(std::move(frame));
        }
    }
    while (auto frame = queue->Drain(false)) {
        const std::lock_guard<std::mutex> guard(lock);
        handed.push_back(std::move(frame));
    }
    {
        const std::lock_guard<std::mutex> guard(lock);
        done = true;
    }
    consumer.join();
}
