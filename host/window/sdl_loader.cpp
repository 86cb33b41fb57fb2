// The window library, opened when it is first needed.
//
// The binary is not linked with -lSDL2: every SDL function the window
// backend calls is defined here with SDL's exact signature (the header's
// own declaration makes the compiler check it) and forwards to the
// function of the same name in libSDL2-2.0.so.0, which is dlopen()ed and
// looked up the first time the window library is asked for. A call that
// comes before LoadWindowLibrary() loads it too, and ends the run with the
// same message when it cannot.
//
// A new SDL call in the window backend is one row of PS_SDL_FUNCTIONS: without
// it the link stops at "undefined reference to SDL_...". SDL's macros that
// name functions (SDL_BlitSurface is SDL_UpperBlit) take the row of the
// function they name.
#include "host/window/sdl_loader.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include "os/library.h"
#include "pc/machine.h"

// (return type, name, parameters, arguments), one row per function.
#define PS_SDL_FUNCTIONS(X)                                                                        \
  X(SDL_Renderer*, SDL_CreateRenderer, (SDL_Window * window, int index, Uint32 flags),             \
    (window, index, flags))                                                                        \
  X(SDL_Surface*, SDL_CreateRGBSurfaceWithFormat,                                                  \
    (Uint32 flags, int width, int height, int depth, Uint32 format),                               \
    (flags, width, height, depth, format))                                                         \
  X(SDL_Texture*, SDL_CreateTexture,                                                               \
    (SDL_Renderer * renderer, Uint32 format, int access, int w, int h),                            \
    (renderer, format, access, w, h))                                                              \
  X(SDL_Window*, SDL_CreateWindow, (const char* title, int x, int y, int w, int h, Uint32 flags),  \
    (title, x, y, w, h, flags))                                                                    \
  X(void, SDL_DestroyRenderer, (SDL_Renderer * renderer), (renderer))                              \
  X(void, SDL_DestroyTexture, (SDL_Texture * texture), (texture))                                  \
  X(void, SDL_DestroyWindow, (SDL_Window * window), (window))                                      \
  X(int, SDL_FillRect, (SDL_Surface * dst, const SDL_Rect* rect, Uint32 color),                    \
    (dst, rect, color))                                                                            \
  X(void, SDL_FreeSurface, (SDL_Surface * surface), (surface))                                     \
  X(void, SDL_GameControllerClose, (SDL_GameController * controller), (controller))                \
  X(Sint16, SDL_GameControllerGetAxis,                                                             \
    (SDL_GameController * controller, SDL_GameControllerAxis axis), (controller, axis))            \
  X(Uint8, SDL_GameControllerGetButton,                                                            \
    (SDL_GameController * controller, SDL_GameControllerButton button), (controller, button))      \
  X(SDL_Joystick*, SDL_GameControllerGetJoystick, (SDL_GameController * controller), (controller)) \
  X(SDL_GameController*, SDL_GameControllerOpen, (int joystick_index), (joystick_index))           \
  X(int, SDL_GetCurrentDisplayMode, (int displayIndex, SDL_DisplayMode* mode),                     \
    (displayIndex, mode))                                                                          \
  X(const char*, SDL_GetCurrentVideoDriver, (void), ())                                            \
  X(int, SDL_GetDisplayUsableBounds, (int displayIndex, SDL_Rect* rect), (displayIndex, rect))     \
  X(char*, SDL_getenv, (const char* name), (name))                                                 \
  X(const char*, SDL_GetError, (void), ())                                                         \
  X(const char*, SDL_GetHint, (const char* name), (name))                                          \
  X(int, SDL_GetRendererInfo, (SDL_Renderer * renderer, SDL_RendererInfo * info),                  \
    (renderer, info))                                                                              \
  X(int, SDL_GetRendererOutputSize, (SDL_Renderer * renderer, int* w, int* h), (renderer, w, h))   \
  X(int, SDL_GetWindowDisplayIndex, (SDL_Window * window), (window))                               \
  X(SDL_Surface*, SDL_GetWindowSurface, (SDL_Window * window), (window))                           \
  X(const char*, SDL_GetWindowTitle, (SDL_Window * window), (window))                              \
  X(SDL_bool, SDL_GetWindowWMInfo, (SDL_Window * window, SDL_SysWMinfo * info), (window, info))    \
  X(void*, SDL_GL_GetProcAddress, (const char* proc), (proc))                                      \
  X(int, SDL_Init, (Uint32 flags), (flags))                                                        \
  X(int, SDL_InitSubSystem, (Uint32 flags), (flags))                                               \
  X(SDL_JoystickID, SDL_JoystickInstanceID, (SDL_Joystick * joystick), (joystick))                 \
  X(int, SDL_LockSurface, (SDL_Surface * surface), (surface))                                      \
  X(int, SDL_PollEvent, (SDL_Event * event), (event))                                              \
  X(void, SDL_Quit, (void), ())                                                                    \
  X(int, SDL_RenderClear, (SDL_Renderer * renderer), (renderer))                                   \
  X(int, SDL_RenderCopy,                                                                           \
    (SDL_Renderer * renderer, SDL_Texture * texture, const SDL_Rect* src, const SDL_Rect* dst),    \
    (renderer, texture, src, dst))                                                                 \
  X(void, SDL_RenderPresent, (SDL_Renderer * renderer), (renderer))                                \
  X(SDL_bool, SDL_RenderTargetSupported, (SDL_Renderer * renderer), (renderer))                    \
  X(SDL_bool, SDL_SetHint, (const char* name, const char* value), (name, value))                   \
  X(int, SDL_SetRenderDrawColor, (SDL_Renderer * renderer, Uint8 r, Uint8 g, Uint8 b, Uint8 a),    \
    (renderer, r, g, b, a))                                                                        \
  X(int, SDL_SetRenderTarget, (SDL_Renderer * renderer, SDL_Texture * texture),                    \
    (renderer, texture))                                                                           \
  X(int, SDL_SetTextureBlendMode, (SDL_Texture * texture, SDL_BlendMode mode), (texture, mode))    \
  X(int, SDL_SetTextureScaleMode, (SDL_Texture * texture, SDL_ScaleMode mode), (texture, mode))    \
  X(int, SDL_SetWindowFullscreen, (SDL_Window * window, Uint32 flags), (window, flags))            \
  X(void, SDL_SetWindowTitle, (SDL_Window * window, const char* title), (window, title))           \
  X(void, SDL_ShowWindow, (SDL_Window * window), (window))                                         \
  X(void, SDL_StopTextInput, (void), ())                                                           \
  X(void, SDL_UnlockSurface, (SDL_Surface * surface), (surface))                                   \
  X(int, SDL_UpdateTexture,                                                                        \
    (SDL_Texture * texture, const SDL_Rect* rect, const void* pixels, int pitch),                  \
    (texture, rect, pixels, pitch))                                                                \
  X(int, SDL_UpdateWindowSurface, (SDL_Window * window), (window))                                 \
  X(int, SDL_UpperBlit,                                                                            \
    (SDL_Surface * src, const SDL_Rect* srcrect, SDL_Surface* dst, SDL_Rect* dstrect),             \
    (src, srcrect, dst, dstrect))                                                                  \
  X(int, SDL_WaitEventTimeout, (SDL_Event * event, int timeout), (event, timeout))

namespace host {
namespace {

constexpr char kLibrary[] = "libSDL2-2.0.so.0";

enum Function : int { PS_SDL_FUNCTIONS(PS_LIBRARY_INDEX) kFunctionCount };

constexpr const char* kNames[kFunctionCount] = {PS_SDL_FUNCTIONS(PS_LIBRARY_NAME)};

using os::OpenRuntimeLibrary;
using os::RuntimeLibrary;

const RuntimeLibrary& Loaded() {
  static const RuntimeLibrary library = OpenRuntimeLibrary(
      kLibrary, "the window library", kNames, "install SDL2 or use --headless",
      "install SDL2 2.0.12 or later or use --headless");
  return library;
}

// The function at `index`, loading the library on first use.
void* SdlFunction(int index) {
  const RuntimeLibrary& library = Loaded();
  if (!library.error.empty()) pc::Fail(library.error.c_str());
  return library.Function(index);
}

}  // namespace

bool LoadWindowLibrary(std::string* error) { return Loaded().Usable(error); }

}  // namespace host

extern "C" {
#define PS_LIBRARY_CALL SDLCALL
#define PS_LIBRARY_FUNCTION(index) host::SdlFunction(host::index)
PS_SDL_FUNCTIONS(PS_LIBRARY_FORWARD)
}
