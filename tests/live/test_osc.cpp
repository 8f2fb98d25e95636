// OSC packets taken apart into commands or faults, without a socket; the endpoints the options
// take; and the lock-free hand-over between the OSC thread and the window's.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "OscTestSupport.h"
#include "ffgl/FFGLAbi.h"
#include "hostlib/Errors.h"
#include "live/Osc.h"

namespace vyr::live {
namespace {

using host::ParamInfo;
using namespace osctest;

// Four parameters with index equal to position: 0 has the range 0.015..0.25, 1 is an option whose
// labels map to 0, 1 and 2, 2 is text and 3 is a boolean switch.
std::vector<ParamInfo> Params() {
    std::vector<ParamInfo> params(4);
    params[0].name = "Flower_Size";
    params[0].displayName = "Flower Size";
    params[0].min = 0.015f;
    params[0].max = 0.25f;
    params[1].name = params[1].displayName = "Palette";
    params[1].type = FF_TYPE_OPTION;
    params[1].labels = {"Garden", "Candy", "Neon"};
    params[1].elementValues = {0.0f, 1.0f, 2.0f};
    params[1].max = 2.0f;
    params[2].name = params[2].displayName = "Title";
    params[2].type = FF_TYPE_TEXT;
    params[3].name = params[3].displayName = "Trails";
    params[3].type = FF_TYPE_BOOLEAN;
    for (uint32_t i = 0; i < params.size(); ++i) params[i].index = i;
    return params;
}

using Kind = OscCommand::Kind;

// Each case is one packet that must give exactly one command and no fault. A record of -1 means
// toggle, 1 means start and 0 means stop. The cases show that names match by name or display name
// in any case, that a double is narrowed to float, and that a "/norm" suffix gives a Norm command.
// An option takes a label, an int index or a float index, and a switch takes true or text. A tap
// takes no argument or a nonzero number.
TEST(OscDecoder, EveryAddressGivesItsCommand) {
    struct Case {
        const char* name;
        std::vector<uint8_t> packet;
        Kind kind;
        uint32_t index;
        float value;
        int record;
    } cases[] = {
        {"a value by name", Float("/vyr/param/Flower_Size", 0.2f), Kind::Param, 0, 0.2f, -1},
        {"a name with a space", Float("/vyr/param/Flower Size", 0.1f), Kind::Param, 0, 0.1f, -1},
        {"any case", Float("/vyr/param/flower_size", 0.1f), Kind::Param, 0, 0.1f, -1},
        {"a double", Message("/vyr/param/Flower_Size", [](lo_message m) { lo_message_add_double(m, 0.05); }),
         Kind::Param, 0, 0.05f, -1},
        {"a share", Float("/vyr/param/Flower_Size/norm", 0.5f), Kind::Norm, 0, 0.5f, -1},
        {"an option by label", String("/vyr/param/Palette", "Neon"), Kind::Param, 1, 2.0f, -1},
        {"an option by index", Int("/vyr/param/Palette", 1), Kind::Param, 1, 1.0f, -1},
        {"an option by index as a float", Float("/vyr/param/Palette", 2.0f), Kind::Param, 1, 2.0f, -1},
        {"an option's share", Float("/vyr/param/Palette/norm", 1.0f), Kind::Norm, 1, 1.0f, -1},
        {"a switch by true", Message("/vyr/param/Trails", [](lo_message m) { lo_message_add_true(m); }), Kind::Param,
         3, 1.0f, -1},
        {"a switch by text", String("/vyr/param/Trails", "off"), Kind::Param, 3, 0.0f, -1},
        {"a preset", Int("/vyr/preset", 3), Kind::Preset, 0, 3.0f, -1},
        {"a tempo", Float("/vyr/tempo", 128.0f), Kind::Tempo, 0, 128.0f, -1},
        {"a tap", Message("/vyr/tap"), Kind::Tap, 0, 0.0f, -1},
        {"a tap by a button's press", Float("/vyr/tap", 1.0f), Kind::Tap, 0, 0.0f, -1},
        {"record toggles", Message("/vyr/record"), Kind::Record, 0, 0.0f, -1},
        {"record 1 starts", Int("/vyr/record", 1), Kind::Record, 0, 0.0f, 1},
        {"record 0 stops", Float("/vyr/record", 0.0f), Kind::Record, 0, 0.0f, 0},
    };
    const std::vector<ParamInfo> params = Params();
    const OscDecoder decoder(params);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<OscCommand> commands;
        std::vector<OscFault> faults;
        // Decode appends to the two vectors the caller passes, so each case starts with fresh,
        // empty ones.
        decoder.Decode(c.packet.data(), c.packet.size(), commands, faults);
        // gtest evaluates the streamed message only when the expectation fails, so faults[0] is
        // read only when a fault exists.
        EXPECT_TRUE(faults.empty()) << faults[0].address << ": " << faults[0].why;
        // ASSERT returns from the whole test, not just this case, because a missing command would
        // make commands[0] out of range.
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands[0].kind, c.kind);
        EXPECT_EQ(commands[0].index, c.index);
        EXPECT_FLOAT_EQ(commands[0].value, c.value);
        EXPECT_EQ(commands[0].record, c.record);
    }
}

// A tap carrying 0.0, a released button, is dropped quietly: it gives no command and no fault.
TEST(OscDecoder, ButtonReleasesAreNotTaps) {
    const std::vector<ParamInfo> params = Params();
    std::vector<OscCommand> commands;
    std::vector<OscFault> faults;
    const std::vector<uint8_t> release = Float("/vyr/tap", 0.0f);
    OscDecoder(params).Decode(release.data(), release.size(), commands, faults);
    EXPECT_TRUE(commands.empty());
    EXPECT_TRUE(faults.empty());
}

TEST(OscDecoder, BundlesNestedAndInOrder) {
    // Builds an outer bundle of tap, inner bundle and tempo, where the inner bundle holds a preset
    // and an unknown address.
    lo_bundle inner = lo_bundle_new(LO_TT_IMMEDIATE);
    lo_message tap = lo_message_new(), preset = lo_message_new(), tempo = lo_message_new();
    lo_message_add_int32(preset, 2);
    lo_message_add_float(tempo, 100.0f);
    lo_bundle_add_message(inner, "/vyr/preset", preset);
    lo_bundle_add_message(inner, "/vyr/nothing", tap);
    lo_bundle outer = lo_bundle_new(LO_TT_IMMEDIATE);
    lo_bundle_add_message(outer, "/vyr/tap", tap);
    lo_bundle_add_bundle(outer, inner);
    lo_bundle_add_message(outer, "/vyr/tempo", tempo);
    // lo_bundle_length gives the serialised size, and lo_bundle_serialise writes that many bytes
    // into the buffer.
    size_t size = lo_bundle_length(outer);
    std::vector<uint8_t> bytes(size);
    lo_bundle_serialise(outer, bytes.data(), &size);
    lo_bundle_free_recursive(outer);

    const std::vector<ParamInfo> params = Params();
    std::vector<OscCommand> commands;
    std::vector<OscFault> faults;
    OscDecoder(params).Decode(bytes.data(), bytes.size(), commands, faults);
    // The commands come out in depth-first packet order (tap, then the inner preset, then tempo).
    // The bad inner message adds one fault without stopping the messages after it.
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0].kind, Kind::Tap);
    EXPECT_EQ(commands[1].kind, Kind::Preset);
    EXPECT_EQ(commands[2].kind, Kind::Tempo);
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].address, "/vyr/nothing");
}

// Each bad message is one fault, named by its address, and no command.
TEST(OscDecoder, BadMessagesAreFaultsAndChangeNothing) {
    // Cutting the last 4 bytes removes the float's data, but the type tag still promises one
    // float.
    std::vector<uint8_t> cut = Float("/vyr/param/Flower_Size", 0.1f);
    cut.resize(cut.size() - 4);  // the float's bytes missing
    std::vector<uint8_t> untyped = Float("/vyr/tempo", 90.0f);
    // After the "#bundle" header and the 8-byte time tag comes an element size of 40, with no
    // bytes after it.
    std::vector<uint8_t> badBundle = {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 40};
    const char blob[] = "abcd";
    // A fault's address is the OSC address when the message parsed, and "packet" when the bytes
    // themselves could not be taken apart; why is matched as a prefix.
    struct Case {
        const char* name;
        std::vector<uint8_t> packet;
        std::string address, why;
    } cases[] = {
        {"an unknown address", Message("/vyr/nothing"), "/vyr/nothing", "no such address"},
        {"an unknown parameter", Float("/vyr/param/Nothing", 1.0f), "/vyr/param/Nothing", "no such parameter"},
        {"a value out of range", Float("/vyr/param/Flower_Size", 0.5f), "/vyr/param/Flower_Size",
         "Flower Size=0.5 is out of range 0.015..0.25"},
        {"a share out of range", Float("/vyr/param/Flower_Size/norm", 1.5f), "/vyr/param/Flower_Size/norm",
         "takes 0..1, not 1.5"},
        {"no value", Message("/vyr/param/Flower_Size"), "/vyr/param/Flower_Size", "takes one value"},
        {"a blob", Message("/vyr/param/Flower_Size", [&](lo_message m) {
             lo_blob b = lo_blob_new(4, blob);
             lo_message_add_blob(m, b);
             lo_blob_free(b);
         }),
         "/vyr/param/Flower_Size", "takes a number or a label, not an argument of type 'b'"},
        {"an unknown label", String("/vyr/param/Palette", "Plaid"), "/vyr/param/Palette", "Palette has no option 'Plaid'"},
        {"an option index past the end", Int("/vyr/param/Palette", 3), "/vyr/param/Palette", "has options 0..2, not 3"},
        {"half a switch", Float("/vyr/param/Trails", 0.5f), "/vyr/param/Trails", "is on (1) or off (0), not 0.5"},
        {"a text parameter", String("/vyr/param/Title", "hi"), "/vyr/param/Title",
         "is a text parameter, which OSC does not set"},
        {"no such preset", Int("/vyr/preset", 10), "/vyr/preset", "takes a preset 1..9, not 10"},
        {"half a preset", Float("/vyr/preset", 1.5f), "/vyr/preset", "takes a preset 1..9, not 1.5"},
        {"a tempo as text", String("/vyr/tempo", "fast"), "/vyr/tempo", "takes one number"},
        {"a tempo too fast", Float("/vyr/tempo", 900.0f), "/vyr/tempo", "takes 20..300 BPM, not 900"},
        {"a tap with two numbers", Message("/vyr/tap", [](lo_message m) { lo_message_add_int32(m, 1), lo_message_add_int32(m, 1); }),
         "/vyr/tap", "takes no argument or one number"},
        {"record with text", String("/vyr/record", "go"), "/vyr/record", "takes no argument or one number"},
        {"a message cut short", cut, "packet", "a message that does not parse"},
        {"no OSC at all", {'h', 'e', 'l', 'l', 'o', 0, 0, 0}, "packet", "not an OSC message or bundle"},
        {"an empty packet", {}, "packet", "not an OSC message or bundle"},
        {"a bundle whose element runs past its end", badBundle, "packet", "a bundle element cut short"},
    };
    // The cases show that a range fault names the display name and the bounds, that switches take
    // only 0 or 1, and that presets are whole numbers 1..9. Tempo must lie in 20..300 BPM, and
    // text parameters are refused outright.
    const std::vector<ParamInfo> params = Params();
    const OscDecoder decoder(params);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<OscCommand> commands;
        std::vector<OscFault> faults;
        decoder.Decode(c.packet.data(), c.packet.size(), commands, faults);
        // A bad message must yield no partial command alongside its fault.
        EXPECT_TRUE(commands.empty());
        ASSERT_EQ(faults.size(), 1u);
        EXPECT_EQ(faults[0].address, c.address);
        // The prefix test lets the decoder add detail after the expected reason.
        EXPECT_EQ(faults[0].why.rfind(c.why, 0), 0u) << faults[0].why;
    }
}

// With the flag true, a bare port gives an empty address, and host:port or [IPv6]:port is split
// with the brackets removed. With false, a bare "9000" is refused, while "localhost:0" shows that
// port 0 is accepted.
TEST(OscEndpoint, AddressesAndPorts) {
    struct Case {
        const char* text;
        bool portOnly;
        const char *address, *port;
    } good[] = {
        {"9000", true, "", "9000"},
        {"0.0.0.0:9000", true, "0.0.0.0", "9000"},
        {"[::1]:9001", true, "::1", "9001"},
        {"localhost:0", false, "localhost", "0"},
    };
    for (const Case& c : good) {
        std::string address, port;
        ParseOscEndpoint(c.text, "--osc", c.portOnly, address, port);
        EXPECT_EQ(address, c.address) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
    }
    // Refused: an empty string, a word, a port above 65535, an empty host, an empty port, a bare
    // port when the flag is false, and a negative port.
    const std::pair<const char*, bool> bad[] = {{"", true}, {"nine", true}, {"70000", true}, {":9000", true},
                                                {"host:", true}, {"9000", false}, {"1.2.3.4:-1", false}};
    for (const auto& [text, portOnly] : bad) {
        std::string address, port;
        EXPECT_THROW(ParseOscEndpoint(text, "--osc", portOnly, address, port), host::ToolError) << text;
    }
}

TEST(HandOff, EveryItemArrivesOnceAndInOrderAcrossThreads) {
    // Being static also lets the capture-less producer lambda reach the ring.
    static HandOff<int, 64> ring;  // static: too large for some test threads' stacks to matter
    constexpr int kItems = 100000;
    // The producer retries the same item until Push succeeds, yielding while the ring is full, so
    // no number is skipped.
    std::thread producer([] {
        for (int i = 0; i < kItems;)
            if (ring.Push(i)) ++i;
            else std::this_thread::yield();
    });
    int expected = 0, item = -1;
    // The consumer must see 0, 1, 2 and so on in order; any loss, repeat or reordering fails the
    // ASSERT at the first wrong item.
    while (expected < kItems) {
        if (!ring.Pop(item)) {
            std::this_thread::yield();
            continue;
        }
        ASSERT_EQ(item, expected);
        ++expected;
    }
    producer.join();
    // Once the producer is joined and every item is taken, the ring is empty and Pop fails.
    EXPECT_FALSE(ring.Pop(item));
    // Full, a push is refused rather than overwriting.
    for (int i = 0; i < 64; ++i) EXPECT_TRUE(ring.Push(i));
    EXPECT_FALSE(ring.Push(64));
}

}  // namespace
}  // namespace vyr::live
