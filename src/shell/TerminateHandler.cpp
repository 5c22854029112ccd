// What std::terminate does in this program: end it, as the default handler would,
// but without first printing the exception's type name. A window program has no
// console to print on, and the default handler links the C++ name demangler
// (some 75 KB of the 32-bit exe) just to produce that name.
#include <cstdlib>

namespace __gnu_cxx {  // NOLINT(cert-dcl58-cpp): replaces the runtime's own handler

[[noreturn]] void __verbose_terminate_handler() { std::abort(); }  // NOLINT(bugprone-reserved-identifier)

}  // namespace __gnu_cxx
