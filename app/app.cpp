// The driver: the key list, the terrain, the landscape, the frame loop with
// its eleven keys, and the frame rate.
#include "app/app.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "keyboard/keyboard.h"
#include "landscape/landscape.h"
#include "mode13h/mode13h.h"
#include "pc/pc.h"
#include "plasma/plasma.h"
#include "sincos/sincos.h"

namespace app {
namespace {

constexpr pc::int16 kMapSize = kMapSide;

// The watched keys, by slot: Q A O P Space W S K L Escape M.
constexpr char kScanCodes[11] = {0x10, 0x1E, 0x18, 0x19, 0x39, 0x11, 0x1F, 0x25, 0x26, 0x01, 0x32};

// The timer's nominal rate in ticks per second, as the rate line uses it.
constexpr double kTicksPerSecond = 18.2;

void PrintKeys() {
  pc::cout << "OK, here's the keys:" << pc::endl;
  pc::cout << "\tQ,A,O,P : move in scape" << pc::endl;
  pc::cout << "\tW,S,K,L : move scape" << pc::endl;
  pc::cout << "\tSPC     : rotate scape" << pc::endl;
  pc::cout << "\tM       : map scape" << pc::endl;
  pc::cout << "\tESC     : e scape" << pc::endl;
}

// The terrain as the program makes it: the generator seeded from the
// clock, then a kMapSize x kMapSize plasma. The caller owns the map.
std::uint8_t** MakeMap() {
  pc::randomize();
  return GeneratePlasma(kMapSize);
}

// Heights 0..255 become 1..29, once.
void Rescale() {
  for (int x = 0; x < kMapSize; ++x) {
    for (int y = 0; y < kMapSize; ++y) {
      map[x][y] = static_cast<std::uint8_t>(map[x][y] / 9 + 1);
    }
  }
}

// From the landscape to the end of the run.
int Fly(LastFrameSink on_last_frame, void* context) {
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
  if (on_last_frame) on_last_frame(context, VirtualScreen);
  ExitMode();
  delete k;

  // No tick elapsed (a run shorter than 1/18.2 s): the rate is taken over
  // one tick, the timer's resolution, rather than divided by zero.
  const pc::int32 ticks = pc::sub32(end, start);
  const double rate = static_cast<double>(frames) * kTicksPerSecond /
                      static_cast<double>(ticks == 0 ? 1 : ticks);
  pc::cout << "FPS: " << pc::Number{rate} << pc::endl;

  return 0;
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

std::vector<std::uint8_t> Terrain() {
  std::uint8_t** columns = MakeMap();
  std::vector<std::uint8_t> heights(static_cast<std::size_t>(kMapSize) * kMapSize);
  for (int y = 0; y < kMapSize; ++y) {
    for (int x = 0; x < kMapSize; ++x) heights[y * kMapSize + x] = columns[x][y];
  }
  for (int x = 0; x < kMapSize; ++x) delete[] columns[x];
  delete[] columns;
  return heights;
}

int Main(LastFrameSink on_last_frame, void* context) {
  PrintKeys();
  InitTrigTables();
  map = MakeMap();
  Rescale();
  return Fly(on_last_frame, context);
}

}  // namespace app
