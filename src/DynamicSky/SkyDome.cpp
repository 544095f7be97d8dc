#include "DynamicSky/SkyDome.h"
