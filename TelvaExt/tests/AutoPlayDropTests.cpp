// The AutoPlay drop: the main program started when it does not run (and its pipe waited
// for on the clock), each dropped item handed to it, and a program of the same name
// counting only in the same letter case.
#include "ExtHostTest.h"
#include "ExtServer.h"
#include "Processes.h"
#include "ScriptedPipeServer.h"
#include "ShellDataObject.h"
#include "TelvaCachePipe.h"
#include "TelvaShellExt.h"
#include "TestHooks.h"

#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

using telvatest::PipeAnswer;
using telvatest::ScriptedPipeServer;
using telvatest::ShellDataObject;

class AutoPlayDropTest : public ExtHostTest {
protected:
    void SetUp() override {
        ExtHostTest::SetUp();
        // The program beside the library; started here it is only recorded.
        std::ofstream(ProgramFolder() + "/Telva.exe") << "program";
        ASSERT_TRUE(Start());
        ASSERT_EQ(Host().Create(CLSID_TelvaShellExt, nullptr, IID_IDropTarget, m_drop.Out()), S_OK);
    }
    void TearDown() override {
        m_drop.p->Release();
        m_drop.p = nullptr;
        if (m_program > 0) {
            kill(m_program, SIGKILL);
            waitpid(m_program, nullptr, 0);
        }
        m_server.Stop();
        win32test::SetClockMode(win32test::ClockMode::Real());
        ExtHostTest::TearDown();
    }

    // Runs a program whose file is called `name` (a copy of sleep) until the test ends.
    void RunProgramNamed(const std::string& name) {
        const std::string folder = ScratchFolder("running");
        const std::string file = folder + "/" + name;
        std::filesystem::copy_file("/bin/sleep", file);
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
        char seconds[] = "30";
        char* argv[] = {const_cast<char*>(file.c_str()), seconds, nullptr};
        ASSERT_EQ(posix_spawn(&m_program, file.c_str(), nullptr, nullptr, argv, environ), 0);
        // Bounded: until /proc shows the program under its own name.
        for (int i = 0; i < 500; ++i) {
            DWORD id = 0;
            if (IsProcessRunning(win32::Utf8ToWide(name + ".exe"), id))
                return;
            usleep(2000);
        }
        FAIL() << "the program did not show";
    }
    HRESULT DropItems(const std::vector<std::wstring>& items, bool withFiles = true) {
        ShellDataObject data(items, withFiles);
        DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
        EXPECT_EQ(m_drop->DragEnter(&data, 0, POINTL{0, 0}, &effect), S_OK);
        EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
        effect = 0;
        EXPECT_EQ(m_drop->DragOver(0, POINTL{1, 1}, &effect), S_OK);
        EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
        effect = DROPEFFECT_LINK;
        const HRESULT hr = m_drop->Drop(&data, 0, POINTL{1, 1}, &effect);
        EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_LINK)) << "the effect is left as it came";
        return hr;
    }
    std::vector<std::pair<int, std::u16string>> Sent() const {
        std::vector<std::pair<int, std::u16string>> sent;
        for (const auto& seen : m_server.Requests())
            sent.emplace_back(seen.command, seen.path);
        return sent;
    }
    std::wstring MainProgram() const { return win32::PosixToWindowsPath(ProgramFolder()) + L"\\Telva.exe"; }

    Held<IDropTarget> m_drop;
    ScriptedPipeServer m_server{BuildCachePipeName()};
    pid_t m_program = -1;
};

TEST_F(AutoPlayDropTest, WithoutTheMainProgramItIsStartedAndEachItemIsHandedOver) {
    ASSERT_TRUE(m_server.Start());
    EXPECT_EQ(DropItems({L"E:\\", L"F:\\DCIM"}), S_OK);
    const auto starts = win32test::ProcessStarts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].application, MainProgram()) << "the Telva.exe beside the library";
    EXPECT_FALSE(starts[0].inheritHandles) << "the program gets none of the host's handles";
    EXPECT_EQ(Sent(), (std::vector<std::pair<int, std::u16string>>{{TELVA_PIPE_AUTOPLAY_DROP, u"E:\\"},
                                                                   {TELVA_PIPE_AUTOPLAY_DROP, u"F:\\DCIM"}}))
        << "one request per item";

    EXPECT_EQ(DropItems({L"E:\\"}, false), S_OK);
    EXPECT_EQ(win32test::ProcessStarts().size(), 2u) << "started if needed also without a file list";
    EXPECT_EQ(Sent().size(), 2u) << "and nothing sent";
}

TEST_F(AutoPlayDropTest, AStartedProgramsPipeIsWaitedForElevenTimesOnTheClock) {
    // The drop's own work (the process list, the start, eleven connection tries) takes real
    // time, which the clock multiplies by its factor. At 100 times, a loaded sanitizer run
    // spent more than 100 ms of it, over the bound that tells short tries from long ones; at
    // 10 times the same work is a small part of it, and one long try per check still is not.
    win32test::SetClockMode(win32test::ClockMode::Scaled(10));
    const DWORD start = GetTickCount();
    EXPECT_EQ(DropItems({L"E:\\"}), S_OK);
    const DWORD waited = GetTickCount() - start;
    EXPECT_GE(waited, 2000u) << "ten pauses of 200 ms between eleven checks";
    EXPECT_LT(waited, 12000u) << "and then given up: each check's own tries are short";
    EXPECT_EQ(win32test::ProcessStarts().size(), 1u);
}

TEST_F(AutoPlayDropTest, ARunningProgramCountsOnlyByItsNameInItsOwnCase) {
    ASSERT_TRUE(m_server.Start());
    RunProgramNamed("Telva");
    EXPECT_EQ(DropItems({L"E:\\"}), S_OK);
    EXPECT_TRUE(win32test::ProcessStarts().empty()) << "running: nothing started";
    EXPECT_EQ(Sent().size(), 1u) << "the item is handed over at once";

    kill(m_program, SIGKILL);
    waitpid(m_program, nullptr, 0);
    m_program = -1;
    RunProgramNamed("telva");
    EXPECT_EQ(DropItems({L"E:\\"}), S_OK);
    EXPECT_EQ(win32test::ProcessStarts().size(), 1u) << "\"telva.exe\" is another program";
}

} // namespace
