// The program's version, for the version block of Moyuan.rc.
#pragma once

#define MOYUAN_VERSION_NUMBERS 1, 0, 0, 0
#define MOYUAN_VERSION_TEXT "1.0.0.0"
