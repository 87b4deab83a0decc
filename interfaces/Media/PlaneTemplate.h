#pragma once

#include <cstdint>
#include <type_traits>

namespace Tolvek::Proc::Details {

// A view of one picture plane: rows of `width` bytes, `stride` bytes apart, `height` rows.
// PlaneTemplate<0> is writable, PlaneTemplate<1> read-only. A view owns nothing: it is valid as
// long as the frame (or caller memory) it describes. All fields zero stands for no plane.
template <int Constness> struct PlaneTemplate {
    static_assert(Constness == 0 || Constness == 1, "0: writable, 1: read-only");
    // The pointer type of the view: writable or read-only bytes.
    using Pointer = std::conditional_t<Constness == 0, unsigned char*, const unsigned char*>;

    // The empty view: no plane.
    PlaneTemplate();
    // A view of the six values, in the order of the fields below.
    PlaneTemplate(
        Pointer data, std::int64_t stride, std::uint64_t width, std::uint64_t height, std::uint64_t size, bool flag);

    Pointer data;         // first byte of the first row
    std::int64_t stride;  // bytes from one row to the next; negative for bottom-up pictures
    std::uint64_t width;  // bytes per row that belong to the picture
    std::uint64_t height; // rows
    std::uint64_t size;   // bytes of the buffer holding the plane; 0 for caller memory
    bool flag;            // true when the plane belongs to a cropped (subframed) frame
};

extern template struct PlaneTemplate<0>;
extern template struct PlaneTemplate<1>;

} // namespace Tolvek::Proc::Details
