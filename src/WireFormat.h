#ifndef TV_WORLD_WIREFORMAT_H
#define TV_WORLD_WIREFORMAT_H

// The game's wire format, listed once: every message number, the payload
// of every message in each direction, every record and the parts of the
// entity-state block. MessageType is derived from the first list; the
// builders and readers of Protocol.h are checked against all of them by a
// unit test, and the raw-protocol test client's tables by a test that reads
// this list from a small printing tool. Changing a line here changes what
// both checks expect, so a layout is never changed on one side only.
//
// A field is "name:kind", fields are separated by one space. Kinds:
//   u8 bool i16 u16 i32 u32 f32   one value (integers big-endian, floats
//                                 little-endian IEEE single)
//   str                           u16 byte count and the bytes
//   point                         f32 x, f32 y
//   rect                          i16 x, i16 y, u16 w, u16 h
//   state                         an entity-state block (TV_WIRE_STATE_PARTS)
//   any record name of TV_WIRE_RECORDS
// A field may end with a condition; without it the field is always there:
//   ?f=N   only when the integer field f read before equals N
//   ?f<0   only when the integer field f read before is negative
//   ?f     only when the text field f read before is not empty
//   ?rest  only when bytes remain (the last field only)

// X(Name, Number): Msg_<Name>. Numbers 3 to 5 and 15 to 21 are reserved:
// nobody sends them (they have no payload below) and receivers treat them
// as unknown.
// clang-format off
#define TV_WIRE_MESSAGES(X) \
    X(Init,          0)  /* the version check and the greeting */            \
    X(Ping,          1)  /* a value the client echoes unchanged */           \
    X(ConnectError,  2)  /* why a connection is refused */                   \
    X(CharInvld,     3)  /* reserved */                                      \
    X(GotIt,         4)  /* reserved */                                      \
    X(TrnInv,        5)  /* reserved */                                      \
    X(Connected,     6)  /* the join sequence is complete */                 \
    X(Kick,          7)  /* the player is removed, with the reason */        \
    X(Join,          8)  /* start the join sequence */                       \
    X(Profile,       9)  /* a player's name */                               \
    X(AddEntity,     10) /* a new entity with its first state */             \
    X(Entity,        11) /* an entity's changed state */                     \
    X(RemoveEntity,  12) /* an entity is gone */                             \
    X(Chat,          13) /* a chat line */                                   \
    X(Command,       14) /* a typed command line */                          \
    X(Label,         15) /* reserved */                                      \
    X(FileStart,     16) /* reserved */                                      \
    X(FileData,      17) /* reserved */                                      \
    X(FileEnd,       18) /* reserved */                                      \
    X(FileQueryNext, 19) /* reserved */                                      \
    X(FileComplete,  20) /* reserved */                                      \
    X(UpdStats,      21) /* reserved */                                      \
    X(MoveRequest,   22) /* a movement key pressed or released */            \
    X(MouseRequest,  23) /* a mouse button or aim */                         \
    X(AddWeapon,     24) /* a weapon type */                                 \
    X(Equip,         25) /* a player's weapon and its ammunition */          \
    X(SelectWeapon,  26) /* a weapon selection */                            \
    X(Stats,         27) /* a player's score and deaths */                   \
    X(Resource,      28) /* a level data file to load */                     \
    X(Map,           29) /* one level's background and music */              \
    X(PlaySnd,       30) /* a sound to play */                               \
    X(UpdateServer,  31) /* the server's listing at the master server */     \
    X(JoinTeam,      32) /* a team choice, or a player's team */             \
    X(Spectate,      33) /* another level to watch, or the level to show */  \
    X(Refresh,       34) /* the local-network query and its answer */

// X(Name, Direction, Fields): the payload of Msg_<Name> sent to the server
// (TO_SERVER) or to clients (TO_CLIENT).
#define TV_WIRE_PAYLOADS(X) \
    X(Init,         TO_SERVER, "guid:i32")                                    \
    X(Init,         TO_CLIENT, "slots:i16 player:i16 game_speed:f32 teams:i16") \
    X(Ping,         TO_SERVER, "value:u32")                                   \
    X(Ping,         TO_CLIENT, "value:u32")                                   \
    X(ConnectError, TO_CLIENT, "reason:u8")                                   \
    X(Connected,    TO_CLIENT, "")                                            \
    X(Kick,         TO_CLIENT, "reason:str")                                  \
    X(Join,         TO_SERVER, "")                                            \
    X(Profile,      TO_SERVER, "name:str")                                    \
    X(Profile,      TO_CLIENT, "player:i16 name:str")                         \
    X(AddEntity,    TO_CLIENT, "id:u32 type:u8 player:i32?type=1 state:state?rest") \
    X(Entity,       TO_CLIENT, "id:u32 state:state") /* never the box */      \
    X(RemoveEntity, TO_CLIENT, "id:u32")                                      \
    X(Chat,         TO_SERVER, "text:str")                                    \
    X(Chat,         TO_CLIENT, "text:str kind:u8")                            \
    X(Command,      TO_SERVER, "text:str")                                    \
    X(MoveRequest,  TO_SERVER, "key:i32 pressed:u8")                          \
    X(MouseRequest, TO_SERVER, "action:u8 buttons:u8 x:f32 y:f32")            \
    X(AddWeapon,    TO_CLIENT, "weapon:Weapon")                               \
    X(Equip,        TO_CLIENT, "player:i16 weapon:str ammo:i16?weapon")       \
    X(SelectWeapon, TO_SERVER, "selected:SelectedWeapon")                     \
    X(SelectWeapon, TO_CLIENT, "player:i16 selected:SelectedWeapon")         \
    X(Stats,        TO_CLIENT, "player:i16 score:i32 deaths:i32")             \
    X(Resource,     TO_CLIENT, "resource:Resource")                           \
    X(Map,          TO_CLIENT, "level:LevelData")                             \
    X(PlaySnd,      TO_CLIENT, "sound:PlaySound")                             \
    X(UpdateServer, TO_SERVER, "info:ServerInfo")                             \
    X(JoinTeam,     TO_SERVER, "team:i16")                                    \
    X(JoinTeam,     TO_CLIENT, "player:i16 team:i16")                         \
    X(Spectate,     TO_SERVER, "value:i16 next:bool level:str?value<0")       \
    X(Spectate,     TO_CLIENT, "mode:u8 level:str")                           \
    X(Refresh,      TO_SERVER, "") /* the query */                            \
    X(Refresh,      TO_CLIENT, "info:ServerInfo") /* the answer */

// X(Name, Fields): the records, each written as its fields in order.
#define TV_WIRE_RECORDS(X) \
    X(Colour,         "r:f32 g:f32 b:f32 a:f32")                                         \
    X(Position,       "x:f32 y:f32 x_vel:f32 y_vel:f32 x_acc:f32 y_acc:f32 rot:f32 rot_vel:f32 level:str direction:u8") \
    X(Resource,       "type:u32 file:str")                                               \
    X(LevelData,      "level_name:str background:str music:str")                         \
    X(Health,         "hp:f32 current_hp:f32 hp_reg:f32")                                \
    X(ColourStruct,   "red1:u8 green1:u8 blue1:u8 alpha1:u8 left1:u32 red2:u8 green2:u8 blue2:u8 alpha2:u8 left2:u32") \
    X(PlaySound,      "sound_file:str x:f32 y:f32 level:str volume:u8")                  \
    X(Weapon,         "type:i16 name:str anim:str cooldown:u32 max_ammo:i16")            \
    X(SelectedWeapon, "category:i16 index:i16")                                          \
    X(MiniMap,        "type:u8 colour:Colour")                                           \
    X(Animation,      "name:str length:f32 elapsed:f32")                                 \
    X(ServerInfo,     "name:str address:str slots:i32 players:i32 port:u16 map:str")

// X(Bit, Name, Kind): the parts of an entity-state block. The block is a u8
// of these bits, then the part of each bit set, in this order; bit 2 names
// no part and carries nothing.
#define TV_WIRE_STATE_PARTS(X) \
    X(1,   position, Position)     \
    X(4,   animation, Animation)   \
    X(8,   bounds, rect)           \
    X(16,  health, Health)         \
    X(32,  scale, point)           \
    X(64,  colour, ColourStruct)   \
    X(128, minimap, MiniMap)
// clang-format on

#endif
