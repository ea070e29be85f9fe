// WebView2.h includes "EventToken.h" as Windows SDK spells it; MinGW-w64
// ships the same header as eventtoken.h, and Linux file names are
// case-sensitive. This folder is on the include path only beside the SDK's.
#pragma once
#include <eventtoken.h>
