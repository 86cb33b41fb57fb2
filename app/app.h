// The classic driver: the program's own main, from the key list to the rate
// line, on whatever machine has been started. It knows nothing of the
// command line, the hosts or files.
#pragma once

#include <cstdint>
#include <vector>

class landscape;

namespace app {

// The side of the square height map the program flies over.
inline constexpr int kMapSide = 150;

// The height map Main would fly over on this machine, made as Main makes
// it (the C run-time's generator seeded from the machine's clock, then the
// plasma), before Main rescales it to the mesh's heights: kMapSide x
// kMapSide heights 0..255, row by row (element y * kMapSide + x is column
// x, row y). Needs a started machine (pc/machine.h).
std::vector<std::uint8_t> Terrain();

// One pass of the frame loop after its wait for the retrace: show the last
// frame, clear the buffer, apply every held key in slot order (Escape
// clears `running`), project and draw the mesh. Needs graphics mode and the
// keyboard object `k`.
void FramePass(landscape& scape, std::uint8_t& running);

// Called once when the frame loop has ended, before the switch back to text
// mode, with the last frame drawn (pc::kScreenBytes palette indices; the
// DAC still holds the program's palette).
using LastFrameSink = void (*)(void* context, const std::uint8_t* pixels);

// The whole program: the key list, the terrain, the key wait, graphics
// mode, the frame loop until Escape, text mode, the rate line. Needs a
// started machine (pc/machine.h). Returns the program's exit status.
int Main(LastFrameSink on_last_frame = nullptr, void* context = nullptr);

}  // namespace app
