// A shared library opened the first time it is needed, so that a run that
// never needs it never maps it (libpng, libwebp, SDL2): each loader lists
// the functions it forwards to, with their own signatures, and this opens
// the library and looks them all up, once.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace os {

struct RuntimeLibrary {
  std::vector<void*> functions;  // in the order of the names asked for
  std::string error;             // empty once every function is found

  // Whether every function was found; else false with *error set to why
  // and what to do.
  bool Usable(std::string* error_out) const;

  // The function at `index`. Asked of a library that is not usable, a
  // fault of the caller (which skipped Usable), it ends the process.
  void* Function(int index) const;
};

// Opens `file` ("libpng16.so.16") and looks up `names` in it and its own
// dependencies; its symbols stay out of the global scope, where they would
// meet the forwarders of the same names. On failure the library is let go
// and `error` is one line: "cannot load <what> (<file>): <why>;
// <to_install>" or "<what> (<file>) has no <name>; <to_upgrade>". Kept open
// to the end of the process otherwise.
RuntimeLibrary OpenRuntimeLibrary(const char* file, const char* what,
                                  std::span<const char* const> names, const char* to_install,
                                  const char* to_upgrade);

}  // namespace os

// A loader's table has one row X(return type, name, parameters, arguments)
// for each function it forwards. Expanded with these, it gives the index
// of each function, k_<name>, and their names in that order:
//   enum Function : int { TABLE(PS_LIBRARY_INDEX) kFunctionCount };
//   constexpr const char* kNames[kFunctionCount] = {TABLE(PS_LIBRARY_NAME)};
// and, at the global scope in extern "C", the forwarders, once the loader
// has defined PS_LIBRARY_CALL (the functions' calling convention, or
// nothing) and PS_LIBRARY_FUNCTION(index) (the function looked up at
// k_<name>, given as `index`):
//   TABLE(PS_LIBRARY_FORWARD)
#define PS_LIBRARY_INDEX(ret, name, params, args) k_##name,
#define PS_LIBRARY_NAME(ret, name, params, args) #name,
// NOLINTBEGIN(bugprone-macro-parentheses): a type and a parameter list
// cannot be put in parentheses.
#define PS_LIBRARY_FORWARD(ret, name, params, args)                                            \
  ret PS_LIBRARY_CALL name params {                                                            \
    return reinterpret_cast<ret(PS_LIBRARY_CALL*) params>(PS_LIBRARY_FUNCTION(k_##name)) args; \
  }
// NOLINTEND(bugprone-macro-parentheses)
