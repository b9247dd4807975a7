// run_isolated: runs one test command in a world of its own and leaves nothing behind.
//
//   run_isolated [--x11 WxHxD] [--dbus] [--keyring] [--lock NAME]... [--timeout SECONDS] -- command [args...]
//
// Always: a fresh HOME with its own config, data, cache, state and runtime folders and its own
// TMPDIR, all removed afterwards; no display and no session bus unless asked for.
//   --x11 WxHxD   a private Xvfb with one screen of that size; the server picks a free display
//                 number itself (-displayfd), so parallel runs never race for one; cookie access.
//   --dbus        a private session bus (dbus-daemon). Services it starts on demand (a keyring
//                 asked for by the program under test, a portal) are children of this run too.
//   --keyring     an unlocked gnome-keyring on that bus as the Secret Service (implies --dbus).
//   --lock NAME   holds a lock shared by every run on this machine (every build folder and
//                 worktree), for tests that must bind fixed ports; waits while another run holds it.
//   --timeout S   ends the command after S seconds, lists what was still running, and fails.
//
// Every process the command starts, or causes to be started (daemons that detach, services the
// bus starts), ends with the run: this program is the "child subreaper" of everything below it,
// so orphans come to it instead of to init. When the command has ended, the bus is stopped first
// (its clients see it go and quit on their own), then anything still running is ended (and named
// on stderr), and the X server last. What the X server, the bus and the services the bus started
// printed is shown when the test fails. Only then does this program exit, so that a caller waiting
// for the end of the output (ctest reads the output until every writer has closed it) is never
// held up by a straggler.
//
// The exit code is the command's; a command killed by a signal is reported by the same signal.

#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <map>
#include <optional>
#include <poll.h>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

volatile sig_atomic_t g_stopRequested = 0;

void onStopSignal(int) { g_stopRequested = 1; }

void say(const std::string& text) {
    const std::string line = "run_isolated: " + text + "\n";
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
}

[[noreturn]] void die(const std::string& text) {
    say(text);
    std::exit(125);
}

struct Options {
    std::string x11Screen;  // empty: no X server
    bool dbus = false;
    bool keyring = false;
    std::vector<std::string> locks;
    int timeoutSeconds = 0;  // 0: none
    std::vector<std::string> command;
};

Options parse(int argc, char* argv[]) {
    Options options;
    int i = 1;
    auto value = [&](const char* name) -> std::string {
        if (i + 1 >= argc) die(std::string(name) + " needs a value");
        return argv[++i];
    };
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg == "--x11") {
            options.x11Screen = value("--x11");
        } else if (arg == "--dbus") {
            options.dbus = true;
        } else if (arg == "--keyring") {
            options.keyring = options.dbus = true;
        } else if (arg == "--lock") {
            const std::string name = value("--lock");
            if (name.empty() || name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_-") != std::string::npos)
                die("a lock name has only a-z, 0-9, '_' and '-'");
            options.locks.push_back(name);
        } else if (arg == "--timeout") {
            options.timeoutSeconds = std::atoi(value("--timeout").c_str());
        } else {
            die("unknown option " + arg + " (the command comes after --)");
        }
    }
    for (; i < argc; ++i) options.command.emplace_back(argv[i]);
    if (options.command.empty()) die("no command given (run_isolated [options] -- command [args...])");
    return options;
}

// --- processes ------------------------------------------------------------------------------

struct ProcessInfo {
    pid_t parent = 0;
    char state = '?';
    std::string name;
};

// Every process on the machine, read from /proc.
std::map<pid_t, ProcessInfo> processTable() {
    std::map<pid_t, ProcessInfo> table;
    DIR* proc = opendir("/proc");
    if (!proc) return table;
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string text;
        if (!std::getline(stat, text)) continue;
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const auto open = text.find('(');
        const auto close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 > text.size()) continue;
        ProcessInfo info;
        info.name = text.substr(open + 1, close - open - 1);
        std::istringstream rest(text.substr(close + 2));
        rest >> info.state >> info.parent;
        table[pid_t(pid)] = info;
    }
    closedir(proc);
    return table;
}

// The processes below this one that have not been reaped: living ones, and ended ones whose
// parent is this program (the others are their parents' to reap).
std::map<pid_t, ProcessInfo> descendants() {
    const auto table = processTable();
    std::map<pid_t, std::vector<pid_t>> children;
    for (const auto& [pid, info] : table) children[info.parent].push_back(pid);
    std::map<pid_t, ProcessInfo> found;
    std::vector<pid_t> pending{getpid()};
    while (!pending.empty()) {
        const pid_t parent = pending.back();
        pending.pop_back();
        for (const pid_t child : children[parent]) {
            if (found.count(child)) continue;
            const ProcessInfo& info = table.at(child);
            const bool ended = info.state == 'Z' || info.state == 'X';
            if (!ended || parent == getpid()) found[child] = info;
            pending.push_back(child);
        }
    }
    return found;
}

// Reaps every child that has ended (orphans come here too); records the status of `watched`.
void reapChildren(pid_t watched, std::optional<int>* watchedStatus) {
    for (;;) {
        int status = 0;
        const pid_t pid = waitpid(-1, &status, WNOHANG);
        if (pid <= 0) return;
        if (pid == watched && watchedStatus) *watchedStatus = status;
    }
}

void pause(std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }

// Waits until `done()` or the deadline, reaping children meanwhile.
template <typename Done>
bool waitUntil(Clock::time_point deadline, Done done) {
    for (;;) {
        reapChildren(0, nullptr);
        if (done()) return true;
        if (Clock::now() >= deadline) return false;
        pause(std::chrono::milliseconds(20));
    }
}

// Waits for the child `pid` to end and gives its status.
bool waitUntilReaped(pid_t pid, std::optional<int>* status, Clock::duration patience) {
    const auto deadline = Clock::now() + patience;
    for (;;) {
        reapChildren(pid, status);
        if (status->has_value()) return true;
        if (Clock::now() >= deadline) return false;
        pause(std::chrono::milliseconds(20));
    }
}

bool alive(pid_t pid) {
    const auto all = descendants();
    return all.count(pid) > 0;
}

// Starts a process with the given file descriptor mappings (target fd -> source fd); it dies
// with this program should this program be killed outright.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::pair<int, int>>& fds = {},
            bool ownProcessGroup = false) {
    const pid_t pid = fork();
    if (pid < 0) die(std::string("fork failed: ") + std::strerror(errno));
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (ownProcessGroup) setpgid(0, 0);
        for (const auto& [target, source] : fds) {
            if (target == source) {
                fcntl(target, F_SETFD, 0);
            } else {
                dup2(source, target);
            }
        }
        signal(SIGPIPE, SIG_DFL);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        const std::string message = "run_isolated: cannot start " + argv[0] + ": " + std::strerror(errno) + "\n";
        [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, message.data(), message.size());
        _exit(127);
    }
    return pid;
}

// Reads one line that a child writes to `fd`, for at most `seconds`; empty when none came.
std::string readLine(int fd, int seconds, pid_t writer) {
    std::string line;
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char c = 0;
            const ssize_t n = read(fd, &c, 1);
            if (n <= 0) break;
            if (c == '\n') return line;
            line += c;
        } else if (!alive(writer)) {
            break;
        }
    }
    return {};
}

void terminate(pid_t pid, Clock::duration patience) {
    if (!alive(pid)) return;
    kill(pid, SIGTERM);
    if (!waitUntil(Clock::now() + patience, [&] { return !alive(pid); })) {
        kill(pid, SIGKILL);
        waitUntil(Clock::now() + std::chrono::seconds(5), [&] { return !alive(pid); });
    }
}

// --- the private world ------------------------------------------------------------------------

std::string g_root;

int removeEntry(const char* path, const struct stat*, int, FTW*) { return remove(path); }

void removeRoot() {
    if (!g_root.empty()) nftw(g_root.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

void makeFolder(const std::string& path, mode_t mode = 0700) {
    if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST) die("cannot create " + path + ": " + std::strerror(errno));
}

void makeHome() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zilo-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) die(std::string("cannot create a private folder: ") + std::strerror(errno));
    g_root = buffer.data();
    const std::string home = g_root + "/home";
    makeFolder(home);
    makeFolder(home + "/.config");
    makeFolder(home + "/.local");
    makeFolder(home + "/.local/share");
    makeFolder(home + "/.local/state");
    makeFolder(home + "/.cache");
    makeFolder(g_root + "/run");
    makeFolder(g_root + "/tmp");
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("XDG_STATE_HOME", (home + "/.local/state").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (g_root + "/run").c_str(), 1);
    setenv("TMPDIR", (g_root + "/tmp").c_str(), 1);
    // Nothing of the caller's desktop session leaks in.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS",
                             "GNOME_KEYRING_CONTROL", "SSH_AUTH_SOCK", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP",
                             "SESSION_MANAGER"})
        unsetenv(name);
    // Qt and libdbus take this as "there is no session bus" and never start one of their own.
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

std::string randomBytes(size_t count) {
    std::string bytes(count, '\0');
    std::ifstream random("/dev/urandom", std::ios::binary);
    if (!random.read(bytes.data(), std::streamsize(count))) die("cannot read /dev/urandom");
    return bytes;
}

// An X authority file with one cookie for any display on this host (FamilyWild, no display
// number): the server accepts the cookie, and every client finds it whatever display it opens.
void writeXAuthority(const std::string& path, const std::string& cookie) {
    std::string record;
    auto put16 = [&](size_t v) {
        record += char((v >> 8) & 0xff);
        record += char(v & 0xff);
    };
    auto putField = [&](const std::string& field) {
        put16(field.size());
        record += field;
    };
    put16(0xffff);  // FamilyWild
    putField("");   // address
    putField("");   // display number
    putField("MIT-MAGIC-COOKIE-1");
    putField(cookie);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 || write(fd, record.data(), record.size()) != ssize_t(record.size())) die("cannot write " + path);
    close(fd);
}

// The servers' own messages (and those of the services the bus starts) go to files in the private
// folder; they are shown when the test fails.
int openLog(const std::string& name) {
    const std::string path = g_root + "/" + name;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) die("cannot create " + path);
    return fd;
}

void showLog(const std::string& name, const std::string& what) {
    std::ifstream file(g_root + "/" + name);
    std::stringstream text;
    text << file.rdbuf();
    if (text.str().empty()) return;
    say(what + ":");
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, text.str().data(), text.str().size());
}

pid_t startX11(const std::string& screen) {
    const std::string authority = g_root + "/Xauthority";
    writeXAuthority(authority, randomBytes(16));
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) die("pipe failed");
    // The server listens on the first free display number and writes it to fd 3.
    const int log = openLog("xvfb.log");
    const pid_t server = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-auth",
                                authority, "-noreset"},
                               {{3, pipeFds[1]}, {STDOUT_FILENO, log}, {STDERR_FILENO, log}});
    close(pipeFds[1]);
    close(log);
    const std::string display = readLine(pipeFds[0], 60, server);
    close(pipeFds[0]);
    if (display.empty()) {
        showLog("xvfb.log", "Xvfb said");
        die("Xvfb did not start (is it installed? scripts/install-deps)");
    }
    setenv("DISPLAY", (":" + display).c_str(), 1);
    setenv("XAUTHORITY", authority.c_str(), 1);
    return server;
}

pid_t startBus() {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) die("pipe failed");
    const int log = openLog("bus.log");
    const pid_t bus = spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=3"},
                            {{3, pipeFds[1]}, {STDOUT_FILENO, log}, {STDERR_FILENO, log}});
    close(pipeFds[1]);
    close(log);
    const std::string address = readLine(pipeFds[0], 60, bus);
    close(pipeFds[0]);
    if (address.empty()) {
        showLog("bus.log", "dbus-daemon said");
        die("dbus-daemon did not start (is it installed? scripts/install-deps)");
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    return bus;
}

// gnome-keyring-daemon --unlock creates the login keyring with the password it reads, unlocked,
// then detaches; its starting process ends once the daemon serves, and the detached daemon
// becomes a child of this program.
void startKeyring() {
    int input[2];
    if (pipe2(input, O_CLOEXEC) != 0) die("pipe failed");
    const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int log = openLog("bus.log");
    const pid_t starter = spawn({"gnome-keyring-daemon", "--unlock", "--components=secrets"},
                                {{STDIN_FILENO, input[0]}, {STDOUT_FILENO, devNull}, {STDERR_FILENO, log}});
    close(input[0]);
    close(devNull);
    close(log);
    const std::string password = "zilo-test-keyring";
    [[maybe_unused]] const ssize_t written = write(input[1], password.data(), password.size());
    close(input[1]);
    std::optional<int> status;
    const bool ended = waitUntilReaped(starter, &status, std::chrono::seconds(60));
    if (!ended || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
        showLog("bus.log", "gnome-keyring-daemon said");
        die("gnome-keyring-daemon did not start");
    }
}

std::vector<int> takeLocks(const std::vector<std::string>& names) {
    std::vector<int> held;
    for (const auto& name : names) {
        // Under /tmp, not TMPDIR: every run on the machine must see the same file.
        // flock needs no write access; the file may belong to another user.
        const std::string path = "/tmp/zilo-test-lock-" + name;
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0 && errno == ENOENT) fd = open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0 && errno == EEXIST) fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) die("cannot open the lock " + path + ": " + std::strerror(errno));
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            say("waiting for the lock " + name + " (another test run holds it)");
            if (flock(fd, LOCK_EX) != 0) die("cannot take the lock " + path);
        }
        held.push_back(fd);
    }
    return held;
}

std::string describe(const std::map<pid_t, ProcessInfo>& processes) {
    std::string text;
    for (const auto& [pid, info] : processes) {
        if (!text.empty()) text += ", ";
        text += info.name + " (pid " + std::to_string(pid) + ")";
    }
    return text;
}

// Ends everything below this program except `spare`: first on their own for `grace`, then
// SIGTERM, then SIGKILL. Names what had to be ended.
void endDescendants(const std::set<pid_t>& spare, Clock::duration grace) {
    auto others = [&] {
        auto all = descendants();
        for (const pid_t pid : spare) all.erase(pid);
        return all;
    };
    if (waitUntil(Clock::now() + grace, [&] { return others().empty(); })) return;
    const auto left = others();
    say("ending what the test left running: " + describe(left));
    for (const int sig : {SIGTERM, SIGKILL}) {
        for (const auto& [pid, info] : others()) kill(pid, sig);
        if (waitUntil(Clock::now() + std::chrono::seconds(5), [&] { return others().empty(); })) return;
    }
    say("still running after SIGKILL: " + describe(others()));
}

}  // namespace

int main(int argc, char* argv[]) {
    const Options options = parse(argc, argv);
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) die("cannot become the subreaper of the test's processes");
    struct sigaction stop {};
    stop.sa_handler = onStopSignal;
    sigemptyset(&stop.sa_mask);
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &stop, nullptr);
    signal(SIGPIPE, SIG_IGN);

    const std::vector<int> locks = takeLocks(options.locks);
    makeHome();
    std::atexit(removeRoot);

    pid_t xServer = 0;
    pid_t bus = 0;
    if (!options.x11Screen.empty()) xServer = startX11(options.x11Screen);
    if (options.dbus) bus = startBus();
    if (options.keyring) startKeyring();

    const auto started = Clock::now();
    const pid_t command = spawn(options.command, {}, true);
    std::optional<int> status;
    bool timedOut = false;
    while (!status) {
        reapChildren(command, &status);
        if (status) break;
        if (g_stopRequested) {
            kill(-command, SIGTERM);
            g_stopRequested = 0;
        }
        if (!timedOut && options.timeoutSeconds > 0 &&
            Clock::now() - started > std::chrono::seconds(options.timeoutSeconds)) {
            timedOut = true;
            auto running = descendants();
            running.erase(xServer);
            running.erase(bus);
            say("the test ran longer than " + std::to_string(options.timeoutSeconds) +
                " s; still running: " + describe(running));
            kill(-command, SIGTERM);
            std::thread([command] {
                std::this_thread::sleep_for(std::chrono::seconds(5));
                kill(-command, SIGKILL);
                kill(command, SIGKILL);
            }).detach();
        }
        pause(std::chrono::milliseconds(20));
    }

    // The bus goes first, so that its clients quit on their own; the X server goes last.
    if (bus) terminate(bus, std::chrono::seconds(5));
    endDescendants({xServer}, std::chrono::seconds(5));
    if (xServer) terminate(xServer, std::chrono::seconds(5));
    for (const int fd : locks) close(fd);
    const bool failed = timedOut || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0;
    if (failed) {
        showLog("xvfb.log", "the X server said");
        showLog("bus.log", "the session bus and the services it started said");
    }
    removeRoot();
    g_root.clear();

    if (timedOut) return 124;
    if (WIFSIGNALED(*status)) {
        const int sig = WTERMSIG(*status);
        say(std::string("the test was ended by signal ") + std::to_string(sig) + " (" + strsignal(sig) + ")");
        // Report the same way, so that ctest names the crash; no core of this program.
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        signal(sig, SIG_DFL);
        sigset_t unblock;
        sigemptyset(&unblock);
        sigaddset(&unblock, sig);
        sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
        raise(sig);
        return 128 + sig;
    }
    return WIFEXITED(*status) ? WEXITSTATUS(*status) : 1;
}
