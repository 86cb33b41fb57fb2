// Checked as a file of sincos/ would be (tests/CMakeLists.txt): the
// compiler finds the host's private header next door by a relative path,
// which the include paths alone do not stop; the layering check must.
#include "../host/pacer.h"
#include "sincos/sincos.h"
