// What the music is doing at each video frame: its level, three bands and its onsets, each an
// envelope that rises fast and falls slowly, with the tempo, the beat and the bar phase. Measured
// on the samples alone, so the same sound gives the same values at any render speed.
//
// The sound is analysed in hops of 256 samples at 48 kHz (5.3 ms). Each hop, FFmpeg's real FFT
// takes two Hann windows ending at the hop's end: 2048 samples for the bands, fine enough
// (23 Hz a bin) that a kick does not leak over the low band's edge, and 1024 for the onsets,
// short enough to place an attack within a few milliseconds. Bands: low 20-200 Hz (kick,
// bass), mid 200-4000 Hz (voice, snare, most instruments), high 4-16 kHz (cymbals, hats); the
// level spans all three. Each is measured in decibels against the loudest it has been lately
// (or the level's loudest less 18 dB, if that is louder) and shown as 0..1 over the 30 dB below
// that; onsets are peaks of the spectral flux.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "hostlib/Tempo.h"

struct AVTXContext;

namespace vyr::host {

// Time constants of every envelope: it covers 63 % of a rise in kAttackSeconds and falls to
// 37 % (1/e) of its value in kReleaseSeconds once the sound has stopped.
constexpr double kAttackSeconds = 0.010;
constexpr double kReleaseSeconds = 0.150;

struct SoundFrame {
    float level = 0.0f;  // envelopes, 0..1
    float low = 0.0f;
    float mid = 0.0f;
    float high = 0.0f;
    float onset = 0.0f;  // 1 at each onset, then released like the bands
    int onsets = 0;      // onsets found since the previous frame
    float bpm = 120.0f;
    float barPhase = 0.0f;  // 0..1 through a bar of four beats, 0 on the downbeat
    float beat = 0.0f;      // 1 on each beat, falling to 0 through it
    bool tempoFound = false;
};

class SoundAnalysis {
public:
    static constexpr int kSampleRate = 48000;
    static constexpr int kBandWindow = 2048;
    static constexpr int kOnsetWindow = 1024;
    static constexpr int kHop = 256;
    static constexpr double kHopSeconds = double(kHop) / kSampleRate;
    static constexpr double kLowHz = 20.0, kLowMidHz = 200.0, kMidHighHz = 4000.0, kHighHz = 16000.0;

    // `fixedBpm` > 0: the tempo is given, not found (the beat's phase still follows the onsets).
    explicit SoundAnalysis(double fixedBpm = 0.0);
    ~SoundAnalysis();
    SoundAnalysis(const SoundAnalysis&) = delete;
    SoundAnalysis& operator=(const SoundAnalysis&) = delete;

    // Mono samples at kSampleRate, in order, as they are decoded or captured.
    void Push(const float* samples, size_t count);
    // No more samples come: the sound is silent from its end on.
    void End() { ended_ = true; }

    // The sound at `seconds` from its start (non-decreasing from call to call): every hop that
    // ends by then and whose samples have arrived is analysed.
    SoundFrame At(double seconds);

private:
    void AnalyseHop();
    float Envelope(float& envelope, float target) const;
    float Scaled(int band, double energy);

    // One windowed real FFT of FFmpeg's, with aligned buffers.
    class Spectrum {
    public:
        explicit Spectrum(int size);
        ~Spectrum();
        Spectrum(const Spectrum&) = delete;
        Spectrum& operator=(const Spectrum&) = delete;
        // Transforms the last `size` samples before `end`; then Power(k) is bin k's.
        void Take(const float* end);
        float Power(int bin) const { return out_[2 * bin] * out_[2 * bin] + out_[2 * bin + 1] * out_[2 * bin + 1]; }
        int Bin(double hz) const { return int(hz * size_ / kSampleRate + 0.5); }
        double unitSineEnergy = 0.0;  // a unit sine's energy over one side (Parseval)
        float unitSinePeak = 0.0f;    // and its peak bin's magnitude

    private:
        int size_;
        AVTXContext* context_ = nullptr;
        void (*run_)(AVTXContext*, void*, void*, std::ptrdiff_t) = nullptr;
        float* in_ = nullptr;
        float* out_ = nullptr;
        std::vector<float> window_;
    };
    Spectrum bands_{kBandWindow};
    Spectrum attacks_{kOnsetWindow};
    std::vector<int> fluxGroups_;      // edges of the bin groups the flux compares, in bins
    std::vector<float> logMagnitude_;  // each group's at the previous hop

    std::vector<float> samples_;  // pushed; those before read_ are analysed
    size_t read_ = 0;
    std::vector<float> history_;  // the band window's samples
    bool ended_ = false;
    int64_t hops_ = 0;

    static constexpr int kBands = 4;  // level, low, mid, high
    double loudest_[kBands];          // decibels, falling slowly
    double levelDb_ = -200.0;         // this hop's
    float envelope_[kBands] = {};
    float onsetEnvelope_ = 0.0f;
    std::vector<float> flux_;         // recent spectral flux, for the onset threshold
    size_t fluxNext_ = 0;
    float fluxBefore_[2] = {};        // the two hops before this one
    int64_t lastOnsetHop_ = -1000000;
    int onsetsSinceFrame_ = 0;

    TempoTracker tempo_;
};

}  // namespace vyr::host
