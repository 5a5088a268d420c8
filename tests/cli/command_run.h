/*
 * Helpers for the command-line tests. Command starts the program with posix_spawn, takes standard
 * input from /dev/null and sends standard output and standard error to two files in a folder.
 * Wait() reaps the child and only then reads those files, so output is seen once the program has
 * ended; a Command that is never waited for is killed and reaped by its destructor. OpenWatch uses
 * inotify to notice any open of a device node after the watch was made, so a test can show that a
 * port was left alone.
 */
#pragma once
// Runs m256prog-cli as a child process with its output in files, and watches a port for
// being opened.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace cli_test {

// A missing or unreadable file gives empty text, not an error, so a test can poll for a file that
// does not exist yet.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + path);
}

// An executable script: `firstLine` and then `body`.
inline void WriteScript(const std::string& path, const std::string& body, const std::string& firstLine = "#!/bin/sh") {
    WriteFile(path, firstLine + "\n" + body + "\n");
    if (::chmod(path.c_str(), 0755) != 0) throw std::runtime_error("cannot chmod " + path);
}

// Splits on '\n' only: "a\nb\n" gives "a" and "b" with no empty last line, and a '\r' stays part
// of its line.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A temporary folder whose name holds a blank; removed with everything in it.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp rewrites the trailing XXXXXX in place, so the name has to be a writable array.
        char name[] = "/tmp/m256 cli test XXXXXX";
        if (::mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp");
        path_ = name;
    }
    // Single quotes keep the blank in the path from splitting it into two shell words.
    ~TempFolder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

struct Finished {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

// The program, running; Wait() collects it. Its output goes to files in `folder`.
class Command {
public:
    Command(const std::vector<std::string>& arguments, const std::string& folder,
            const std::vector<std::string>& environment = {})
        : outPath_(folder + "/stdout.txt"), errPath_(folder + "/stderr.txt") {
        // The char* vectors point into `words` and `env`, which have to stay alive until
        // posix_spawn returns; CLI_PROGRAM is both argv[0] and the path that is started.
        std::vector<std::string> words{CLI_PROGRAM};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
        env.insert(env.end(), environment.begin(), environment.end());
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // These actions run in the child before exec: stdin is /dev/null, so the program never
        // waits for input, and O_TRUNC means a folder reused between runs holds only the latest
        // output.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int r = posix_spawn(&pid_, CLI_PROGRAM, &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (r != 0) throw std::runtime_error("cannot start " CLI_PROGRAM);
    }
    // A Command that is left early, for example when an assertion returns, is killed and reaped so
    // no child outlives the test.
    ~Command() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    void Signal(int signal) const { ::kill(pid_, signal); }
    pid_t Pid() const { return pid_; }

    Finished Wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // With pid_ cleared, the destructor does not signal a pid that has been reaped and may be
        // reused.
        pid_ = -1;
        Finished done;
        // A normal exit gives its code; a death by signal gives 128 plus the signal's number, so
        // SIGKILL (9) reads as 137.
        done.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        done.out = ReadFile(outPath_);
        done.err = ReadFile(errPath_);
        return done;
    }

private:
    std::string outPath_;
    std::string errPath_;
    pid_t pid_ = -1;
};

inline Finished RunCommand(const std::vector<std::string>& arguments, const std::string& folder,
                    const std::vector<std::string>& environment = {}) {
    return Command(arguments, folder, environment).Wait();
}

// Notes every open of a file (a port's device node) from the moment it is made.
class OpenWatch {
public:
    explicit OpenWatch(const std::string& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ < 0 || ::inotify_add_watch(fd_, path.c_str(), IN_OPEN) < 0)
            throw std::runtime_error("cannot watch " + path);
    }
    ~OpenWatch() { ::close(fd_); }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;
    // Any bytes read mean at least one IN_OPEN event is queued; the read consumes them, so a later
    // call reports only later opens.
    bool Opened() const {
        char events[4096];
        return ::read(fd_, events, sizeof events) > 0;
    }

private:
    int fd_;
};

// Counts every byte below 0x20 except '\n', and DEL, so a '\r', a tab or an escape sequence is
// caught; bytes from 0x80 up, as in UTF-8 Cyrillic, are not.
inline bool HasControlCharacters(const std::string& text) {
    for (char c : text)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F) return true;
    return false;
}

}  // namespace cli_test
