// Checked as a file of app/ would be (tests/CMakeLists.txt): the classic
// driver reaching the PNG writer by a relative path builds, links and
// writes a file unless the layering check refuses it.
#include "../formats/png.h"
#include "app/app.h"
