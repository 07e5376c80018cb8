// A stand-in for Syringe.exe in the launch tests. It appends one line to
// "syringe-calls.txt" in its working folder: the working folder and each
// argument, hex-encoded and separated by spaces. Then it waits until a file
// named "syringe-exit" appears there (or 60 seconds pass) and exits 0, as the
// real one does when its match ends.
//
// Meanwhile, when spawn.ini names a relay on this machine (127.0.0.1), it
// plays the game's part on the wire: from its own id it sends each other
// player, through the relay, a datagram framed as the game frames them
// (u16 from_id | u16 to_id, big-endian, then the data: its name), and it
// writes the name of each player it heard from, once, into
// "relay-heard.txt"; a datagram the relay brought it for another id is
// written there too, once per sender, as "NAME to ID". It never sends
// anywhere but to a loopback relay.
//
// When it ends and the test left a statistics file as "syringe-stats.dmp"
// (written by tests/support/stats_file.h, in the runtime's format), it
// writes those bytes as "stats.dmp", as the game writes its statistics
// there when a match ends.

#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/datagram_socket.h"

#ifdef _WIN32
#include <windows.h>
// shellapi.h needs the types windows.h defines.
#include <shellapi.h>
#else
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
std::string to_utf8(const wchar_t* text) {
    const int length = lstrlenW(text);
    if (length == 0) return {};
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, result.data(), bytes, nullptr, nullptr);
    return result;
}

std::vector<std::string> words() {
    std::vector<std::string> result;
    wchar_t folder[4096];
    GetCurrentDirectoryW(4096, folder);
    result.push_back(to_utf8(folder));
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; arguments != nullptr && i < count; ++i) result.push_back(to_utf8(arguments[i]));
    LocalFree(arguments);
    return result;
}
#else
std::vector<std::string> words(int argc, char** argv) {
    std::vector<std::string> result;
    char folder[4096];
    result.emplace_back(getcwd(folder, sizeof folder) != nullptr ? folder : "?");
    for (int i = 1; i < argc; ++i) result.emplace_back(argv[i]);
    return result;
}
#endif

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const char c : bytes) {
        text += digits[static_cast<unsigned char>(c) >> 4];
        text += digits[static_cast<unsigned char>(c) & 0x0F];
    }
    return text;
}

// spawn.ini's keys, by section, as "Section/Key"; nothing when it is not there.
std::map<std::string, std::string> read_spawn_ini() {
    std::map<std::string, std::string> keys;
    std::FILE* file = std::fopen("spawn.ini", "rb");
    if (file == nullptr) return keys;
    std::string section;
    char buffer[1024];
    while (std::fgets(buffer, sizeof buffer, file) != nullptr) {
        std::string line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
        } else if (const std::size_t equals = line.find('='); equals != std::string::npos) {
            keys[section + "/" + line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    std::fclose(file);
    return keys;
}

std::string framed(unsigned from, unsigned to, const std::string& data) {
    const std::string header{static_cast<char>(from >> 8), static_cast<char>(from & 0xff), static_cast<char>(to >> 8),
                             static_cast<char>(to & 0xff)};
    return header + data;
}

// Until every other player was heard and has had a second to hear this one,
// or the deadline: each other player gets a datagram every 100 ms.
void play_through_relay(const std::map<std::string, std::string>& ini, std::chrono::steady_clock::time_point deadline) {
    const auto value = [&](const std::string& key) {
        const auto found = ini.find(key);
        return found == ini.end() ? std::string() : found->second;
    };
    if (value("Tunnel/Ip") != "127.0.0.1" || value("Tunnel/Port").empty() || value("Tunnel/Port") == "0") return;
    const vantorel::platform::Ipv4Endpoint relay{0x7f000001,
                                                 static_cast<std::uint16_t>(std::stoul(value("Tunnel/Port")))};
    const unsigned own = static_cast<unsigned>(std::stoul(value("Settings/Port")));
    std::vector<unsigned> others;
    for (int other = 1; !value("Other" + std::to_string(other) + "/Port").empty(); ++other) {
        others.push_back(static_cast<unsigned>(std::stoul(value("Other" + std::to_string(other) + "/Port"))));
    }
    auto socket = vantorel::platform::DatagramSocket::bind(0x7f000001, 0);
    if (!socket) return;
    const std::string name = value("Settings/Name");
    std::set<unsigned> heard;
    std::set<unsigned> strays;
    std::vector<vantorel::platform::DatagramSlot> slots(8);
    std::chrono::steady_clock::time_point all_heard{};
    while (std::chrono::steady_clock::now() < deadline) {
        // The match may be over before everyone was heard.
        if (std::FILE* release = std::fopen("syringe-exit", "rb")) {
            std::fclose(release);
            return;
        }
        for (const unsigned other : others) (void)socket->send_to(relay, framed(own, other, name));
        const auto count = socket->receive(slots, std::chrono::milliseconds(100));
        for (std::size_t i = 0; count && i < *count; ++i) {
            const auto& got = slots[i];
            if (got.size < 5) continue;
            const auto* bytes = reinterpret_cast<const unsigned char*>(got.bytes.data());
            const unsigned from = (bytes[0] << 8) | bytes[1];
            const unsigned to = (bytes[2] << 8) | bytes[3];
            if (!(to == own ? heard : strays).insert(from).second) continue;
            if (std::FILE* log = std::fopen("relay-heard.txt", "ab")) {
                const std::string data(got.bytes.data() + 4, got.size - 4);
                const std::string line = (to == own ? data : data + " to " + std::to_string(to)) + "\n";
                std::fwrite(line.data(), 1, line.size(), log);
                std::fclose(log);
            }
        }
        if (heard.size() == others.size() && all_heard == std::chrono::steady_clock::time_point{}) {
            all_heard = std::chrono::steady_clock::now();
        }
        if (all_heard != std::chrono::steady_clock::time_point{} &&
            std::chrono::steady_clock::now() - all_heard > std::chrono::seconds(1)) {
            return;
        }
    }
}

// The game's statistics, as the test asked for them.
void write_statistics() {
    std::FILE* asked = std::fopen("syringe-stats.dmp", "rb");
    if (asked == nullptr) return;
    std::string bytes;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, asked)) > 0;) bytes.append(buffer, got);
    std::fclose(asked);
    if (std::FILE* stats = std::fopen("stats.dmp", "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), stats);
        std::fclose(stats);
    }
}

}  // namespace

int main([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
#ifdef _WIN32
    const std::vector<std::string> call = words();
#else
    const std::vector<std::string> call = words(argc, argv);
#endif
    std::string line;
    for (const std::string& word : call) line += (line.empty() ? "" : " ") + hex(word);
    line += "\n";
    if (std::FILE* log = std::fopen("syringe-calls.txt", "ab")) {
        std::fwrite(line.data(), 1, line.size(), log);
        std::fclose(log);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    play_through_relay(read_spawn_ini(), std::chrono::steady_clock::now() + std::chrono::seconds(20));
    while (std::chrono::steady_clock::now() < deadline) {
        if (std::FILE* release = std::fopen("syringe-exit", "rb")) {
            std::fclose(release);
            write_statistics();
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}
