// Shows what a caller of the media types sees when an operation fails: each kind of exception
// the library raises, caught the way a framework component catches it.

#include "Core/Exceptions.h"
#include "Media/Types.h"
#include "Proc/MediaTypes/Raise.h"
#include "Proc/Wrappers/SafeTypes.h"

#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/get_error_info.hpp>

extern "C" {
#include <libavutil/mem.h>
}

#include <climits>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>

using namespace Tolvek;

namespace {

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

void Show(const char* title, const std::function<void()>& operation)
{
    std::cout << "== " << title << '\n';
    try {
        operation();
        std::cout << "   nothing raised\n";
    } catch (const boost::exception& caught) {
        const auto& standard = dynamic_cast<const std::exception&>(caught);
        std::cout << "   class:    " << boost::core::demangle(typeid(standard).name()) << '\n';
        std::cout << "   what():   " << FirstLine(standard.what()) << '\n';
        if (const auto* code = boost::get_error_info<Proc::TagTranscodingErrorCode>(caught))
            std::cout << "   code:     " << static_cast<int>(*code) << '\n';
        if (const auto* position = boost::get_error_info<Core::IOException::TagSeek>(caught))
            std::cout << "   position: " << *position << '\n';
        if (const auto* function = boost::get_error_info<boost::throw_function>(caught))
            std::cout << "   raised:   " << *function << '\n';
        if (const auto* file = boost::get_error_info<boost::throw_file>(caught))
            std::cout << "   at:       " << *file << ':' << *boost::get_error_info<boost::throw_line>(caught) << '\n';
        const auto* stack = boost::get_error_info<TagCallStack>(caught);
        std::cout << "   stack:    " << (stack ? FirstLine(*stack) + " ..." : "in what(), after the message") << '\n';
    }
}

} // namespace

int main()
{
    Show("a failed FFmpeg call (Tolvek::Exception with a code)", [] {
        TOLVEK_RAISE(Proc::MakeException("target area beyond the frame")
                     << Proc::TagTranscodingErrorCode(Proc::TranscodingErrors::SubframeOutOfBounds));
    });
    Show("an allocation FFmpeg refuses (Tolvek::Core::MemoryException from a guard)", [] {
        Proc::UniquePtrSimple<unsigned char> block(1ull << 40);
    });
    Show("a frame structure FFmpeg cannot allocate (guard of an AVFrame)", [] {
        av_max_alloc(1);
        try {
            Proc::SafeFrame frame;
        } catch (...) {
            av_max_alloc(INT_MAX);
            throw;
        }
    });
    Show("a seek beyond the end (Tolvek::Core::IOException)", [] {
        TOLVEK_RAISE(Core::IOException() << Core::IOException::TagSeek(11));
    });
    Show("a bad argument (std::invalid_argument)", [] { TOLVEK_RAISE(std::invalid_argument("Undefined pixel format.")); });
    return 0;
}
