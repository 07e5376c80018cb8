// A stand-in for powershell.exe in the install tests; the tests copy it into
// a folder of their own under that name and run it in place of the system's.
//
// Environment:
//   VANTOREL_FAKE_PS_CALLS   file to which each call appends one line: its
//                            arguments, hex-encoded, separated by spaces
//   VANTOREL_FAKE_PS_TASK_SCRIPT, VANTOREL_FAKE_PS_PICKER_SCRIPT
//                            file holding the script expected as the last
//                            argument of that kind of call; any difference
//                            exits 90
//   VANTOREL_FAKE_PS_TASK    behaviour file for a script task (-NoProfile
//                            -NonInteractive -ExecutionPolicy Bypass -Command SCRIPT)
//   VANTOREL_FAKE_PS_PICKER  behaviour file for the folder picker (-STA -NoProfile
//                            -NonInteractive -ExecutionPolicy Bypass -Command SCRIPT)
// Other leading arguments exit 91. Without a behaviour file it exits 0.
//
// Behaviour file, one step per line (HEX: the bytes in lowercase hex):
//   out HEX            writes the bytes to standard output
//   err HEX            writes the bytes to standard error
//   out-lines N        writes N lines of 99 'o' to standard output
//   err-lines N        writes N lines of 99 'e' to standard error
//   touch HEX          creates an empty file at that UTF-8 path
//   copy HEX HEX       copies the first file to the second path
//   wait-for HEX       waits until that file exists (at most 60 seconds)
//   sleep MS           waits that many milliseconds
//   download HEX HEX MS
//                      fetches the http://127.0.0.1:PORT/... address into the
//                      file the way the download scripts do, writing
//                      "PROGRESS <received> <total>" after every MiB, after
//                      the first read once MS milliseconds have passed since
//                      the last report, and when the announced length is
//                      reached; exits 95 when it cannot connect
//   exit N             exits with code N
// After the last step it exits 0.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// shellapi.h needs the types windows.h defines.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#else
#include <sys/stat.h>
#endif

#include "platform/socket.h"

namespace {

#ifdef _WIN32
std::string to_utf8(const wchar_t* text, int length) {
    if (length <= 0) return {};
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, result.data(), bytes, nullptr, nullptr);
    return result;
}

std::wstring to_utf16(const std::string& text) {
    if (text.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), length);
    return result;
}

// The narrow argv goes through the ANSI code page and would lose Chinese.
std::vector<std::string> arguments() {
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> result;
    for (int i = 1; words != nullptr && i < count; ++i) result.push_back(to_utf8(words[i], lstrlenW(words[i])));
    LocalFree(words);
    return result;
}

std::optional<std::string> environment(const char* name) {
    const std::wstring wide_name = to_utf16(name);
    const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (size == 0) return std::nullopt;
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
    return to_utf8(value.data(), static_cast<int>(length));
}

std::FILE* open_file(const std::string& path, const char* mode) {
    return _wfopen(to_utf16(path).c_str(), to_utf16(mode).c_str());
}
#else
std::vector<std::string> arguments(int argc, char** argv) { return std::vector<std::string>(argv + 1, argv + argc); }

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::FILE* open_file(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }
#endif

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

std::string unhex(const std::string& text) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

std::optional<std::string> read_file(const std::string& path) {
    std::FILE* file = open_file(path, "rb");
    if (file == nullptr) return std::nullopt;
    std::string data;
    char buffer[4096];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) data.append(buffer, count);
    std::fclose(file);
    return data;
}

bool write_file(const std::string& path, const std::string& data, const char* mode) {
    std::FILE* file = open_file(path, mode);
    if (file == nullptr) return false;
    const bool written = std::fwrite(data.data(), 1, data.size(), file) == data.size();
    return std::fclose(file) == 0 && written;
}

// A copied program must stay runnable.
bool copy_file(const std::string& from, const std::string& to) {
    const std::optional<std::string> data = read_file(from);
    if (!data || !write_file(to, *data, "wb")) return false;
#ifndef _WIN32
    if (::chmod(to.c_str(), 0755) != 0) return false;
#endif
    return true;
}

void emit(std::FILE* stream, const std::string& bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    std::fflush(stream);
}

void emit_lines(std::FILE* stream, char fill, long count) {
    const std::string line = std::string(99, fill) + "\n";
    for (long i = 0; i < count; ++i) std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}

// The download of the scripts, against a plain HTTP/1.1 server on loopback.
bool download(const std::string& url, const std::string& path, long period_ms) {
    constexpr std::string_view scheme = "http://127.0.0.1:";
    if (url.rfind(scheme, 0) != 0) return false;
    const std::size_t slash = url.find('/', scheme.size());
    const auto port = static_cast<std::uint16_t>(std::atoi(url.substr(scheme.size(), slash).c_str()));
    const std::string target = slash == std::string::npos ? "/" : url.substr(slash);
    auto endpoints = vantorel::platform::resolve_stream_endpoints("127.0.0.1", port);
    if (!endpoints || endpoints->empty()) return false;
    auto stream = vantorel::platform::TcpStream::connect(endpoints->front(), std::chrono::seconds(10));
    if (!stream) return false;
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (!stream->send(request.data(), request.size())) return false;

    std::FILE* file = open_file(path, "wb");
    if (file == nullptr) return false;
    std::string head;
    bool in_body = false;
    std::string total;
    std::uint64_t received = 0;
    std::uint64_t last_report = 0;
    auto since_report = std::chrono::steady_clock::now();
    std::vector<char> buffer(131072);
    for (;;) {
        const auto count = stream->receive(buffer.data(), buffer.size());
        if (!count || *count == 0) break;
        std::string body(buffer.data(), *count);
        if (!in_body) {
            head += body;
            const std::size_t end = head.find("\r\n\r\n");
            if (end == std::string::npos) continue;
            in_body = true;
            const std::string name = "Content-Length: ";
            const std::size_t at = head.find(name);
            if (at != std::string::npos) total = head.substr(at + name.size(), head.find('\r', at) - at - name.size());
            body = head.substr(end + 4);
            if (body.empty()) continue;
        }
        // Flushed at once: a stalled download is ended by a kill.
        std::fwrite(body.data(), 1, body.size(), file);
        std::fflush(file);
        received += body.size();
        const auto now = std::chrono::steady_clock::now();
        if (received - last_report >= 1048576 || now - since_report >= std::chrono::milliseconds(period_ms) ||
            std::to_string(received) == total) {
            emit(stdout, "PROGRESS " + std::to_string(received) + " " + total + "\n");
            last_report = received;
            since_report = now;
        }
        if (std::to_string(received) == total) break;
    }
    return std::fclose(file) == 0;
}

bool starts_with(const std::vector<std::string>& words, const std::vector<std::string>& flags) {
    if (words.size() != flags.size() + 1) return false;
    for (std::size_t i = 0; i < flags.size(); ++i) {
        if (words[i] != flags[i]) return false;
    }
    return true;
}

// Runs the steps; gives the exit code.
int play(const std::string& behaviour) {
    std::istringstream steps(behaviour);
    std::string line;
    while (std::getline(steps, line)) {
        std::istringstream words(line);
        std::string step, first, second;
        words >> step >> first >> second;
        if (step == "out") {
            emit(stdout, unhex(first));
        } else if (step == "err") {
            emit(stderr, unhex(first));
        } else if (step == "out-lines") {
            emit_lines(stdout, 'o', std::atol(first.c_str()));
        } else if (step == "err-lines") {
            emit_lines(stderr, 'e', std::atol(first.c_str()));
        } else if (step == "touch") {
            if (!write_file(unhex(first), "", "wb")) return 92;
        } else if (step == "copy") {
            if (!copy_file(unhex(first), unhex(second))) return 93;
        } else if (step == "wait-for") {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!read_file(unhex(first)) && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        } else if (step == "sleep") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(first.c_str())));
        } else if (step == "download") {
            std::string period;
            words >> period;
            if (!download(unhex(first), unhex(second), std::atol(period.c_str()))) return 95;
        } else if (step == "exit") {
            return std::atoi(first.c_str());
        }
    }
    return 0;
}

}  // namespace

int main([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
#ifdef _WIN32
    // Text mode would turn each "\n" into "\r\n".
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    const std::vector<std::string> words = arguments();
#else
    const std::vector<std::string> words = arguments(argc, argv);
#endif
    if (const std::optional<std::string> calls = environment("VANTOREL_FAKE_PS_CALLS")) {
        std::string record;
        for (const std::string& word : words) record += (record.empty() ? "" : " ") + hex(word);
        write_file(*calls, record + "\n", "ab");
    }

    std::string kind;
    if (starts_with(words, {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command"})) {
        kind = "VANTOREL_FAKE_PS_TASK";
    } else if (starts_with(words,
                           {"-STA", "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command"})) {
        kind = "VANTOREL_FAKE_PS_PICKER";
    } else {
        emit(stderr, "unexpected arguments\n");
        return 91;
    }
    if (const std::optional<std::string> expected = environment((kind + "_SCRIPT").c_str())) {
        if (read_file(*expected) != words.back()) {
            emit(stderr, "script mismatch\n");
            return 90;
        }
    }
    const std::optional<std::string> behaviour_file = environment(kind.c_str());
    if (!behaviour_file) return 0;
    const std::optional<std::string> behaviour = read_file(*behaviour_file);
    if (!behaviour) return 94;
    return play(*behaviour);
}
