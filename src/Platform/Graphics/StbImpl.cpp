// The one translation unit that compiles stb's DXT compressor (images are decoded elsewhere).
#include <cstring>

#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>
