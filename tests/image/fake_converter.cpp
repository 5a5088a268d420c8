// Stands in for the converter in tests. It takes the source path as a script, one command a
// line, and acts it out:
//   out <hex bytes>   writes the bytes to standard output in one write
//   pause <ms>        sleeps
//   flood <count>     writes count bytes of 16-byte lines "0123456789ABCDE\n"
//   args              writes "argc=N" and one "argv[i]=<text>" line per argument
//   streams           writes "fd0=<target>", "fd2=<target>", "extra=<fds from 3 on or none>"
//   target <size>     writes a binary of size bytes (byte i = i % 251) to the target path
//   detach <ms>       leaves a process behind that holds standard output for ms
//   exit <code>       ends at once with that code
//   kill <signal>     ends by that signal
//   deaf <ms>         ignores SIGTERM, then sleeps
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

void Emit(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t r = ::write(1, bytes.data() + done, bytes.size() - done);
        if (r <= 0) std::exit(4);
        done += static_cast<std::size_t>(r);
    }
}

std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string LinkOf(int fd) {
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    return n < 0 ? "closed" : std::string(target, static_cast<std::size_t>(n));
}

std::string ExtraDescriptors() {
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) return "unknown";
    std::string extra;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const int fd = std::atoi(entry->d_name);
        if (fd < 3 || fd == ::dirfd(dir)) continue;
        if (!extra.empty()) extra += ',';
        extra += std::to_string(fd);
    }
    ::closedir(dir);
    return extra.empty() ? "none" : extra;
}

void WriteTarget(const char* path, long size) {
    std::ofstream out(path, std::ios::binary);
    for (long i = 0; i < size; ++i) out.put(static_cast<char>(i % 251));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::istringstream script;
    {
        // Read whole and closed at once, so that only what the caller handed over is open.
        std::ifstream file(argv[1]);
        if (!file) return 3;
        std::ostringstream text;
        text << file.rdbuf();
        script.str(text.str());
    }
    std::string line;
    while (std::getline(script, line)) {
        std::istringstream words(line);
        std::string command, value;
        words >> command >> value;
        if (command == "out") {
            Emit(FromHex(value));
        } else if (command == "pause") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(value)));
        } else if (command == "flood") {
            const std::string pattern = "0123456789ABCDE\n";
            std::string all;
            for (long n = std::stol(value); n > 0; n -= 16) all += pattern;
            Emit(all);
        } else if (command == "args") {
            Emit("argc=" + std::to_string(argc) + "\n");
            for (int i = 0; i < argc; ++i)
                Emit("argv[" + std::to_string(i) + "]=" + argv[i] + "\n");
        } else if (command == "streams") {
            Emit("fd0=" + LinkOf(0) + "\nfd2=" + LinkOf(2) + "\nextra=" + ExtraDescriptors() + "\n");
        } else if (command == "target" && argc > 2) {
            WriteTarget(argv[2], std::stol(value));
        } else if (command == "detach") {
            if (::fork() == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(value)));
                _exit(0);
            }
        } else if (command == "exit") {
            return std::stoi(value);
        } else if (command == "kill") {
            std::signal(std::stoi(value), SIG_DFL);
            std::raise(std::stoi(value));
        } else if (command == "deaf") {
            std::signal(SIGTERM, SIG_IGN);
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(value)));
        }
    }
    return 0;
}
