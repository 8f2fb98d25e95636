// Hop by hop: windows, real FFTs (av_tx), band energies into slowly adapting decibel scales and
// envelopes, spectral flux into onsets, onsets into the tempo tracker.
#include "hostlib/SoundAnalysis.h"

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/tx.h>
}

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>
#include <string>

namespace vyr::host {

namespace {

constexpr double kPi = 3.14159265358979323846;

// ---- band scales ----
// A band reads 1 at the loudest it has been lately and 0 this far below it: a quiet recording
// and a loud master move a mapping alike.
constexpr double kRangeDb = 30.0;
// The loudest level forgets this fast, so a quiet passage after a loud one regains its range
// within seconds, while a beat's gaps (under a second) barely lower it.
constexpr double kLoudestFallDbPerSecond = 3.0;
// ... but never below this, so near-silence and hiss are not scaled up to full range.
constexpr double kQuietestLoudestDb = -36.0;
// A band far quieter than the whole sound reads against the whole sound's loudest less this
// much, so what a loud neighbour leaks into it through the window stays low.
constexpr double kBandBelowLevelDb = 18.0;
constexpr double kSilenceDb = -200.0;

// ---- onsets ----
// Magnitudes are compressed as log(1 + gain × m), m = 1 for a full-scale sine, so the flux
// weighs a soft attack in a quiet passage like a loud one in a loud passage.
constexpr double kFluxGain = 1000.0;
constexpr double kFluxGroupRatio = 1.189207115;  // a quarter octave
constexpr int kFluxMemoryHops = 48;     // 0.26 s: the flux an onset must stand out from
constexpr double kFluxOverMean = 1.5;   // an onset's flux is at least this times that mean
constexpr double kFluxFloor = 1.5;      // plus this much: a tone's rise in one or two groups
constexpr double kOnsetGapSeconds = 0.05;

}  // namespace

SoundAnalysis::Spectrum::Spectrum(int size) : size_(size) {
    const float scale = 1.0f;
    if (av_tx_init(&context_, &run_, AV_TX_FLOAT_RDFT, 0, size, &scale, 0) < 0)
        throw std::runtime_error("FFmpeg has no real FFT of " + std::to_string(size) + " samples");
    in_ = static_cast<float*>(av_malloc(sizeof(float) * size_t(size)));
    out_ = static_cast<float*>(av_malloc(sizeof(float) * size_t(size + 2)));
    if (!in_ || !out_) {
        this->~Spectrum();
        throw std::bad_alloc();
    }
    window_.resize(size_t(size));
    double sum = 0.0, sumOfSquares = 0.0;
    for (int i = 0; i < size; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * i / size);
        window_[size_t(i)] = float(w);
        sum += w;
        sumOfSquares += w * w;
    }
    unitSineEnergy = size * sumOfSquares / 4.0;
    unitSinePeak = float(sum / 2.0);
}

SoundAnalysis::Spectrum::~Spectrum() {
    av_free(in_);
    av_free(out_);
    av_tx_uninit(&context_);
}

void SoundAnalysis::Spectrum::Take(const float* end) {
    const float* first = end - size_;
    for (int i = 0; i < size_; ++i) in_[i] = first[i] * window_[size_t(i)];
    run_(context_, out_, in_, sizeof(float));
}

SoundAnalysis::SoundAnalysis(double fixedBpm) : tempo_(kHopSeconds, fixedBpm) {
    // Quarter-octave groups of bins (single bins at the bottom, where a quarter octave is less):
    // the group's magnitude wavers far less in noise than a single bin's, so a snare's or a
    // cymbal's tail is not taken for a string of attacks.
    for (int edge = std::max(1, attacks_.Bin(kLowHz)); edge < attacks_.Bin(kHighHz);
         edge = std::max(edge + 1, int(std::lround(edge * kFluxGroupRatio))))
        fluxGroups_.push_back(edge);
    fluxGroups_.push_back(attacks_.Bin(kHighHz));
    logMagnitude_.assign(fluxGroups_.size(), 0.0f);
    // The first window reaches back before the sound: silence.
    history_.assign(size_t(kBandWindow - kHop), 0.0f);
    for (double& loudest : loudest_) loudest = kQuietestLoudestDb;
    flux_.assign(kFluxMemoryHops, 0.0f);
}

SoundAnalysis::~SoundAnalysis() = default;

void SoundAnalysis::Push(const float* samples, size_t count) { samples_.insert(samples_.end(), samples, samples + count); }

SoundFrame SoundAnalysis::At(double seconds) {
    const int64_t due = int64_t(std::floor(seconds * kSampleRate + 1e-6));
    while ((hops_ + 1) * kHop <= due && (ended_ || samples_.size() - read_ >= size_t(kHop))) {
        // The window: the history's tail, then this hop's samples (zeros past the end).
        const size_t fresh = std::min(samples_.size() - read_, size_t(kHop));
        const auto from = samples_.begin() + std::ptrdiff_t(read_);
        history_.insert(history_.end(), from, from + std::ptrdiff_t(fresh));
        history_.resize(history_.size() + (size_t(kHop) - fresh), 0.0f);
        read_ += fresh;
        AnalyseHop();
        history_.erase(history_.begin(), history_.begin() + kHop);
        ++hops_;
    }
    // A whole file may be pushed at once: drop what is analysed only when it is most of it.
    if (read_ > samples_.size() / 2) {
        samples_.erase(samples_.begin(), samples_.begin() + std::ptrdiff_t(read_));
        read_ = 0;
    }

    SoundFrame frame;
    frame.level = envelope_[0];
    frame.low = envelope_[1];
    frame.mid = envelope_[2];
    frame.high = envelope_[3];
    frame.onset = onsetEnvelope_;
    frame.onsets = onsetsSinceFrame_;
    onsetsSinceFrame_ = 0;
    const double beats = tempo_.BeatsAt(seconds);
    const double intoBeat = 1.0 - (beats - std::floor(beats));
    frame.beat = float(intoBeat * intoBeat * intoBeat);
    frame.bpm = float(tempo_.Bpm());
    frame.barPhase = float(tempo_.BarPhaseAt(seconds));
    frame.tempoFound = tempo_.Found();
    return frame;
}

float SoundAnalysis::Envelope(float& envelope, float target) const {
    static const float attack = float(1.0 - std::exp(-kHopSeconds / kAttackSeconds));
    static const float release = float(1.0 - std::exp(-kHopSeconds / kReleaseSeconds));
    envelope += (target - envelope) * (target > envelope ? attack : release);
    return envelope;
}

float SoundAnalysis::Scaled(int band, double energy) {
    const double db = energy > 0.0 ? 10.0 * std::log10(energy / bands_.unitSineEnergy) : kSilenceDb;
    if (band == 0) levelDb_ = db;
    double& loudest = loudest_[band];
    loudest = std::max({db, loudest - kLoudestFallDbPerSecond * kHopSeconds, kQuietestLoudestDb});
    // Band 0, the level, comes first in each hop, so the bands compare with this hop's level.
    const double top = band == 0 ? loudest : std::max(loudest, loudest_[0] - kBandBelowLevelDb);
    return float(std::clamp((db - (top - kRangeDb)) / kRangeDb, 0.0, 1.0));
}

void SoundAnalysis::AnalyseHop() {
    bands_.Take(history_.data() + history_.size());
    attacks_.Take(history_.data() + history_.size());

    const double edges[] = {kLowHz, kLowMidHz, kMidHighHz, kHighHz};
    double energy[kBands] = {};
    for (int band = 1; band < kBands; ++band)
        for (int k = bands_.Bin(edges[band - 1]); k < bands_.Bin(edges[band]); ++k) energy[band] += bands_.Power(k);
    energy[0] = energy[1] + energy[2] + energy[3];

    // Spectral flux: how much the groups' log magnitudes rose since the previous hop, summed.
    double flux = 0.0;
    for (size_t group = 0; group + 1 < fluxGroups_.size(); ++group) {
        double power = 0.0;
        for (int k = fluxGroups_[group]; k < fluxGroups_[group + 1]; ++k) power += attacks_.Power(k);
        const double magnitude = std::sqrt(power) / attacks_.unitSinePeak;
        const float logMagnitude = float(std::log1p(kFluxGain * magnitude));
        flux += std::max(0.0f, logMagnitude - logMagnitude_[group]);
        logMagnitude_[group] = logMagnitude;
    }
    for (int band = 0; band < kBands; ++band) Envelope(envelope_[band], Scaled(band, energy[band]));

    // The hop before this one is an onset when its flux is a peak standing out from the flux
    // before it; the answer waits one hop for the peak's far side.
    float mean = 0.0f;
    for (float f : flux_) mean += f;
    mean /= float(flux_.size());
    const float candidate = fluxBefore_[1];
    const int64_t candidateHop = hops_ - 1;
    const bool onset = candidate > fluxBefore_[0] && candidate >= float(flux) &&
                       candidate > float(kFluxOverMean) * mean + float(kFluxFloor) &&
                       double(candidateHop - lastOnsetHop_) * kHopSeconds >= kOnsetGapSeconds;
    if (onset) {
        lastOnsetHop_ = candidateHop;
        ++onsetsSinceFrame_;
        onsetEnvelope_ = 1.0f;
        // The middle of the fresh samples of the hop whose window the attack entered.
        tempo_.AddOnset((double(candidateHop) + 0.5) * kHopSeconds, candidate - mean);
    } else {
        Envelope(onsetEnvelope_, 0.0f);
    }
    tempo_.AddHop(float(levelDb_));
    flux_[fluxNext_] = candidate;
    fluxNext_ = (fluxNext_ + 1) % flux_.size();
    fluxBefore_[0] = candidate;
    fluxBefore_[1] = float(flux);
}

}  // namespace vyr::host
