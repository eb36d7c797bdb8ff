#ifndef TV_WORLD_PLAYERCOLOUR_H
#define TV_WORLD_PLAYERCOLOUR_H

#include <string>

#include "framework/Colour.h"

// The eight player colours and their names. Players, teams, flags and
// bases take them by index, in texts and on the mini-map.

// Indices are taken modulo this (Index & 7), so any number names a colour.
constexpr int PLAYER_COLOUR_COUNT = 8;

extern const GL_Colour gs_PlayerColour[PLAYER_COLOUR_COUNT];
extern const char* const gs_PlayerColourName[PLAYER_COLOUR_COUNT];

// Entry Index & 7: -1 gives entry 7, 9 gives entry 1.
const GL_Colour& GetIndexColour(int Index);
std::string GetIndexName(int Index);

#endif
