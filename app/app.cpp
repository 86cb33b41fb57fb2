// The driver: the key list, the terrain, the landscape, the frame loop with
// its eleven keys, and the frame rate.
#include "app/app.h"

#include <cstring>
#include <iostream>
#include <vector>

#include "app/options.h"
#include "keyboard/keyboard.h"
#include "landscape/landscape.h"
#include "mode13h/mode13h.h"
#include "pc/host.h"
#include "pc/pc.h"
#include "pc/png.h"
#include "plasma/plasma.h"
#include "sincos/sincos.h"

namespace app {
namespace {

constexpr pc::int16 kMapSize = 150;

// The watched keys, by slot: Q A O P Space W S K L Escape M.
constexpr char kScanCodes[11] = {0x10, 0x1E, 0x18, 0x19, 0x39, 0x11,
                                 0x1F, 0x25, 0x26, 0x01, 0x32};

// The timer's nominal rate in ticks per second, as the rate line uses it.
constexpr double kTicksPerSecond = 18.2;

void PrintKeys() {
  std::cout << "OK, here's the keys:" << std::endl;
  std::cout << "\tQ,A,O,P : move in scape" << std::endl;
  std::cout << "\tW,S,K,L : move scape" << std::endl;
  std::cout << "\tSPC     : rotate scape" << std::endl;
  std::cout << "\tM       : map scape" << std::endl;
  std::cout << "\tESC     : e scape" << std::endl;
}

void Seed(const Options& o) {
  if (o.seed) {
    pc::srand(*o.seed);
  } else if (o.script.seed) {
    pc::srand(*o.script.seed);
  } else {
    pc::randomize();
  }
}

// Heights 0..255 become 1..29, once.
void Rescale() {
  for (int x = 0; x < kMapSize; ++x) {
    for (int y = 0; y < kMapSize; ++y) {
      map[x][y] = static_cast<std::uint8_t>(map[x][y] / 9 + 1);
    }
  }
}

int ExportHeightmap(const Options& o) {
  Seed(o);
  std::uint8_t** heights = GeneratePlasma(kMapSize);
  std::vector<std::uint8_t> pixels(kMapSize * kMapSize);
  for (int y = 0; y < kMapSize; ++y) {
    for (int x = 0; x < kMapSize; ++x) pixels[y * kMapSize + x] = heights[x][y];
  }
  for (int x = 0; x < kMapSize; ++x) delete[] heights[x];
  delete[] heights;
  std::string error;
  if (!pc::WriteGrayPng(o.export_heightmap_path, pixels.data(), kMapSize, kMapSize, &error)) {
    pc::ReportError(error);
    return 1;
  }
  return 0;
}

// From the landscape to the end of the run.
int Fly(const Options& o) {
  landscape scape(-40, -30, 35, 40, 40);

  pc::getch();
  if (!EnterMode()) {
    pc::Fail("cannot get 64000 bytes for the off-screen buffer; free some memory and try again");
  }
  SetPallete();
  char scancodes[11];
  std::memcpy(scancodes, kScanCodes, sizeof scancodes);
  k = new keyb(scancodes, 11);

  std::uint8_t running = 1;
  std::uint32_t frames = 0;
  const pc::int32 start = pc::clock();

  while (running) {
    WaitRetrace();
    FramePass(scape, running);
    ++frames;
  }

  const pc::int32 end = pc::clock();
  std::vector<std::uint8_t> last_frame;
  if (!o.screenshot_path.empty()) last_frame.assign(VirtualScreen, VirtualScreen + pc::kScreenBytes);
  ExitMode();
  delete k;

  // No tick elapsed (a run shorter than 1/18.2 s): the rate is taken over
  // one tick, the timer's resolution, rather than divided by zero.
  const pc::int32 ticks = pc::sub32(end, start);
  const double rate = static_cast<double>(frames) * kTicksPerSecond /
                      static_cast<double>(ticks == 0 ? 1 : ticks);
  std::cout << "FPS: " << pc::Number{rate} << std::endl;

  int status = pc::StopMachine(0);
  if (!last_frame.empty()) {
    std::string error;
    if (!pc::WriteFramePng(o.screenshot_path, last_frame.data(), pc::PaletteRegisters(), &error)) {
      pc::ReportError(error);
      status = 1;
    }
  }
  return status;
}

}  // namespace

void FramePass(landscape& scape, std::uint8_t& running) {
  FlipVirtual();  // shows what the previous pass drew
  FillVirtual(0);
  if (k->KeyDown(0)) scape.Move(0, 1);
  if (k->KeyDown(1)) scape.Move(0, -1);
  if (k->KeyDown(2)) scape.Move(-1, 0);
  if (k->KeyDown(3)) scape.Move(1, 0);
  if (k->KeyDown(4)) {
    scape.angle = pc::add16(scape.angle, 5);
    scape.Rotate();
  }
  if (k->KeyDown(5)) scape.Translate(0, 0, 1);
  if (k->KeyDown(6)) scape.Translate(0, 0, -1);
  if (k->KeyDown(7)) scape.Translate(-1, 0, 0);
  if (k->KeyDown(8)) scape.Translate(1, 0, 0);
  if (k->KeyDown(9)) running = 0;
  if (k->KeyDown(10)) scape.Map();
  scape.Project();
  scape.DisplayLines();
}

int Main(int argc, const char* const* argv) {
  Options o;
  if (const auto status = ParseOptions(argc, argv, &o, std::cout, std::cerr)) return *status;
  if (!o.export_heightmap_path.empty()) return ExportHeightmap(o);

  std::string error;
  if (!pc::StartMachine(MakeRunConfig(o), &error)) {
    pc::ReportError(error);
    return 1;
  }

  PrintKeys();
  InitTrigTables();
  Seed(o);
  map = GeneratePlasma(kMapSize);
  Rescale();
  return Fly(o);
}

}  // namespace app
