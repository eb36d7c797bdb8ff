// The client's host functions for scripts; registered before any script
// loads. The built-in ones come with the virtual machine.
#include "App.h"

void cApp::AddHostAPI()
{
}
