#ifndef TV_TESTS_SCRIPTEDWORLD_H
#define TV_TESTS_SCRIPTEDWORLD_H

// A world for tests of the script-driven objects: the faked host, a script
// registry over a scratch directory, and a level of 10 x 10 tiles of
// 10 x 10 pixels drawn from rows ('#' solid, anything else empty). Scripts
// reach the test through host functions: Note(a, b) records its two
// integers in Calls.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "DeDazazoZar/VirtualMachine.h"
#include "Level.h"
#include "support/LogCapture.h"
#include "support/ScratchDir.h"
#include "support/WorldHost.h"
#include "zoltc/ScriptList.h"

class cScriptedWorld : public ::testing::Test
{
protected:
    using Call = std::pair<Sint32, Sint32>;

    void SetUp() override
    {
        ASSERT_TRUE(m_Scratch.Ok());
        Calls().clear();
        m_VM.Init();
        m_VM.AddHostFunc("Note", [](ZOLT::sScriptInstance*, const ZOLT::HostArgs& a) -> long {
            Calls().emplace_back(static_cast<Sint32>(a[0]->ToInt()), static_cast<Sint32>(a[1]->ToInt()));
            return 0;
        }, {ZOLT::ARG_TYPE_INT, ZOLT::ARG_TYPE_INT});
        m_pScripts = new ZOLTC::cScriptList(m_VM, m_Scratch.Path());
        Draw({".........."});
    }
    void TearDown() override { delete m_pScripts; }

    // Loads ZOLT source as the script of key "w" (again when loaded: the
    // old entry is erased first, as a reload does).
    bool LoadScript(const std::string& Source)
    {
        auto It = m_pScripts->GetScript("w");
        if (It != m_pScripts->end())
            m_pScripts->erase(It);
        const bool HasMain = Source.find("_Main") != std::string::npos;
        m_Scratch.Write("w.zss", "host Note(a, b);\n" + Source + (HasMain ? "" : "func _Main() { }\n"));
        ClearLog();
        const bool Ok = m_pScripts->AddScript("w.zss");
        EXPECT_TRUE(Ok) << LogText();
        return Ok;
    }

    // Rows from the top; the level is 10 tiles square, missing rows and
    // columns empty.
    void Draw(const std::vector<std::string>& Rows)
    {
        m_Level.SetTileSet(&m_Tiles);
        m_Level.Resize(10, 10);
        for (size_t y = 0; y < Rows.size(); ++y)
            for (size_t x = 0; x < Rows[y].size(); ++x)
                m_Level[static_cast<int>(x)][static_cast<int>(y)].Flags = Rows[y][x] == '#' ? BOUND_SOLID : 0;
    }

    static std::vector<Call>& Calls()
    {
        static std::vector<Call> s_Calls;
        return s_Calls;
    }

    cScratchDir m_Scratch;
    cTestHost m_Host;
    ZOLT::cVirtualMachine m_VM;
    ZOLTC::cScriptList* m_pScripts = nullptr;
    cTileSet m_Tiles{"t", 10, 10, 1, 1};
    cLevel m_Level{"L"};
};

#endif
