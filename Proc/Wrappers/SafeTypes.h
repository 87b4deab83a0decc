#pragma once
// The owners of FFmpeg resources, for the library, its users, its tests and its examples alike.
//
// SafeFrame and UniquePtrSimple are guards built in place as members of their owner so that the
// resource is released when the owner is destroyed and also when its construction fails
// part-way. Each guard raises its own allocation failure, so the throw site names the guard.
//
// The guards stand in a public header, so they raise without the library's private raise step,
// in the form that step takes: the call stack attached when the exception is built, then boost's
// throw with the guard's constructor and this header as the throw site.

#include "Core/CallStack.h"
#include "Core/Exceptions.h"

#include <boost/assert/source_location.hpp>
#include <boost/current_function.hpp>
#include <boost/exception/info.hpp>
#include <boost/throw_exception.hpp>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/packet.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
}

#include <memory>

namespace Tolvek::Proc {

// Holds an AVFrame. Built without a frame it allocates one and frees it on release; built with a
// caller's frame it borrows it: release then drops the frame's buffer references
// (av_frame_unref) and leaves the structure to the caller.
class SafeFrame {
public:
    // Borrows `borrow`, or allocates a frame when it is null. Raises Core::MemoryException
    // "Unable to allocate memory for AVFrame struct" when FFmpeg cannot allocate one.
    explicit SafeFrame(AVFrame* borrow = nullptr)
        : frame(borrow ? borrow : av_frame_alloc())
        , borrowed(borrow != nullptr)
        , ownsData(false)
    {
        if (!frame)
            boost::throw_exception(
                Core::MemoryException("Unable to allocate memory for AVFrame struct", sizeof(AVFrame))
                    << TagCallStack(Core::GetCallStack()),
                ::boost::source_location(__FILE__, __LINE__, BOOST_CURRENT_FUNCTION));
    }

    ~SafeFrame()
    {
        if (borrowed) {
            av_frame_unref(frame);
            frame = nullptr;
        } else if (ownsData) {
            av_freep(&frame->data[0]);
        }
        if (frame)
            av_frame_free(&frame);
    }

    SafeFrame(const SafeFrame&) = delete;
    SafeFrame& operator=(const SafeFrame&) = delete;

    AVFrame* frame; // null only after release
    bool borrowed;  // the structure is the caller's; only its references are the guard's
    bool ownsData;  // data[0] is an av_malloc block of the guard's own, freed on release
};

// Holds a block of av_malloc memory of a size fixed at construction (0 gives a valid block).
template <class T> class UniquePtrSimple {
public:
    // Allocates `size` bytes. Raises Core::MemoryException "Unable to allocate memory" with the
    // size when FFmpeg cannot.
    explicit UniquePtrSimple(unsigned long long size)
        : pointer(static_cast<T*>(av_malloc(size)))
    {
        if (!pointer)
            boost::throw_exception(
                Core::MemoryException("Unable to allocate memory", size) << TagCallStack(Core::GetCallStack()),
                ::boost::source_location(__FILE__, __LINE__, BOOST_CURRENT_FUNCTION));
    }

    ~UniquePtrSimple()
    {
        if (pointer)
            av_freep(&pointer);
    }

    UniquePtrSimple(const UniquePtrSimple&) = delete;
    UniquePtrSimple& operator=(const UniquePtrSimple&) = delete;

    T* pointer; // never null after construction
};

// Owners of FFmpeg structures held by pointer, one per structure: each frees with FFmpeg's own
// free function, which also drops whatever references the structure still holds. The bridge
// hands frames and packets out in them.
struct AVFrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); } // av_frame_free
};
// The owner of an AVPacket (see AVFrameFree).
struct AVPacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); } // av_packet_free
};
// The owner of an AVCodecContext (see AVFrameFree).
struct AVCodecContextFree {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); } // avcodec_free_context
};
// The owner of an AVDictionary (see AVFrameFree).
struct AVDictionaryFree {
    void operator()(AVDictionary* dictionary) const { av_dict_free(&dictionary); } // av_dict_free
};
using AVFramePtr = std::unique_ptr<AVFrame, AVFrameFree>;                      // an owned AVFrame
using AVPacketPtr = std::unique_ptr<AVPacket, AVPacketFree>;                   // an owned AVPacket
using AVCodecContextPtr = std::unique_ptr<AVCodecContext, AVCodecContextFree>; // an owned AVCodecContext
using AVDictionaryPtr = std::unique_ptr<AVDictionary, AVDictionaryFree>;       // an owned AVDictionary

} // namespace Tolvek::Proc
