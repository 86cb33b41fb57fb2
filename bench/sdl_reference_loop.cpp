// The least a window at the VGA rate can cost: one 320 x 200 frame of
// palette indices converted to true colour, streamed to a texture and
// presented into the centred 4:3 box, once per 70.086 Hz deadline, sleeping
// in between. The viewer's window is measured against this loop's CPU use.
//
//   plasmascape-sdl-loop [SECONDS] [SCALE]     defaults: 30 s, scale 3
//
// Prints the frames presented and the user + system CPU seconds it used.
#include <SDL.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "host/windowed/rgb.h"
#include "pc/machine.h"

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& tv) {
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 30.0;
  const int scale = argc > 2 ? std::atoi(argv[2]) : 3;
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "plasmascape-sdl-loop: %s; run it where there is a display\n",
                 SDL_GetError());
    return 1;
  }
  SDL_Window* window = SDL_CreateWindow("plasmascape-sdl-loop", SDL_WINDOWPOS_CENTERED,
                                        SDL_WINDOWPOS_CENTERED, 320 * scale, 240 * scale,
                                        SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
  SDL_Texture* texture = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                                      SDL_TEXTUREACCESS_STREAMING, 320, 200)
                                  : nullptr;
  if (texture == nullptr) {
    std::fprintf(stderr, "plasmascape-sdl-loop: %s; check the display\n", SDL_GetError());
    return 1;
  }

  // A changing picture, so nothing upstream can skip work.
  std::vector<std::uint8_t> indices(pc::kScreenBytes);
  std::vector<std::uint32_t> pixels(pc::kScreenBytes);
  std::vector<std::uint8_t> palette(768);
  for (int i = 0; i < 768; ++i) palette[i] = static_cast<std::uint8_t>(i % 64);
  host::RgbTable table;

  using Clock = std::chrono::steady_clock;
  const std::chrono::duration<double> period(1.0 / pc::kVgaRefreshHz);
  const Clock::time_point t0 = Clock::now();
  const Clock::time_point end =
      t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  long frames = 0;
  bool quit = false;
  for (std::int64_t k = 1; !quit && Clock::now() < end; ++k) {
    for (std::size_t i = 0; i < indices.size(); ++i) {
      indices[i] = static_cast<std::uint8_t>(i + static_cast<std::size_t>(frames));
    }
    table.Refresh(palette.data(), 0);
    host::ConvertFrame(indices.data(), table, pixels.data());
    SDL_UpdateTexture(texture, nullptr, pixels.data(), 320 * 4);
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer, &w, &h);
    SDL_Rect box{0, 0, w, w * 3 / 4};
    if (w * 3 > h * 4) box = {0, 0, h * 4 / 3, h};
    box.x = (w - box.w) / 2;
    box.y = (h - box.h) / 2;
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, &box);
    SDL_RenderPresent(renderer);
    ++frames;

    const Clock::time_point deadline =
        t0 + std::chrono::duration_cast<Clock::duration>(period * static_cast<double>(k));
    for (;;) {
      const auto left = deadline - Clock::now();
      if (left <= std::chrono::milliseconds(2)) {
        std::this_thread::sleep_until(deadline);
        break;
      }
      SDL_Event event;
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count() - 2;
      if (SDL_WaitEventTimeout(&event, static_cast<int>(ms > 1 ? ms : 1)) &&
          event.type == SDL_QUIT) {
        quit = true;
      }
    }
  }
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  std::printf("frames %ld in %.2f s (%.3f Hz), CPU %.3f s (%.1f%% of one core)\n", frames, wall,
              static_cast<double>(frames) / wall, CpuSeconds(), 100.0 * CpuSeconds() / wall);
  SDL_DestroyTexture(texture);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
