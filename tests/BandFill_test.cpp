#include "Proc/Private/BandFill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <vector>

using Tolvek::Proc::BandFill::Middle;
using Tolvek::Proc::BandFill::PadPlane;
using Tolvek::Proc::BandFill::PadPlane16;
using Tolvek::Proc::BandFill::PadPlaneAround;
using Tolvek::Proc::BandFill::PadPlaneAround16;
using Tolvek::Proc::BandFill::PadTarget;

namespace {

// A plane of `height` lines at `stride` bytes apart (negative: bottom-up), bands in lines and
// columns of the plane as PadPlane takes them.
struct Case {
    const char* name;
    int unit;
    std::ptrdiff_t stride;
    int width;
    int height;
    int top;
    int bottomStart;
    int left;
    int rightStart;
};

// Runs of 1 to 8, 16 and 17 bytes, up to 256 and past it (one pass over the pattern, its chunk
// repeated, memset for one-byte values), every unit from one to eight bytes, padded, tight and
// bottom-up strides, bands that are one block of whole lines, overlapping and empty bands.
const Case cases[] = {
    {"one-byte short sides", 1, 80, 64, 8, 2, 6, 3, 60},
    {"one-byte runs of 1 and 2 bytes", 1, 16, 10, 4, 1, 3, 1, 8},
    {"one-byte runs of 5 and 7 bytes", 1, 24, 20, 4, 1, 3, 5, 13},
    {"one-byte 256 and 257 byte sides", 1, 600, 520, 3, 1, 2, 256, 263},
    {"one-byte long sides", 1, 640, 600, 4, 1, 3, 300, 310},
    {"two-byte short sides, no whole lines", 2, 96, 40, 6, 0, 6, 5, 37},
    {"two-byte long whole lines", 2, 400, 200, 3, 3, 3, 0, 200},
    {"three-byte values", 3, 100, 30, 5, 1, 4, 2, 27},
    {"three-byte long whole lines", 3, 900, 290, 2, 1, 1, 0, 290},
    {"four-byte long left, short right", 4, 400, 90, 4, 1, 3, 70, 88},
    {"four-byte sides that overlap", 4, 64, 16, 3, 0, 3, 10, 5},
    {"bottom band above the top band", 1, 32, 32, 6, 4, 2, 1, 31},
    {"bottom-up stride", 1, -48, 40, 5, 1, 4, 3, 36},
    {"bottom-up four-byte values", 4, -80, 16, 4, 1, 3, 2, 13},
    {"no bands at all", 2, 48, 20, 4, 0, 4, 0, 20},
    {"one-byte runs of 16 and 17 bytes", 1, 64, 40, 4, 1, 3, 16, 23},
    {"two-byte runs of 16 and 18 bytes", 2, 96, 40, 4, 1, 3, 8, 31},
    {"two-byte long sides and lines past one chunk", 2, 1200, 590, 3, 1, 2, 130, 400},
    {"six-byte values", 6, 200, 30, 5, 1, 4, 1, 27},
    {"six-byte sides of 252 and 258 bytes", 6, 900, 140, 3, 1, 2, 42, 97},
    {"six-byte long whole lines", 6, 3000, 490, 2, 1, 1, 0, 490},
    {"eight-byte macro-pixels", 8, 160, 19, 5, 2, 4, 1, 17},
    {"eight-byte sides of 256 and 264 bytes", 8, 1000, 100, 3, 1, 2, 32, 67},
    {"eight-byte long whole lines", 8, 2000, 250, 2, 1, 1, 0, 250},
    {"three-byte sides of 255 and 258 bytes", 3, 900, 280, 3, 1, 2, 85, 194},
    {"whole lines without a gap, one-byte", 1, 40, 40, 6, 2, 4, 0, 40},
    {"whole lines without a gap, four-byte", 4, 40, 10, 6, 3, 3, 0, 10},
    {"whole lines without a gap, eight-byte", 8, 48, 6, 9, 2, 7, 1, 5},
};

const unsigned char value[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
constexpr unsigned char Untouched = 0xEE;
constexpr std::size_t Margin = 64;

bool InBand(const Case& c, int line, int column)
{
    if (line < c.top || line >= c.bottomStart)
        return true;
    return column < c.left || column >= c.rightStart;
}

// The plane as the test paints it, pixel by pixel, in an arena with margins on both sides.
class Arena {
public:
    explicit Arena(const Case& c)
        : bytes_(2 * Margin + static_cast<std::size_t>(c.height) * std::abs(c.stride), Untouched)
        , first_(Margin + (c.stride < 0 ? static_cast<std::size_t>(c.height - 1) * -c.stride : 0))
        , stride_(c.stride)
    {
    }

    unsigned char* Plane() { return bytes_.data() + first_; }
    void Paint(int line, int column, int unit)
    {
        for (int byte = 0; byte < unit; ++byte)
            Plane()[line * stride_ + column * unit + byte] = value[byte];
    }
    void Set(int line, int byteInLine, unsigned char byte) { Plane()[line * stride_ + byteInLine] = byte; }
    const std::vector<unsigned char>& Bytes() const { return bytes_; }

private:
    std::vector<unsigned char> bytes_;
    std::size_t first_;
    std::ptrdiff_t stride_;
};

} // namespace

TEST(BandFill, PaintsEachBandWithWholeValuesAndNothingOutsideIt)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Arena expected(c);
        for (int line = 0; line < c.height; ++line)
            for (int column = 0; column < c.width; ++column)
                if (InBand(c, line, column))
                    expected.Paint(line, column, c.unit);

        // The fill this machine takes, and the one of machines without 32-byte stores.
        for (const auto fill : {PadPlane, PadPlane16}) {
            Arena actual(c);
            fill(PadTarget{actual.Plane(), c.stride, value, c.unit}, c.top, c.bottomStart, c.height, c.left,
                c.rightStart, c.width);
            EXPECT_EQ(actual.Bytes(), expected.Bytes()) << (fill == PadPlane16 ? "16-byte stores" : "PadPlane");
        }
    }
}

// The picture between the side bands: lines and columns of bytes that tell where they lie, at a
// stride of its own that is no multiple of anything.
TEST(BandFill, AroundAPictureCopiesItBetweenTheBandsAndNothingOutsideThem)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int middleBytes = std::max(0, c.rightStart - c.left) * c.unit;
        const std::ptrdiff_t middleStride = middleBytes + 7;
        std::vector<unsigned char> picture(static_cast<std::size_t>(c.height * middleStride) + 1);
        for (std::size_t i = 0; i < picture.size(); ++i)
            picture[i] = static_cast<unsigned char>(i * 7 + 3);
        Arena expected(c);
        for (int line = 0; line < c.height; ++line)
            for (int column = 0; column < c.width; ++column)
                if (InBand(c, line, column))
                    expected.Paint(line, column, c.unit);
        for (int line = c.top; line < c.bottomStart; ++line)
            for (int byte = 0; byte < middleBytes; ++byte)
                expected.Set(line, c.left * c.unit + byte, picture[(line - c.top) * middleStride + byte]);

        for (const auto fill : {PadPlaneAround, PadPlaneAround16}) {
            Arena actual(c);
            fill(PadTarget{actual.Plane(), c.stride, value, c.unit}, Middle{picture.data(), middleStride}, c.top,
                c.bottomStart, c.height, c.left, c.rightStart, c.width);
            EXPECT_EQ(actual.Bytes(), expected.Bytes())
                << (fill == PadPlaneAround16 ? "16-byte stores" : "PadPlaneAround");
        }
    }
}
