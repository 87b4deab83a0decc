#pragma once
// The number a caller stored in an enumeration field of an FFmpeg structure. Private to the
// library.

#include <cstring>

namespace Tolvek::Proc {

// C lets any int live in an enumeration field (AVFrame's colorspace and color_range,
// AVChannelLayout's order, AVSubtitleRect's type), and callers store numbers FFmpeg does not
// know; in C++ a load of such a value as the enumeration is undefined. The field's bytes are read
// as the int the caller stored instead, for the caller to compare with the values it knows.
template <typename Enum> int StoredNumber(const Enum& field)
{
    static_assert(sizeof(Enum) == sizeof(int), "FFmpeg's enumeration fields are stored as int");
    int number = 0;
    std::memcpy(&number, &field, sizeof number);
    return number;
}

} // namespace Tolvek::Proc
