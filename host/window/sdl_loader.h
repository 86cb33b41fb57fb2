// The window library (SDL2) is opened at run time, the first time a window
// is asked for, so that a headless run or an export never maps it nor the
// X, Wayland and audio libraries it pulls in. sdl_loader.cpp defines each
// SDL function the window backend calls, with SDL's own signature, as a
// forwarder to the library's.
#pragma once

#include <string>

namespace host {

// Opens libSDL2-2.0.so.0 and looks up every function the window uses; done
// once, later calls give the first call's answer. False, with *error set to
// one line that says what to do, when the library or one of its functions
// is missing.
bool LoadWindowLibrary(std::string* error);

}  // namespace host
