// The report channel over a real Windows pipe, as a worker writes it through its C runtime
// descriptor: the frames arrive whole, and a pipe whose reader has gone marks the writer
// broken instead of blocking or crashing the worker.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "cli/board_report.h"
#include "workers/report_channel.h"

namespace {

TEST(ReportPipe, FramesArriveWholeThenABrokenPipeIsSeen) {
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, nullptr, 1 << 20));
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(writeEnd), _O_BINARY);
    ASSERT_GE(fd, 0);
    ReportWriter writer(fd);
    BoardReport sent;
    sent.result = BoardResult::DeviceFailure;
    sent.message = "Ошибка программирования!\r\n";
    const std::string big(70000, 'x');  // more than one WriteFile's share
    writer.Send(ReportKind::Line, big);
    writer.Send(ReportKind::Result, EncodeReport(sent));
    EXPECT_FALSE(writer.Broken());

    ReportReader reader;
    std::vector<ReportMessage> got;
    char buffer[4096];
    while (got.size() < 2) {
        DWORD n = 0;
        ASSERT_TRUE(::ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr));
        reader.Feed(buffer, n);
        while (std::optional<ReportMessage> m = reader.Next()) got.push_back(*m);
    }
    EXPECT_EQ(got[0].text, big);
    const std::optional<BoardReport> report = DecodeReport(got[1].text);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->result, BoardResult::DeviceFailure);
    EXPECT_EQ(report->message, sent.message);

    ::CloseHandle(readEnd);
    writer.Send(ReportKind::Line, "after the front end went");
    EXPECT_TRUE(writer.Broken());
    ::_close(fd);
}

}  // namespace
