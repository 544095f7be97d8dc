#include "Game/ShotLink.h"

namespace {
CPShotLink g_nullLink;
CPShotLink* g_link = nullptr;
}  // namespace

CPShotLink& ShotLink() { return g_link ? *g_link : g_nullLink; }

void SetShotLink(CPShotLink* link) { g_link = link; }
