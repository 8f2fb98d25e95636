// OSC in and out: packets read on a thread of their own from a UDP socket and decoded with
// liblo into commands the window takes each frame from a ring without locks; and the echo of
// every value that changed to a controller's address, so its faders follow the keys and MIDI.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "hostlib/Params.h"

namespace vyr::live {

struct OscCommand {
    enum class Kind : uint8_t { Param, Norm, Preset, Tempo, Tap, Record };
    Kind kind = Kind::Tap;
    uint32_t index = 0;  // the parameter's
    float value = 0.0f;  // the value; 0..1 for Norm; the preset's slot; the tempo
    int record = -1;     // Record: 1 starts, 0 stops, -1 toggles
    std::chrono::steady_clock::time_point when;  // when the packet came
};

// One producer, one consumer, no locks: a command that finds the ring full is dropped.
template <typename T, size_t N>
class HandOff {
public:
    bool Push(const T& item) {
        const size_t head = head_.load(std::memory_order_relaxed);
        if (head - tail_.load(std::memory_order_acquire) == N) return false;
        items_[head % N] = item;
        head_.store(head + 1, std::memory_order_release);
        return true;
    }
    bool Pop(T& item) {
        const size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail == head_.load(std::memory_order_acquire)) return false;
        item = items_[tail % N];
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

private:
    std::array<T, N> items_{};
    std::atomic<size_t> head_{0}, tail_{0};
};

// What a packet says: the commands it holds, and a fault for each message that is not one.
struct OscFault {
    std::string address;  // the message's, or "packet" for one that does not parse
    std::string why;
};
class OscDecoder {
public:
    // The largest value /vyr/tempo takes, and the smallest.
    static constexpr float kSlowestBpm = 20.0f, kFastestBpm = 300.0f;

    explicit OscDecoder(const std::vector<host::ParamInfo>& params) : params_(params) {}
    // A datagram: one message, or a bundle of them (bundles nest).
    void Decode(const uint8_t* data, size_t size, std::vector<OscCommand>& commands, std::vector<OscFault>& faults) const;

private:
    void DecodeElement(const uint8_t* data, size_t size, int depth, std::vector<OscCommand>& commands,
                       std::vector<OscFault>& faults) const;
    const std::vector<host::ParamInfo>& params_;
};

// "[ADDRESS:]PORT" ("9000", "0.0.0.0:9000", "[::1]:9000"); a usage error naming `option`.
void ParseOscEndpoint(const std::string& text, const std::string& option, bool portOnlyAllowed, std::string& address,
                      std::string& port);

// The socket and its thread. Faults are said on standard error, at most once a second for
// each address.
class OscInput {
public:
    // Binds ADDRESS:PORT (127.0.0.1 without an address) before the window opens; a ToolError
    // in one line when it cannot.
    OscInput(const std::string& endpoint, const std::vector<host::ParamInfo>& params);
    ~OscInput();
    OscInput(const OscInput&) = delete;
    OscInput& operator=(const OscInput&) = delete;

    const std::string& where() const { return where_; }  // "127.0.0.1:9000", as bound
    bool Take(OscCommand& command) { return commands_.Pop(command); }

private:
    void Read();
    void Complain(const OscFault& fault);

    OscDecoder decoder_;
    int socket_ = -1;
    std::string where_;
    std::atomic<bool> stop_{false};
    HandOff<OscCommand, 4096> commands_;
    std::unordered_map<std::string, std::chrono::steady_clock::time_point> lastComplaint_;
    std::thread thread_;
};

// --osc-send: every value sent to the plugin that changed, as /vyr/param/<Name> with its own
// value and /vyr/param/<Name>/norm with 0..1; the tempo as /vyr/tempo when it moves; a recalled
// preset as /vyr/preset.
class OscEcho {
public:
    OscEcho(const std::string& endpoint, const std::vector<host::ParamInfo>& params);
    ~OscEcho();
    OscEcho(const OscEcho&) = delete;
    OscEcho& operator=(const OscEcho&) = delete;

    void Values(const std::vector<float>& values);
    void Tempo(float bpm);
    void Preset(int slot);

private:
    void* address_ = nullptr;  // lo_address
    const std::vector<host::ParamInfo>& params_;
    std::vector<std::string> paths_, normPaths_;  // by parameter index
    std::vector<float> echoed_;
    float tempo_ = 0.0f;
};

}  // namespace vyr::live
