// For the targets that drive the hardware: a started machine on the
// headless backend with no end of run, as the program has when it starts.
#pragma once

namespace fuzz {

void StartHeadlessMachine();

}  // namespace fuzz
