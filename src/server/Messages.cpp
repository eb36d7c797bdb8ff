#include "App.h"

// Handling of the clients' messages; until it exists a peer takes part in
// nothing.
bool cApp::ProcessMessage(cSerializer&, Uint16, int, void*) { return true; }
