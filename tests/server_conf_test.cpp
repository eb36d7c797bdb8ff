#include "server_helpers.h"
