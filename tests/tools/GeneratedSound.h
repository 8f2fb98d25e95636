// Sound made up for the tests and benchmarks of the sound analysis: tones, clicks, kicks and
// noise bursts at exact times, the same samples on every run. Mono, 48 kHz.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace vyr::testsound {

constexpr double kPi = 3.14159265358979323846;
constexpr int kRate = 48000;

using Sound = std::vector<float>;

inline Sound Silence(double seconds) { return Sound(size_t(seconds * kRate), 0.0f); }

// A sine burst with raised-cosine edges, so it starts and stops without a click of its own.
inline void AddTone(Sound& sound, double start, double duration, double hz, double amplitude, double edge = 0.002) {
    const size_t first = size_t(start * kRate), count = size_t(duration * kRate);
    for (size_t i = 0; i < count && first + i < sound.size(); ++i) {
        const double t = double(i) / kRate;
        const double fade = std::min({1.0, t / edge, (duration - t) / edge});
        const double gain = 0.5 - 0.5 * std::cos(kPi * fade);
        sound[first + i] += float(amplitude * gain * std::sin(2.0 * kPi * hz * t));
    }
}

// A metronome's click: a sine dying away within a few milliseconds.
inline void AddClick(Sound& sound, double at, double hz, double amplitude) {
    const size_t first = size_t(std::llround(at * kRate));
    for (size_t i = 0; i < size_t(0.03 * kRate) && first + i < sound.size(); ++i) {
        const double t = double(i) / kRate;
        sound[first + i] += float(amplitude * std::exp(-t / 0.004) * std::sin(2.0 * kPi * hz * t));
    }
}

// A kick: a falling pitch under a fast decay.
inline void AddKick(Sound& sound, double at, double amplitude) {
    const size_t first = size_t(std::llround(at * kRate));
    double phase = 0.0;
    for (size_t i = 0; i < size_t(0.25 * kRate) && first + i < sound.size(); ++i) {
        const double t = double(i) / kRate;
        phase += 2.0 * kPi * (50.0 + 100.0 * std::exp(-t / 0.03)) / kRate;
        sound[first + i] += float(amplitude * std::exp(-t / 0.08) * std::sin(phase));
    }
}

// Noise bursts for snare and hats; a fixed generator, so every run hears the same sound.
inline void AddNoise(Sound& sound, double at, double decay, double amplitude, bool bright, uint32_t& seed) {
    const size_t first = size_t(std::llround(at * kRate));
    float previous = 0.0f;
    for (size_t i = 0; i < size_t(6 * decay * kRate) && first + i < sound.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float white = float(seed >> 8) / float(1 << 24) * 2.0f - 1.0f;
        const float shaped = bright ? white - previous : white;  // a difference brightens it
        previous = white;
        sound[first + i] += float(amplitude * std::exp(-double(i) / kRate / decay)) * shaped;
    }
}

// Clicks from `first` on, every fourth (from `downbeat`) louder and higher, as a metronome
// marks the bar.
inline Sound ClickTrack(double bpm, double seconds, double first, int downbeat) {
    Sound sound = Silence(seconds);
    const double period = 60.0 / bpm;
    for (int k = 0; first + k * period < seconds; ++k) {
        const bool accented = (k - downbeat) % 4 == 0;
        AddClick(sound, first + k * period, accented ? 2400.0 : 1600.0, accented ? 0.8 : 0.3);
    }
    return sound;
}

// A drum loop: kick on one and three (the downbeat's louder), snare on two and four, a hat on
// every off-beat, from `first` seconds on.
inline Sound DrumLoop(double bpm, double seconds, double first) {
    const double period = 60.0 / bpm;
    Sound sound = Silence(seconds);
    uint32_t seed = 1;
    for (int k = 0; first + k * period < seconds; ++k) {
        const double t = first + k * period;
        if (k % 4 == 0) AddKick(sound, t, 0.8);
        if (k % 4 == 2) AddKick(sound, t, 0.5);
        if (k % 2 == 1) AddNoise(sound, t, 0.05, 0.3, false, seed);
        AddNoise(sound, t + period / 2, 0.015, 0.15, true, seed);
    }
    return sound;
}

// A 16-bit mono WAV file of `sound`, which FFmpeg reads like any other.
inline void WriteWav(const std::string& path, const Sound& sound) {
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t bytes = uint32_t(sound.size() * 2);
    out.write("RIFF", 4), u32(36 + bytes), out.write("WAVEfmt ", 8);
    u32(16), u16(1), u16(1), u32(kRate), u32(kRate * 2), u16(2), u16(16);
    out.write("data", 4), u32(bytes);
    for (float v : sound) u16(uint16_t(int16_t(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f))));
}

}  // namespace vyr::testsound
