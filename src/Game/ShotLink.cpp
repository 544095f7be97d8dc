/*
 * Holds one global link pointer; while it is null, callers get a static do-nothing link.
 */
#include "Game/ShotLink.h"

namespace {
CPShotLink g_nullShotLink;
CPShotLink* g_shotLink = nullptr;
}  // namespace

CPShotLink& ShotLink() { return g_shotLink ? *g_shotLink : g_nullShotLink; }

void SetShotLink(CPShotLink* link) { g_shotLink = link; }
