#include "keys/passwordsource.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "engine/textfuncs.h"
#include "keys/keydisk.h"
#include "keys/password.h"
#include "platform/streams.h"
#include "platform/utf.h"

namespace {

// Every character the box counts takes at most three bytes of UTF-8 per unit (a four-byte character is two units).
constexpr size_t MaxTypedPasswordBytes = 3 * MaxTypedPasswordChars;

std::string TooLongText(const std::string &where) {
    return "the password from " + where + " is longer than " + FormatThousands(SizeToFixed(MaxTypedPasswordChars)) +
           " characters";
}

std::string Where(const TPasswordSource &source) {
    if (!source.PasswordFile.empty()) return "the file " + source.PasswordFile;
    if (source.PasswordFd == 0) return "standard input";
    return "descriptor " + std::to_string(source.PasswordFd);
}

std::string CannotRead(const TPasswordSource &source, const platform::TResult &r) {
    if (source.PasswordFile.empty())
        return source.PasswordFd == 0 ? "can't read the password from standard input"
                                      : "can't read the password from descriptor " + std::to_string(source.PasswordFd);
    std::string why = r.Errno == EINVAL ? "neither a file nor a pipe" : platform::ResultText(r);
    return "can't read the password file " + source.PasswordFile + ": " + why;
}

// The first line of fd, within the cap.
bool ReadFirstLine(int fd, const TPasswordSource &source, TSecureBytes &text, std::string &problem,
                   const std::function<bool()> &stopRequested) {
    // Room for the cap and a CR before the line feed.
    text.Resize(MaxTypedPasswordBytes + 1);
    size_t length = 0;
    platform::TLineEnd end = platform::TLineEnd::EndOfInput;
    const platform::TResult r = platform::ReadLine(fd, text.data(), text.size(), length, end, stopRequested);
    if (!r) {
        text.Burn();
        problem = CannotRead(source, r);
        return false;
    }
    if (length > 0 && end != platform::TLineEnd::TooLong && text[length - 1] == '\r') --length;
    // Just the line; the whole buffer is burned as it is replaced.
    TSecureBytes line(text.data(), length);
    text = std::move(line);
    if (end == platform::TLineEnd::TooLong || length > MaxTypedPasswordBytes ||
        PasswordCharacters(std::string_view(reinterpret_cast<const char *>(text.data()), text.size())) >
            MaxTypedPasswordChars) {
        text.Burn();
        problem = TooLongText(Where(source));
        return false;
    }
    return true;
}

} // namespace

size_t PasswordCharacters(std::string_view text) {
    size_t count = 0;
    char32_t cp;
    for (size_t i = 0, length; i < text.size(); i += length) {
        platform::DecodeUtf8(text, i, cp, length);
        count += cp >= 0x10000 ? 2 : 1;
    }
    return count;
}

bool ReadTypedPassword(const TPasswordSource &source, TSecureBytes &text, std::string &problem,
                       const std::function<bool()> &stopRequested) {
    text.Burn();
    problem.clear();
    if (!source.PasswordEnv.empty()) {
        char *value = getenv(source.PasswordEnv.c_str());
        if (!value) {
            problem = "the environment variable " + source.PasswordEnv + " is not set";
            return false;
        }
        const size_t size = strlen(value);
        const bool fits = PasswordCharacters(std::string_view(value, size)) <= MaxTypedPasswordChars;
        if (fits) text.Append(value, size);
        // Our own copy of the environment is cleared, so that /proc/PID/environ no longer shows it.
        explicit_bzero(value, size);
        if (!fits) problem = TooLongText("the environment variable " + source.PasswordEnv);
        return fits;
    }
    if (!source.PasswordFile.empty()) {
        platform::TInputStream stream;
        if (const platform::TResult r = platform::TInputStream::Open(source.PasswordFile, stream); !r) {
            problem = CannotRead(source, r);
            return false;
        }
        return ReadFirstLine(stream.Fd(), source, text, problem, stopRequested);
    }
    if (source.PasswordFd >= 0) return ReadFirstLine(source.PasswordFd, source, text, problem, stopRequested);
    problem = "no password source";
    return false;
}

bool ReadSourcePassword(const TPasswordSource &source, TSecureBytes &password, TMessageHandler &messages,
                        const std::function<bool()> &stopRequested) {
    password.Burn();
    if (!source.KeyFile.empty()) return GetKeyDiskPassword(source.KeyFile, password, messages);
    TSecureBytes text;
    std::string problem;
    if (!ReadTypedPassword(source, text, problem, stopRequested)) {
        messages.ShowMessage(problem, "Error", TMessageIcon::Error);
        return false;
    }
    if (text.empty()) {
        messages.ShowMessage("No password is given.", "Error", TMessageIcon::Error);
        return false;
    }
    const std::string_view typed(reinterpret_cast<const char *>(text.data()), text.size());
    if (!ParsePassword(typed, source.FixConversionBug, password)) {
        password.Burn();
        messages.ShowMessage(TPasswordInput::BadEscapeMessage(TPasswordDialogKind::Operation), "Error",
                             TMessageIcon::Error);
        return false;
    }
    return true;
}
