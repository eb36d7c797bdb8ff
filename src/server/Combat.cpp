#include "App.h"

// Damage, deaths, scoring and victory. Until the rules exist nothing takes
// damage and no match is won.
void cApp::DealDmg(Uint32, Uint32, float, long) {}
void cApp::KillChar(cChar*, cEntity*) {}
void cApp::Victory(cChar&) {}
