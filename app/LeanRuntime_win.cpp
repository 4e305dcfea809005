// Tavo.exe's own versions of two runtime hooks, linked into the program only.
//
// The runtime's throw helpers (std::__throw_length_error and the rest) live in
// one object that builds every standard exception from a copy-on-write string,
// and so brings the whole old string implementation, a random-device reader
// and the narrow string with it: some 50 KB in the 32-bit program for errors
// that only a bug can cause. These throw the same kinds of error without that
// baggage; every one of them still reaches the program's error box, which
// shows what() as before. If the linker ever reports one of these as defined
// twice, a newly used helper is missing here: add it.
#include <bits/functexcept.h>

#include <cstdlib>
#include <exception>
#include <new>
#include <typeinfo>

namespace {

// A logic or runtime error from the standard library, with its message.
class LibraryError : public std::exception {
 public:
  explicit LibraryError(const char* text) : text_(text) {}
  const char* what() const noexcept override { return text_; }

 private:
  const char* text_;
};

}  // namespace

namespace std {

void __throw_bad_alloc() { throw bad_alloc(); }
void __throw_bad_array_new_length() { throw bad_array_new_length(); }
void __throw_bad_cast() { throw bad_cast(); }
void __throw_bad_typeid() { throw bad_typeid(); }
void __throw_bad_exception() { throw bad_exception(); }
void __throw_logic_error(const char* text) { throw LibraryError(text); }
void __throw_domain_error(const char* text) { throw LibraryError(text); }
void __throw_invalid_argument(const char* text) { throw LibraryError(text); }
void __throw_length_error(const char* text) { throw LibraryError(text); }
void __throw_out_of_range(const char* text) { throw LibraryError(text); }
// The format is shown as it is: its numbers would only matter to a debugger.
void __throw_out_of_range_fmt(const char* format, ...) { throw LibraryError(format); }
void __throw_runtime_error(const char* text) { throw LibraryError(text); }
void __throw_range_error(const char* text) { throw LibraryError(text); }
void __throw_overflow_error(const char* text) { throw LibraryError(text); }
void __throw_underflow_error(const char* text) { throw LibraryError(text); }

}  // namespace std

// The runtime's default terminate handler demangles type names for a console
// that a GUI program does not have, and brings a demangler of some 40 KB with
// it. Every exception is caught at a window, dialog or callback boundary, so
// terminating is a bug either way: end at once.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
