// Terminal input and output. This talks to the controlling terminal only (never to files), so it uses the terminal
// interfaces directly.
#include "cli/terminal.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>

namespace {

volatile sig_atomic_t stopFlag = 0;
bool progressShown = false;
struct termios savedMode;
bool rawActive = false;

extern "C" void OnStopSignal(int) {
    stopFlag = 1;
}

void WriteErr(const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// Reads one byte of terminal input; 0 at the end of input, -1 on an error or once a stop is requested. The handlers
// restart an interrupted read (SA_RESTART), so a read alone would sit through Ctrl-C at a prompt; ppoll is never
// restarted, and the stop signals are blocked outside it so that none slips in between the check and the wait.
ssize_t ReadInput(void *byte) {
    sigset_t stopSignals, old;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, &old);
    ssize_t n = -1;
    for (;;) {
        if (stopFlag) break;
        struct pollfd input = {STDIN_FILENO, POLLIN, 0};
        int r = ppoll(&input, 1, nullptr, &old);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) break;
        n = read(STDIN_FILENO, byte, 1);
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return n;
}

bool noQuestions = false;

} // namespace

bool IsInteractive() {
    return !noQuestions && isatty(STDIN_FILENO) && isatty(STDERR_FILENO);
}
void NoQuestions() {
    noQuestions = true;
}
bool StdoutIsTerminal() {
    return isatty(STDOUT_FILENO);
}
bool StderrIsTerminal() {
    return isatty(STDERR_FILENO);
}

void InstallStopHandlers() {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

bool StopRequested() {
    return stopFlag != 0;
}

char AskChoice(const std::string &question, const std::string &choices) {
    ClearProgressLine();
    std::string hint = " [";
    for (size_t i = 0; i < choices.size(); ++i) {
        if (i) hint.push_back('/');
        hint.push_back(choices[i]);
    }
    hint += "] ";
    for (;;) {
        WriteErr(question + hint);
        std::string line;
        char c = 0;
        for (;;) {
            if (ReadInput(&c) <= 0) {
                WriteErr("\n");
                return 0;
            }
            if (c == '\n') break;
            line.push_back(c);
        }
        if (line.size() == 1) {
            char answer = static_cast<char>(std::tolower(static_cast<unsigned char>(line[0])));
            if (choices.find(answer) != std::string::npos) return answer;
        }
    }
}

bool ReadSecretLine(const std::string &prompt, TSecureBytes &bytes) {
    bytes.Burn();
    if (!isatty(STDIN_FILENO)) return false;
    ClearProgressLine();
    struct termios old, quiet;
    tcgetattr(STDIN_FILENO, &old);
    quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    // Echo goes off before the prompt shows: what is typed once the prompt is there is neither echoed nor flushed.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    WriteErr(prompt);
    bool ok = false;
    for (;;) {
        unsigned char c = 0;
        if (ReadInput(&c) <= 0) break;
        if (c == '\n') {
            ok = true;
            break;
        }
        bytes.PushBack(c);
    }
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
    if (!ok) bytes.Burn();
    return ok;
}

void SetRawMode(bool on) {
    if (on && !rawActive) {
        if (tcgetattr(STDIN_FILENO, &savedMode) != 0) return;
        struct termios raw = savedMode;
        raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
        rawActive = true;
    } else if (!on && rawActive) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedMode);
        rawActive = false;
    }
}

bool ReadRawKey(uint8_t &byte) {
    return ReadInput(&byte) == 1;
}

void ProgressLine(const std::string &text) {
    if (!StderrIsTerminal()) return;
    WriteErr("\r\033[K" + text);
    progressShown = true;
}

void ClearProgressLine() {
    if (!progressShown) return;
    WriteErr("\r\033[K");
    progressShown = false;
}
