// The least a first frame in a window can cost: SDL started, a window of
// the viewer's first size (scale 3: 960 x 720), one frame drawn into its
// surface on the CPU and shown, then SDL closed. The viewer's launch to its
// first frame (bench/table.py) is measured against this program's run.
//
//   plasmascape-sdl-first-frame [SCALE]     default 3
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

int main(int argc, char** argv) {
  const int scale = argc > 1 ? std::atoi(argv[1]) : 3;
  // As the viewer asks for its window: no signal handlers of SDL's, the
  // window's own pixels, X11 named.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_getenv("SDL_VIDEODRIVER") == nullptr) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "plasmascape-sdl-first-frame: %s; run it where there is a display\n",
                 SDL_GetError());
    return 1;
  }
  SDL_Window* window = SDL_CreateWindow("first frame", SDL_WINDOWPOS_CENTERED,
                                        SDL_WINDOWPOS_CENTERED, scale * 320, scale * 240, 0);
  SDL_Surface* surface = window != nullptr ? SDL_GetWindowSurface(window) : nullptr;
  if (surface == nullptr) {
    std::fprintf(stderr, "plasmascape-sdl-first-frame: %s\n", SDL_GetError());
    SDL_Quit();
    return 1;
  }
  SDL_LockSurface(surface);
  for (int y = 0; y < surface->h; ++y) {
    std::memset(
        static_cast<char*>(surface->pixels) + static_cast<std::ptrdiff_t>(y) * surface->pitch,
        y & 0xFF, static_cast<std::size_t>(surface->w) * 4);
  }
  SDL_UnlockSurface(surface);
  SDL_UpdateWindowSurface(window);
  // The moment the frame is shown, as the viewer gives it
  // (PLASMASCAPE_FIRST_FRAME_FD).
  if (const char* fd = SDL_getenv("PLASMASCAPE_FIRST_FRAME_FD")) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long ns = static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec;
    if (dprintf(std::atoi(fd), "%lld\n", ns) < 0) return 1;
  }
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
