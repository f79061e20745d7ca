// WebView2.h includes this name; MinGW-w64 spells the header in lower case.
#pragma once
#include <eventtoken.h>
