/*
 * Holds the eight player colours and their names, and looks them up by masking any index into
 * range.
 */
#include "PlayerColour.h"

// The mask Index & (PLAYER_COLOUR_COUNT - 1) wraps correctly only for a power of two: with 8, 10 &
// 7 gives 2.
static_assert((PLAYER_COLOUR_COUNT & (PLAYER_COLOUR_COUNT - 1)) == 0, "the index mask needs a power of two");

const GL_Colour gs_PlayerColour[PLAYER_COLOUR_COUNT] = {
    {1.0f, 0.0f, 0.0f, 1.0f},   {0.0f, 0.0f, 1.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 0.0f, 1.0f},
    {0.67f, 0.0f, 0.67f, 1.0f}, {0.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 0.5f, 0.0f, 1.0f}, {0.0f, 0.5f, 0.0f, 1.0f}};

const char* const gs_PlayerColourName[PLAYER_COLOUR_COUNT] = {"Red",    "Blue", "Green",  "Yellow",
                                                              "Violet", "Teal", "Orange", "Dark green"};

const GL_Colour& GetIndexColour(int Index)
{
    return gs_PlayerColour[Index & (PLAYER_COLOUR_COUNT - 1)];
}

std::string GetIndexName(int Index)
{
    return gs_PlayerColourName[Index & (PLAYER_COLOUR_COUNT - 1)];
}
