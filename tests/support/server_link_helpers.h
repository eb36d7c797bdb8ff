#ifndef TV_TESTS_SERVER_LINK_HELPERS_H
#define TV_TESTS_SERVER_LINK_HELPERS_H

#include <string>
#include <vector>

#include "server_helpers.h"

// A recorded payload, ready to be read.
inline cSerializer Payload(const cFakeNet::sSent& Message)
{
    cSerializer Data;
    Data.PutRaw(Message.Payload);
    return Data;
}

// Longest text the tests accept in a payload.
constexpr size_t TEST_MAX_TEXT = 4096;

// The chat lines sent, as "to kind: text".
inline std::vector<std::string> ChatLines(const cFakeNet& Net)
{
    std::vector<std::string> Lines;
    for (const cFakeNet::sSent& Message : Net.Of(Msg_Chat))
    {
        cSerializer Data = Payload(Message);
        cWireReader In(Data, TEST_MAX_TEXT);
        std::string Text;
        Uint8 Kind = 99;
        EXPECT_TRUE(GetChatToClient(In, Text, Kind));
        Lines.push_back(std::to_string(Message.To) + " " + std::to_string(Kind) + ": " + Text);
    }
    return Lines;
}

// The identifier a Msg_AddEntity or Msg_RemoveEntity carries.
inline Uint32 SentID(const cFakeNet::sSent& Message)
{
    cSerializer Data = Payload(Message);
    Uint32 ID = 0;
    EXPECT_TRUE(Data.Get(ID));
    return ID;
}

// The message numbers sent to To (or to everyone with To -1 itself), in order.
inline std::vector<short> HeadersTo(const cFakeNet& Net, int To)
{
    std::vector<short> Headers;
    for (const cFakeNet::sSent& Message : Net.Sent)
        if (Message.To == To)
            Headers.push_back(Message.Header);
    return Headers;
}

#endif
