#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>

#include "image/child_process.h"
#include "system/unique_fd.h"
#include "tests/image/temp_dir.h"

namespace {

// A handle dropped while its program still runs (an error passing out of the converter
// runner) neither blocks nor kills it; the next start reaps it once it has ended.
TEST(ChildProcess, DroppedWhileRunningIsReapedByTheNextStart) {
    TempDir dir;
    WriteScript(dir.Path("slow.hex"), {"pause 100"});
    WriteScript(dir.Path("quick.hex"), {});
    const UniqueFd devNull(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(devNull.Valid());

    pid_t slowPid = -1;
    {
        std::optional<ChildProcess> slow =
            ChildProcess::Spawn(FAKE_CONVERTER, {FAKE_CONVERTER, dir.Path("slow.hex")}, devNull.Get());
        ASSERT_TRUE(slow);
        slowPid = slow->Pid();
    }
    EXPECT_EQ(::kill(slowPid, 0), 0) << "left running, not killed";

    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::optional<ChildProcess> quick =
        ChildProcess::Spawn(FAKE_CONVERTER, {FAKE_CONVERTER, dir.Path("quick.hex")}, devNull.Get());
    ASSERT_TRUE(quick);
    errno = 0;
    EXPECT_EQ(::waitpid(slowPid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    EXPECT_EQ(quick->WaitForExit(5000), ChildProcess::WaitResult::Ended);
}

}  // namespace
