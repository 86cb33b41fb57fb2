#include "low/low.h"
#include "outer/inner/inner.h"
