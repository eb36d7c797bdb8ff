// A short run of the framework until the programs exist: registers a few
// settings, encodes them, and runs the timed main loop for half a second.
#include <iostream>

#include "framework/Application.h"
#include "framework/CVar.h"
#include "framework/Logger.h"
#include "framework/Serializer.h"

namespace
{
class cDemo : public cApplication
{
public:
    cDemo() : cApplication("Tavrune framework demo", nullptr) {}

protected:
    bool Init() override
    {
        SetFPS(100);
        m_Vars.RegisterCVar("sv_port", 31337.0f);
        m_Vars.RegisterCVar("sv_name", std::string("Tavrune Server"));
        cSerializer Data;
        Data.Put(m_Vars.GetText("sv_name"));
        Data.Put(static_cast<Sint32>(m_Vars.GetNumber("sv_port")));
        g_Logger << "Encoded the settings in " << Data.GetLength() << " bytes\n";
        return true;
    }
    bool Frame(float Elapsed) override
    {
        m_Total += Elapsed;
        ++m_Frames;
        return m_Total < 500.0f;
    }
    void Shutdown() override
    {
        g_Logger << "Ran " << m_Frames << " frames in " << m_Total << " ms\n";
    }

private:
    cCVarEngine m_Vars;
    float m_Total = 0.0f;
    int m_Frames = 0;
};
}  // namespace

int main(int, char** argv)
{
    g_Logger.AddStream(std::cout);
    cDemo App;
    App.SetAppPath(argv[0]);
    App.GameLoop(false, true);
    return 0;
}
