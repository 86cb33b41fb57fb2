// The machine's one state object, private to pc/: everything the PC holds
// for a run, made new by StartMachine.
#pragma once

#include <array>
#include <cstdint>
#include <deque>

#include "pc/machine.h"
#include "pc/pc.h"

namespace pc {

struct Machine {
  Machine();

  Setup setup;

  std::array<std::uint8_t, kScreenBytes> video{};
  std::uint8_t mode = kModeText;

  // DAC: 256 registers of three 6-bit components. Writes collect in a
  // latch and load the register whole after blue.
  std::array<std::uint8_t, 768> palette{};
  std::uint32_t palette_generation = 0;
  std::uint8_t write_index = 0;
  int write_component = 0;
  std::array<std::uint8_t, 3> write_latch{};
  std::uint8_t read_index = 0;
  int read_component = 0;

  // Retrace status: set from the moment the backend's retrace begins until
  // the program has seen it once.
  bool in_retrace = false;
  std::uint32_t retraces = 0;

  // Interrupts and the keyboard controller.
  std::array<InterruptRoutine, 256> vectors{};
  bool interrupts_enabled = true;
  std::uint8_t keyboard_latch = 0;
  bool awaiting_eoi = false;
  std::deque<std::uint8_t> queue;

  // The C run-time library: its generator's state and the last seed.
  std::uint32_t rand_state = 1;
  std::uint16_t seed = 0;

  PortWriteObserver port_observer = nullptr;
};

Machine& M();

}  // namespace pc
