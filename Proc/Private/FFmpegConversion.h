#pragma once
// The conversions between FFmpeg's frames and packets and the media objects: a decoder's, a
// filter's or a demuxer's AVFrame and AVPacket made into media objects, and media objects made
// into new AVFrame and AVPacket references for encoders, filters and muxers. The bridge
// (MediaBridgeFF.h) exports them and states their contracts; the codec objects call them here, so
// that no class is built on the bridge. Private to the library.

#include "Media/IDataAudio.h"
#include "Media/IDataPacket.h"
#include "Media/IDataVideo.h"
#include "Media/Types.h"
#include "Proc/Wrappers/SafeTypes.h"

#include <boost/intrusive_ptr.hpp>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/frame.h>
#include <libavutil/rational.h>
}

namespace Tolvek::Proc::FFmpegConversion {

// The bridge's CreateDataVideo: a video frame over a new reference to the buffers of `frame`.
boost::intrusive_ptr<IDataVideo> CreateDataVideo(const AVFrame& frame, AVRational timeBase);

// The bridge's CreateAVFrame of a video frame: a new AVFrame over its visible picture.
AVFramePtr CreateAVFrame(const IDataVideo& frame, AVRational timeBase);

// The bridge's CreateDataAudio: an audio frame holding a copy of the samples of `frame`.
boost::intrusive_ptr<IDataAudio> CreateDataAudio(const AVFrame& frame, AVRational timeBase);

// The bridge's CreateAVFrame of an audio frame: a new AVFrame of its samples in FFmpeg's layout.
AVFramePtr CreateAVFrame(const IDataAudio& frame, AVRational timeBase);

// The bridge's CreateDataPacket: a packet object over a new reference to `packet`.
boost::intrusive_ptr<IDataPacket> CreateDataPacket(const AVPacket& packet, AVRational timeBase, MediaType mediaType);

// The bridge's CreateAVPacket: a new reference to the packet's AVPacket with its times in `timeBase`.
AVPacketPtr CreateAVPacket(const IDataPacket& packet, AVRational timeBase);

// A new reference to the buffers of `frame` that shows its visible picture: in system memory the
// planes start at its first pixel and the size is the visible one, with no crop; a surface keeps
// its pixels and says its visible rectangle in its crop fields. The pixel aspect is the frame
// info's; times and frame type are the frame's own. Raises Tolvek::Exception "Can't to ref a
// frame" when FFmpeg cannot make the reference, Core::MemoryException when it cannot allocate the
// AVFrame.
AVFramePtr NewVisibleReference(const IDataVideo& frame);

} // namespace Tolvek::Proc::FFmpegConversion
