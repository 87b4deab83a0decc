#pragma once
// Audio frames as the suites fill and read them: a new frame whose every byte the suite chooses,
// and the bytes a frame shows, plane by plane or end to end.

#include "Media/IDataAudio.h"
#include "Proc/MediaTypes/DataAudioFF.h"

#include <boost/intrusive_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tolvek::Testing {

// A new frame of `count` samples of `info` (DataAudioFF::CreateBySampleCount) timed `time`, whose
// byte `index` of plane `plane` is byteOf(plane, index), asked plane by plane in order.
template <class ByteOf>
boost::intrusive_ptr<Proc::IDataAudio> FilledFrame(
    const Conf::SampleInfo& info, int count, long long time, ByteOf byteOf)
{
    boost::intrusive_ptr<Proc::IDataAudio> frame = Proc::DataAudioFF::CreateBySampleCount(info, count);
    frame->SetTimeStamp(time);
    for (std::uint8_t plane = 0; plane < info.GetPlanesCount(); ++plane) {
        const Proc::AudioPlane bytes = frame->GetPlane(plane);
        for (long long index = 0; index < bytes.size; ++index)
            bytes.data[index] = byteOf(plane, static_cast<std::size_t>(index));
    }
    return frame;
}

// The bytes `frame` shows of plane `plane`.
inline std::vector<unsigned char> PlaneBytes(const Proc::IDataAudio& frame, std::uint8_t plane)
{
    const Proc::AudioPlaneConst bytes = frame.GetPlaneConst(plane);
    return {bytes.data, bytes.data + bytes.size};
}

// The bytes `frame` shows of all its planes, end to end.
inline std::vector<unsigned char> ShownBytes(const Proc::IDataAudio& frame)
{
    std::vector<unsigned char> bytes;
    for (std::uint8_t plane = 0; plane < frame.GetSampleInfo().GetPlanesCount(); ++plane) {
        const Proc::AudioPlaneConst view = frame.GetPlaneConst(plane);
        bytes.insert(bytes.end(), view.data, view.data + view.size);
    }
    return bytes;
}

} // namespace Tolvek::Testing
