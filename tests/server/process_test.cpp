// The helpers first: the framework's byte-order functions share their names
// with the C library's macros.
#include "server_helpers.h"
#include "support/FreePort.h"

#include <functional>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// The server as a process on a generated data directory.
namespace
{
class ServerProcess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Port = FreePort();
        ASSERT_NE(m_Port, 0);
        Script("");
    }

    // A start-up script that moves the port and runs Extra.
    void Script(const std::string& Extra)
    {
        m_Data.AddStartupScript("SetConf(\"sv_port\", \"" + std::to_string(m_Port) + "\");\n" + Extra);
    }

    // Runs the server from the data directory's bin/ with Args and Input
    // as standard input; a server still running after Seconds is killed.
    int Run(const std::string& Args, const std::string& Input, int Seconds = 30)
    {
        m_Data.Write("input.txt", Input);
        const std::string Cmd = "cd '" + m_Data.Path() + "/bin' && timeout " + std::to_string(Seconds) +
                                " '" TV_BIN_DIR "/server' " + Args + " < ../input.txt > ../out.txt 2>&1";
        const int Status = std::system(Cmd.c_str());
        return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    }
    // Starts the server in the background with Arg (may be empty) and
    // Input as standard input, waits (generously) until IsUp says it has come
    // up, then checks that it keeps running a moment longer and kills it.
    // False when it never came up or ended by itself.
    bool StaysUp(const char* Arg, const std::string& Input, const std::function<bool()>& IsUp)
    {
        m_Data.Write("input.txt", Input);
        const pid_t Pid = fork();
        if (Pid == 0)
        {
            if (chdir((m_Data.Path() + "/bin").c_str()) != 0 || !freopen("../input.txt", "r", stdin) ||
                !freopen("../out.txt", "w", stdout))
                _exit(127);
            execl(TV_BIN_DIR "/server", "server", Arg, static_cast<char*>(nullptr));
            _exit(127);
        }
        bool Up = false;
        for (int i = 0; i < 300 && !Up && waitpid(Pid, nullptr, WNOHANG) == 0; ++i)
        {
            usleep(100000);
            Up = IsUp();
        }
        usleep(500000);
        const bool Running = waitpid(Pid, nullptr, WNOHANG) == 0;
        kill(Pid, SIGKILL);
        waitpid(Pid, nullptr, 0);
        return Up && Running;
    }
    bool Listening() const
    {
        const int Socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in Address{};
        Address.sin_family = AF_INET;
        Address.sin_port = htons(static_cast<uint16_t>(m_Port));
        Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool Connected = connect(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof Address) == 0;
        close(Socket);
        return Connected;
    }
    std::string Output() const { return ReadFile(m_Data.Path() + "/out.txt"); }
    bool HasLogFile() const
    {
        bool Found = false;
        if (DIR* pDir = opendir(m_Data.Path().c_str()))
        {
            while (dirent* pEntry = readdir(pDir))
            {
                const std::string Name = pEntry->d_name;
                Found = Found || (Name.size() > 4 && Name.compare(Name.size() - 4, 4, ".log") == 0);
            }
            closedir(pDir);
        }
        return Found;
    }
    // The server's log file, named after its start time.
    std::string LogFile() const
    {
        std::string Text;
        if (DIR* pDir = opendir(m_Data.Path().c_str()))
        {
            while (dirent* pEntry = readdir(pDir))
            {
                const std::string Name = pEntry->d_name;
                if (Name.size() > 4 && Name.compare(Name.size() - 4, 4, ".log") == 0)
                    Text += ReadFile(m_Data.Path() + "/" + Name);
            }
            closedir(pDir);
        }
        return Text;
    }
    static std::string ReadFile(const std::string& Path)
    {
        std::ifstream In(Path);
        std::stringstream Text;
        Text << In.rdbuf();
        return Text.str();
    }
    static void ExpectInOrder(const std::string& Text, const std::vector<std::string>& Lines)
    {
        size_t At = 0;
        for (const std::string& Line : Lines)
        {
            const size_t Found = Text.find(Line, At);
            ASSERT_NE(Found, std::string::npos) << "missing, or out of order: " << Line << "\nin:\n" << Text;
            At = Found + Line.size();
        }
    }

    cDataDir m_Data;
    int m_Port = 0;
};
}  // namespace

TEST_F(ServerProcess, StartUpAndShutdownTextsInOrder)
{
    EXPECT_EQ(Run("", "quit\n"), 0);
    const std::vector<std::string> Lines = {
        "Initializing server...\n",
        "Compiling and initializing scripts\n",
        "Server script loaded\n",
        "Compile time: ",
        " ms\n**************************************\n Server Settings\n Name:\t\t\t\tGame Server\n"
        " Map:\t\t\t\tdefault\n Game mode:\t\t\tdm (Deathmatch)\n Max players:\t\t\t8\n"
        " Register to master server:\tno\n Gravity:\t\t\t200\n Jump velocity:\t\t\t200\n"
        " Resolve host:\t\t\tno\n**************************************\n"
        "Loading map \"default\" with resources\n"
        "Setting up network engine\n"
        "There'll be no registration on the master server\n"
        "Going into main loop\n"
        "Your server is now successfully up and running!\n",
        "Shutting down server...\nMain thread was released\n",
    };
    ExpectInOrder(Output(), Lines);
    ExpectInOrder(LogFile(), Lines);
    EXPECT_EQ(Output().find("Invalid command!"), std::string::npos);
}

// Options are exact and case-sensitive; "-nomaster" wins over a script.
TEST_F(ServerProcess, Options)
{
    Script("SetConf(\"sv_master\", \"1\");\n");
    struct
    {
        const char* Args;
        const char* Expected;
    } Cases[] = {
        {"-D --d -Nomaster --nomaster", "Connecting to master server..."},
        {"-nomaster", "There'll be no registration on the master server\n"},
    };
    for (auto& Case : Cases)
    {
        EXPECT_EQ(Run(Case.Args, "exit\n"), 0) << Case.Args;
        const std::string Out = Output();
        ExpectInOrder(Out, {" Register to master server:\tyes\n", Case.Expected, "Shutting down server...\n"});
    }
}

TEST_F(ServerProcess, DaemonWritesOnlyItsLogFileAndReadsNoConsole)
{
    // No console thread: "quit" is never read, so the server runs until
    // it is killed.
    EXPECT_TRUE(StaysUp("-d", "quit\n", [this] { return Listening(); }));
    EXPECT_EQ(Output(), "");
    EXPECT_TRUE(HasLogFile());
}

TEST_F(ServerProcess, TheEndOfStandardInputLeavesTheServerRunning)
{
    EXPECT_TRUE(StaysUp(nullptr, "", [this] { return Output().find("up and running") != std::string::npos; }));
    const std::string Out = Output();
    EXPECT_EQ(Out.find("Invalid command!"), std::string::npos);
    EXPECT_EQ(Out.find("Shutting down server"), std::string::npos);
}

// The console thread is joined at the shutdown: a console that stays open
// (a terminal, a pipe nobody closes) must not keep "quit" from ending the
// server.
TEST_F(ServerProcess, QuitEndsTheServerWhileItsConsoleStaysOpen)
{
    int Console[2];
    ASSERT_EQ(pipe(Console), 0);
    const pid_t Pid = fork();
    if (Pid == 0)
    {
        if (chdir((m_Data.Path() + "/bin").c_str()) != 0 || dup2(Console[0], STDIN_FILENO) < 0 ||
            !freopen("../out.txt", "w", stdout) || dup2(STDOUT_FILENO, STDERR_FILENO) < 0)
            _exit(127);
        close(Console[0]);
        close(Console[1]);
        execl(TV_BIN_DIR "/server", "server", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(Console[0]);
    ASSERT_EQ(write(Console[1], "quit\n", 5), 5);
    int Status = 0;
    pid_t Ended = 0;
    // Generous: a sanitizer build starts slowly.
    for (int i = 0; i < 600 && Ended == 0; ++i)
    {
        usleep(100000);
        Ended = waitpid(Pid, &Status, WNOHANG);
    }
    if (Ended == 0)
    {
        kill(Pid, SIGKILL);
        waitpid(Pid, nullptr, 0);
    }
    close(Console[1]);
    ASSERT_EQ(Ended, Pid) << "still running with its console open\n" << Output();
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Status << "\n" << Output();
    ExpectInOrder(Output(), {"Your server is now successfully up and running!\n",
                             "Shutting down server...\nMain thread was released\n"});
}
