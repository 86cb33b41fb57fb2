// Compiled as a program unit would be (linked to the trigonometric tables
// only): the host's header must not be found. See tests/CMakeLists.txt.
#include "host/host.h"
#include "sincos/sincos.h"
