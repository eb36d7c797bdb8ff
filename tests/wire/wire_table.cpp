// Prints the game's wire list (WireFormat.h) and the protocol's constants,
// one item a line, for the test that compares the raw-protocol test
// client's tables with them:
//   message <number> <name>
//   payload <name> <direction> <fields...>
//   record <name> <fields...>
//   part <bit> <name> <kind>
//   constant <name> <value>
#include <cstdio>

#include "Protocol.h"

int main()
{
#define TV_MESSAGE(Name, Number) std::printf("message %d %s\n", Number, #Name);
    TV_WIRE_MESSAGES(TV_MESSAGE)
#undef TV_MESSAGE
#define TV_PAYLOAD(Name, Direction, Fields) std::printf("payload %s %s %s\n", #Name, #Direction, Fields);
    TV_WIRE_PAYLOADS(TV_PAYLOAD)
#undef TV_PAYLOAD
#define TV_RECORD(Name, Fields) std::printf("record %s %s\n", #Name, Fields);
    TV_WIRE_RECORDS(TV_RECORD)
#undef TV_RECORD
#define TV_PART(Bit, Name, Kind) std::printf("part %d %s %s\n", Bit, #Name, #Kind);
    TV_WIRE_STATE_PARTS(TV_PART)
#undef TV_PART

#define TV_CONSTANT(Name) std::printf("constant %s %lld\n", #Name, static_cast<long long>(Name));
    TV_CONSTANT(NETWORK_GUID)
    TV_CONSTANT(ET_ENTITY)
    TV_CONSTANT(ET_CHAR)
    TV_CONSTANT(ENTITY_POSITION)
    TV_CONSTANT(ENTITY_ANIMATION)
    TV_CONSTANT(ENTITY_BOUNDS)
    TV_CONSTANT(ENTITY_HEALTH)
    TV_CONSTANT(ENTITY_SCALE)
    TV_CONSTANT(ENTITY_COLOUR)
    TV_CONSTANT(ENTITY_MINIMAP)
    TV_CONSTANT(ENTITY_EVERYTHING)
    TV_CONSTANT(ENTITY_MOST)
    TV_CONSTANT(KEY_LEFT)
    TV_CONSTANT(KEY_RIGHT)
    TV_CONSTANT(KEY_UP)
    TV_CONSTANT(KEY_USE)
    TV_CONSTANT(KEY_MAX)
    TV_CONSTANT(KEY_DOWN)
    TV_CONSTANT(KEY_BLOCK)
    TV_CONSTANT(KEY_HIT)
    TV_CONSTANT(KEY_LEAVEARENA)
    TV_CONSTANT(RESOURCE_MAP)
    TV_CONSTANT(WEAPON_MELEE)
    TV_CONSTANT(WEAPON_PISTOL)
    TV_CONSTANT(WEAPON_SHOTGUN)
    TV_CONSTANT(WEAPON_RIFLE)
    TV_CONSTANT(WEAPON_GRENADE)
    TV_CONSTANT(CONNECT_ERROR_VERSION)
    TV_CONSTANT(CONNECT_ERROR_FULL)
    TV_CONSTANT(MOUSE_RELEASED)
    TV_CONSTANT(MOUSE_PRESSED)
    TV_CONSTANT(MOUSE_MOTION)
    TV_CONSTANT(MOUSE_BUTTON_LEFT)
    TV_CONSTANT(MOUSE_BUTTON_RIGHT)
    TV_CONSTANT(CHAT_PLAYER_LIST)
    TV_CONSTANT(CHAT_BOARD)
    TV_CONSTANT(CHAT_CONSOLE_LOG)
#undef TV_CONSTANT
    return 0;
}
