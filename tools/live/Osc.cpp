// OSC through liblo: packets taken apart (bundles by hand, messages by liblo), the socket's
// thread, and the echo.
#include "live/Osc.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <lo/lo.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "hostlib/Errors.h"

namespace vyr::live {

using host::ParamInfo;
using Clock = std::chrono::steady_clock;

namespace {

// The address listened on when --osc gives only a port.
constexpr const char* kDefaultAddress = "127.0.0.1";
constexpr const char* kParamPrefix = "/vyr/param/";
constexpr const char* kNormSuffix = "/norm";
// Nested bundles deeper than this are refused, which bounds DecodeElement's recursion.
constexpr int kDeepestBundle = 8;
// Size of the receive buffer; recv cuts a datagram longer than this.
constexpr size_t kLargestPacket = 65536;
// Complaints about one address are said at most this often.
constexpr std::chrono::seconds kComplaintGap{1};
// More distinct addresses than this complained about start the record again.
constexpr size_t kMostComplainedAddresses = 1024;

// Matches only at position 0, so an address merely containing the prefix elsewhere does not count.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// OSC sizes are big-endian: bytes 00 00 00 10 read as 16.
uint32_t BigEndian32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// One argument as a number (numbers and true/false) or as text; false for any other type.
bool Number(char type, const lo_arg* arg, double& number) {
    // The int64 is converted to double; true and false carry no data bytes and stand for 1 and 0.
    switch (type) {
        case LO_FLOAT: number = arg->f; return true;
        case LO_INT32: number = arg->i; return true;
        case LO_DOUBLE: number = arg->d; return true;
        case LO_INT64: number = double(arg->h); return true;
        case LO_TRUE: number = 1.0; return true;
        case LO_FALSE: number = 0.0; return true;
        default: return false;
    }
}
// Strings and symbols are both taken as text; their characters start at `arg->s`.
bool Text(char type, const lo_arg* arg, std::string& text) {
    if (type != LO_STRING && type != LO_SYMBOL) return false;
    text = &arg->s;
    return true;
}

// Shortest %g form, so 3 shows as "3", 0.5 as "0.5" and 1e-7 as "1e-07".
std::string Shown(double number) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", number);
    return text;
}

// The parameter's own value from one argument; throws a usage error saying what is wrong.
float ParamValue(const ParamInfo& param, char type, const lo_arg* arg) {
    // Text goes through ParseValue, the same path as a typed value. Switches accept only 0 or 1.
    // Options take an index: with three options, 2 gives the third option's value, while 2.5 or 3
    // is refused. Other numbers are formatted and parsed so they meet the same range checks as
    // text.
    double number = 0.0;
    std::string text;
    if (Text(type, arg, text)) return host::ParseValue(param, text);
    if (!Number(type, arg, number) || !std::isfinite(number))
        throw host::UsageError(std::string("takes a number or a label, not an argument of type '") + type + "'");
    if (param.IsSwitch()) {
        if (number != 0.0 && number != 1.0) throw host::UsageError("is on (1) or off (0), not " + Shown(number));
        return float(number);
    }
    if (param.IsOption()) {
        if (number != std::floor(number) || number < 0 || number >= double(param.elementValues.size()))
            throw host::UsageError("has options 0.." + std::to_string(param.elementValues.size() - 1) + ", not " +
                                   Shown(number));
        return param.elementValues[size_t(number)];
    }
    return host::ParseValue(param, Shown(number));
}

}  // namespace

// Starts at depth 0. Commands and faults are appended to, not cleared, so the caller empties them
// between packets.
void OscDecoder::Decode(const uint8_t* data, size_t size, std::vector<OscCommand>& commands,
                        std::vector<OscFault>& faults) const {
    DecodeElement(data, size, 0, commands, faults);
}

void OscDecoder::DecodeElement(const uint8_t* data, size_t size, int depth, std::vector<OscCommand>& commands,
                               std::vector<OscFault>& faults) const {
    // sizeof includes the trailing zero, so the memcmp also checks it and "#bundlex" is not taken
    // for a bundle.
    static const char kBundle[] = "#bundle";  // with its terminating zero: 8 bytes
    if (size >= sizeof kBundle && std::memcmp(data, kBundle, sizeof kBundle) == 0) {
        // "#bundle", a time tag, then elements of a 32-bit size and that many bytes.
        if (depth >= kDeepestBundle) return faults.push_back({"packet", "bundles nested too deep"});
        // Elements start at byte 16, after the 8-byte marker and the 8-byte time tag. The tag is
        // skipped: commands are stamped when they are decoded.
        size_t at = sizeof kBundle + 8;
        if (size < at) return faults.push_back({"packet", "a bundle without its time tag"});
        while (at < size) {
            if (size - at < 4) return faults.push_back({"packet", "a bundle element cut short"});
            const uint32_t length = BigEndian32(data + at);
            at += 4;
            // A length must fit in what is left and be a multiple of 4. A bad element stops the
            // rest of the bundle, but elements decoded before it are kept.
            if (length > size - at || length % 4) return faults.push_back({"packet", "a bundle element cut short"});
            DecodeElement(data + at, length, depth + 1, commands, faults);
            at += length;
        }
        return;
    }
    if (size == 0 || data[0] != '/') return faults.push_back({"packet", "not an OSC message or bundle"});
    int result = 0;
    // liblo gets a private copy of the bytes, so the caller's packet buffer is never handed to it.
    std::vector<uint8_t> copy(data, data + size);  // liblo takes the bytes as its own to read
    lo_message message = lo_message_deserialise(copy.data(), copy.size(), &result);
    if (!message) return faults.push_back({"packet", "a message that does not parse (liblo error " + std::to_string(result) + ")"});
    // The address pattern is read from the same copied bytes that were just deserialised.
    const std::string address = lo_get_path(copy.data(), ssize_t(copy.size()));
    const char* types = lo_message_get_types(message);
    lo_arg** argv = lo_message_get_argv(message);
    const int argc = lo_message_get_argc(message);
    OscCommand command;
    // Every command from this element carries the moment it was decoded.
    command.when = Clock::now();
    auto fault = [&](const std::string& why) { faults.push_back({address, why}); };
    auto oneNumber = [&](double& number) {
        if (argc != 1 || !Number(types[0], argv[0], number) || !std::isfinite(number)) {
            fault("takes one number");
            return false;
        }
        return true;
    };
    // A button sends 1 when pressed and 0 when let go: a number is a press unless it is 0.
    auto pressed = [&](bool& press) {
        // With no argument, the default of 1 makes a bare message count as a press.
        double number = 1.0;
        if (argc > 1 || (argc == 1 && !Number(types[0], argv[0], number))) {
            fault("takes no argument or one number");
            return false;
        }
        press = number != 0.0;
        return true;
    };
    double number = 0.0;
    bool press = false;
    // "/vyr/param/Gain/norm" gives the name Gain set through 0..1. The name must be longer than
    // "/norm", so "/vyr/param//norm" keeps its suffix as part of the name.
    if (StartsWith(address, kParamPrefix)) {
        std::string name = address.substr(std::strlen(kParamPrefix));
        const bool norm = name.size() > std::strlen(kNormSuffix) &&
                          name.compare(name.size() - std::strlen(kNormSuffix), std::string::npos, kNormSuffix) == 0;
        if (norm) name.resize(name.size() - std::strlen(kNormSuffix));
        const ParamInfo* param = nullptr;
        try {
            // A name that is not found leaves `param` null, so only the fault is recorded and none
            // of the branches below runs.
            param = &host::FindParam(params_, name);
        } catch (const host::ToolError&) {
            fault("no such parameter");
        }
        if (param && param->IsText()) fault("is a text parameter, which OSC does not set");
        else if (param && norm) {
            if (oneNumber(number)) {
                // A normalised value is passed on as 0..1 for the receiver to map onto the
                // parameter's range.
                if (number < 0.0 || number > 1.0) fault("takes 0..1, not " + Shown(number));
                else command.kind = OscCommand::Kind::Norm, command.index = param->index,
                     command.value = float(number), commands.push_back(command);
            }
        } else if (param) {
            if (argc != 1) fault("takes one value");
            else {
                try {
                    // The parameter's own value is worked out here, so the command already holds a
                    // checked value.
                    command.value = ParamValue(*param, types[0], argv[0]);
                    command.kind = OscCommand::Kind::Param;
                    command.index = param->index;
                    commands.push_back(command);
                } catch (const host::ToolError& error) {
                    std::string why = error.what();
                    // "parameter Gain=3 is out of range 0..2" reads better without its opening.
                    fault(StartsWith(why, "parameter ") ? why.substr(10) : why);
                }
            }
        }
    } else if (address == "/vyr/preset") {
        if (oneNumber(number)) {
            // A preset must be a whole number 1..9; it travels in the float `value`.
            if (number != std::floor(number) || number < 1 || number > 9) fault("takes a preset 1..9, not " + Shown(number));
            else command.kind = OscCommand::Kind::Preset, command.value = float(number), commands.push_back(command);
        }
    } else if (address == "/vyr/tempo") {
        if (oneNumber(number)) {
            // The tempo must lie within kSlowestBpm..kFastestBpm inclusive.
            if (number < kSlowestBpm || number > kFastestBpm)
                fault("takes " + Shown(kSlowestBpm) + ".." + Shown(kFastestBpm) + " BPM, not " + Shown(number));
            else command.kind = OscCommand::Kind::Tempo, command.value = float(number), commands.push_back(command);
        }
    } else if (address == "/vyr/tap") {
        // Only a press becomes a tap; a release (0) is dropped without a fault.
        if (pressed(press) && press) command.kind = OscCommand::Kind::Tap, commands.push_back(command);
    } else if (address == "/vyr/record") {
        if (pressed(press)) {
            command.kind = OscCommand::Kind::Record;
            // -1 with no argument, otherwise 1 for a press and 0 for a release.
            command.record = argc == 0 ? -1 : press ? 1 : 0;
            commands.push_back(command);
        }
    } else {
        fault("no such address");
    }
    // Every path after a successful deserialise reaches this line, because faults are recorded
    // rather than returned.
    lo_message_free(message);
}

// Splits at the last colon, so "[::1]:9000" gives ::1 and 9000, and a bare "9000" is a port alone.
// ":9000", a port over 65535, or more than five digits are refused. A port alone is refused where
// `portOnlyAllowed` is false.
void ParseOscEndpoint(const std::string& text, const std::string& option, bool portOnlyAllowed, std::string& address,
                      std::string& port) {
    const size_t colon = text.rfind(':');
    address = colon == std::string::npos ? "" : text.substr(0, colon);
    port = colon == std::string::npos ? text : text.substr(colon + 1);
    if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
        address = address.substr(1, address.size() - 2);
    const bool digits = !port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos;
    if (!digits || std::stoi(port) > 65535 || (colon != std::string::npos && address.empty()) ||
        (!portOnlyAllowed && colon == std::string::npos))
        throw host::UsageError(option + " takes " + (portOnlyAllowed ? "[ADDRESS:]PORT" : "ADDRESS:PORT") +
                               " with a port 0..65535, not '" + text + "'");
}

OscInput::OscInput(const std::string& endpoint, const std::vector<ParamInfo>& params) : decoder_(params) {
    std::string address, port;
    ParseOscEndpoint(endpoint, "--osc", true, address, port);
    // Only a port was given, so the default address above is used.
    if (address.empty()) address = kDefaultAddress;
    // Wraps an IPv6 address in brackets so the port stays readable in messages.
    const std::string named = (address.find(':') != std::string::npos ? "[" + address + "]" : address) + ":" + port;
    addrinfo hints{};
    hints.ai_socktype = SOCK_DGRAM;
    // The port is numeric, so no service lookup is made; passive resolution suits a socket that
    // binds.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int error = ::getaddrinfo(address.c_str(), port.c_str(), &hints, &found); error != 0)
        throw host::ToolError("cannot listen for OSC on " + named + ": " + gai_strerror(error));
    // Only the first address getaddrinfo returns is tried.
    socket_ = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
    const int bound = socket_ < 0 ? -1 : ::bind(socket_, found->ai_addr, found->ai_addrlen);
    // errno is saved before freeaddrinfo, which could change it, so the message shows the socket
    // or bind error.
    const int error = errno;
    ::freeaddrinfo(found);
    if (bound != 0) {
        if (socket_ >= 0) ::close(socket_);
        throw host::ToolError("cannot listen for OSC on " + named + ": " + std::strerror(error));
    }
    // The port as bound (port 0 picks a free one).
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    char host[NI_MAXHOST] = "", service[NI_MAXSERV] = "";
    if (::getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &length) == 0 &&
        ::getnameinfo(reinterpret_cast<sockaddr*>(&local), length, host, sizeof host, service, sizeof service,
                      NI_NUMERICHOST | NI_NUMERICSERV) == 0)
        where_ = (std::strchr(host, ':') ? "[" + std::string(host) + "]" : std::string(host)) + ":" + service;
    else
        where_ = named;
    // Started last, once the socket is bound and `where_` is set, because Read uses the socket at
    // once.
    thread_ = std::thread([this] { Read(); });
}

// Read checks `stop_` at least every 100 ms, so the join returns within about that long. The
// socket is closed only after the join, so the thread never reads a closed descriptor.
OscInput::~OscInput() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (socket_ >= 0) ::close(socket_);
}

void OscInput::Read() {
    std::vector<uint8_t> packet(kLargestPacket);
    std::vector<OscCommand> commands;
    std::vector<OscFault> faults;
    pollfd waiting{socket_, POLLIN, 0};
    while (!stop_) {
        // Timeouts and poll errors both just go round again, so the loop can notice `stop_`.
        if (::poll(&waiting, 1, 100) <= 0) continue;
        // A failed recv is skipped. An empty datagram decodes to a "not an OSC message" fault.
        const ssize_t got = ::recv(socket_, packet.data(), packet.size(), 0);
        if (got < 0) continue;
        commands.clear();
        faults.clear();
        // The vectors are cleared and reused for each packet to avoid allocating per packet.
        decoder_.Decode(packet.data(), size_t(got), commands, faults);
        for (const OscCommand& command : commands)
            if (!commands_.Push(command)) Complain({"OSC", "more messages than the window takes; some were dropped"});
        for (const OscFault& fault : faults) Complain(fault);
    }
}

// Each address is printed at most once per kComplaintGap. Past kMostComplainedAddresses distinct
// addresses the record is wiped, so its size stays bounded.
void OscInput::Complain(const OscFault& fault) {
    const Clock::time_point now = Clock::now();
    if (lastComplaint_.size() > kMostComplainedAddresses) lastComplaint_.clear();
    // A new address is inserted with now and always printed; a known one is printed again only
    // once the gap has passed.
    auto [said, first] = lastComplaint_.try_emplace(fault.address, now);
    if (!first && now - said->second < kComplaintGap) return;
    said->second = now;
    std::fprintf(stderr, "vyr-live: OSC %s ignored: %s\n", fault.address.c_str(), fault.why.c_str());
}

// Every value starts as NaN, which compares unequal to any number, so the first Values call sends
// every parameter.
OscEcho::OscEcho(const std::string& endpoint, const std::vector<ParamInfo>& params)
    : params_(params), echoed_(params.size(), std::nanf("")) {
    std::string address, port;
    ParseOscEndpoint(endpoint, "--osc-send", false, address, port);
    address_ = lo_address_new(address.c_str(), port.c_str());
    if (!address_) throw host::ToolError("cannot send OSC to " + endpoint);
    paths_.resize(params.size());
    normPaths_.resize(params.size());
    for (const ParamInfo& param : params) {
        std::string name = param.name;
        // Spaces become underscores, so the paths sent contain no spaces.
        for (char& c : name)
            if (c == ' ') c = '_';
        paths_[param.index] = kParamPrefix + name;
        normPaths_[param.index] = paths_[param.index] + kNormSuffix;
    }
}

OscEcho::~OscEcho() { lo_address_free(static_cast<lo_address>(address_)); }

// Only values that changed since the last send are echoed, each as two messages: the value and its
// 0..1 form. Text parameters are never sent.
void OscEcho::Values(const std::vector<float>& values) {
    const lo_address to = static_cast<lo_address>(address_);
    for (const ParamInfo& param : params_) {
        const float value = values[param.index];
        if (param.IsText() || value == echoed_[param.index]) continue;
        echoed_[param.index] = value;
        float norm = value;
        // An option's position among its values: of three values, the third gives 2 / 2 = 1.0. A
        // value matching none gives position 0, and a single option keeps its raw value.
        if (param.IsOption() && param.elementValues.size() > 1) {
            size_t at = 0;
            for (size_t i = 0; i < param.elementValues.size(); ++i)
                if (param.elementValues[i] == value) at = i;
            norm = float(at) / float(param.elementValues.size() - 1);
        } else if (!param.IsSwitch() && param.max > param.min) {
            norm = (value - param.min) / (param.max - param.min);
        }
        lo_send(to, paths_[param.index].c_str(), "f", value);
        lo_send(to, normPaths_[param.index].c_str(), "f", norm);
    }
}

void OscEcho::Tempo(float bpm) {
    // Changes under 0.05 BPM are not sent, so small drift does not flood the receiver.
    if (std::fabs(bpm - tempo_) < 0.05f) return;
    tempo_ = bpm;
    lo_send(static_cast<lo_address>(address_), "/vyr/tempo", "f", bpm);
}

// Sent on every call, with no check for a repeated slot.
void OscEcho::Preset(int slot) { lo_send(static_cast<lo_address>(address_), "/vyr/preset", "i", slot); }

}  // namespace vyr::live
