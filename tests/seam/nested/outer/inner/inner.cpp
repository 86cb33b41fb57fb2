#include "outer/inner/inner.h"
