// Beat grid from onsets: autocorrelation for the period, a least-squares line through the onsets
// on the grid for phase and exact period, loudness on the grid's beats for the downbeat.
#include "hostlib/Tempo.h"

#include <algorithm>
#include <cmath>

namespace vyr::host {

namespace {

constexpr double kAutocorrelationSeconds = 6.0;  // onset strength compared with itself over this long
constexpr double kFitSeconds = 8.0;              // onsets the grid is fitted through
constexpr double kUpdateSeconds = 0.25;          // how often the grid is fitted again
// An onset within this fraction of a period of a grid beat lies on the grid: wide enough for a
// drummer's timing, narrow enough to leave out the off-beats of eighth and sixteenth notes.
constexpr double kOnGrid = 0.12;
constexpr size_t kFewestPoints = 4;
// The fastest period whose autocorrelation comes this close to the best is the beat: slower
// multiples of it (half and quarter tempo) correlate as well as the beat itself.
constexpr double kBeatAmongMultiples = 0.6;
// The autocorrelation's period must agree with the fitted one within this fraction.
constexpr double kPeriodAgreement = 0.05;
// A new downbeat must be this much louder on average than the current one, so near-equal beats
// do not move the bar back and forth.
constexpr double kDownbeatMarginDb = 2.0;
// A beat's loudness is the loudest hop from the beat to this much after it.
constexpr double kBeatLoudSeconds = 0.05;
constexpr double kQuietDb = -60.0;

int BeatOfBar(long long beat) {
    const int bar = kBeatsPerBar;
    return int(((beat % bar) + bar) % bar);
}

// Least-squares line t = anchor + period × k through (k, t) points, or through the mean when
// the period is fixed.
struct LineFit {
    double n = 0, sumK = 0, sumT = 0, sumKK = 0, sumKT = 0;

    void Add(double k, double t) {
        n += 1;
        sumK += k;
        sumT += t;
        sumKK += k * k;
        sumKT += k * t;
    }
    void Solve(double fixedPeriod, double& anchor, double& period) const {
        const double spread = n * sumKK - sumK * sumK;
        if (fixedPeriod <= 0.0 && n >= 2 && spread > 0.0) period = (n * sumKT - sumK * sumT) / spread;
        else if (fixedPeriod > 0.0) period = fixedPeriod;
        anchor = (sumT - period * sumK) / n;
    }
};

}  // namespace

TempoTracker::TempoTracker(double hopSeconds, double fixedBpm)
    : hop_(hopSeconds), fixedPeriod_(fixedBpm > 0.0 ? 60.0 / fixedBpm : 0.0) {
    strengthLimit_ = size_t(std::ceil((kAutocorrelationSeconds + 60.0 / kSlowestBpm) / hop_)) + 4;
    strength_.reserve(2 * strengthLimit_);
    loudness_.reserve(2 * strengthLimit_);
    period_ = fixedPeriod_ > 0.0 ? fixedPeriod_ : 0.5;
}

void TempoTracker::AddHop(float loudnessDb) {
    if (strength_.size() >= 2 * strengthLimit_) {
        strength_.erase(strength_.begin(), strength_.end() - std::ptrdiff_t(strengthLimit_));
        loudness_.erase(loudness_.begin(), loudness_.end() - std::ptrdiff_t(strengthLimit_));
    }
    strength_.push_back(pending_);
    loudness_.push_back(std::max(loudnessDb, float(kQuietDb)));
    pending_ = 0.0f;
    lastHopSeconds_ += hop_;
    leastBeats_ = std::max(leastBeats_, ModelBeats(lastHopSeconds_));
    if (++hopsSinceUpdate_ * hop_ >= kUpdateSeconds) {
        hopsSinceUpdate_ = 0;
        Update(lastHopSeconds_);
        leastBeats_ = std::max(leastBeats_, ModelBeats(lastHopSeconds_));
    }
}

void TempoTracker::AddOnset(double seconds, float strength) {
    onsets_.push_back({seconds, strength});
    // The period is found from where onsets fall, each weighed by the root of its strength: a
    // loud kick counts for more than a hat, but not so much that the hats' off-beats are lost
    // and a beat of kick and snare looks like half tempo.
    pending_ += std::sqrt(std::max(0.0f, strength));
}

double TempoTracker::BeatsAt(double seconds) const { return std::max(ModelBeats(seconds), leastBeats_); }

double TempoTracker::BarPhaseAt(double seconds) const {
    const double bars = (BeatsAt(seconds) - downbeat_) / kBeatsPerBar;
    return bars - std::floor(bars);
}

// ---- the grid ----

void TempoTracker::Update(double now) {
    const auto stale = std::find_if(onsets_.begin(), onsets_.end(),
                                    [&](const Onset& o) { return o.seconds >= now - kFitSeconds; });
    onsets_.erase(onsets_.begin(), stale);

    const double period = fixedPeriod_ > 0.0 ? fixedPeriod_ : PeriodFromAutocorrelation();
    Grid grid;
    if (period <= 0.0 || !FitGrid(period, grid)) return;

    // Keep counting beats where the old grid was: the nearest whole number of beats joins them.
    const double offset = std::round(ModelBeats(now) - (now - grid.anchor) / grid.period);
    PickDownbeat(grid, offset, now);

    anchor_ = grid.anchor;
    period_ = grid.period;
    offset_ = offset;
    found_ = true;
}

// The downbeat is the beat of the bar that is loudest on average over the fit window.
void TempoTracker::PickDownbeat(const Grid& grid, double offset, double now) {
    double sum[kBeatsPerBar] = {};
    int count[kBeatsPerBar] = {};
    const double firstHopEnd = now - hop_ * double(loudness_.size() - 1);
    const double from = std::max(now - kFitSeconds, firstHopEnd);
    const long long first = (long long)std::ceil((from - grid.anchor) / grid.period);
    for (long long k = first;; ++k) {
        const double beat = grid.anchor + double(k) * grid.period;
        if (beat + kBeatLoudSeconds > now) break;
        const size_t i = size_t(std::max(0.0, std::ceil((beat - firstHopEnd) / hop_)));
        const size_t end = std::min(loudness_.size(), size_t((beat + kBeatLoudSeconds - firstHopEnd) / hop_) + 1);
        if (i >= end) continue;
        const int b = BeatOfBar((long long)offset + k);
        sum[b] += *std::max_element(loudness_.begin() + std::ptrdiff_t(i), loudness_.begin() + std::ptrdiff_t(end));
        ++count[b];
    }
    auto mean = [&](int b) { return count[b] > 0 ? sum[b] / count[b] : kQuietDb; };
    int loudest = 0;
    for (int b = 1; b < kBeatsPerBar; ++b)
        if (mean(b) > mean(loudest)) loudest = b;
    if (!found_ || mean(loudest) > mean(downbeat_) + kDownbeatMarginDb) downbeat_ = loudest;
}

double TempoTracker::PeriodFromAutocorrelation() {
    const int shortest = int(std::floor(60.0 / kFastestBpm / hop_));
    const int longest = int(std::ceil(60.0 / kSlowestBpm / hop_));
    const int reach = longest + 3;  // the smoothing and the interpolation look three lags further each way
    const int window = std::min(int(strength_.size()) - reach, int(kAutocorrelationSeconds / hop_));
    if (window * hop_ < 2.0 * 60.0 / kSlowestBpm) return 0.0;  // two slow beats at least

    const float* s = strength_.data() + strength_.size() - size_t(window);
    std::vector<float>& r = autocorrelation_;
    r.assign(size_t(reach + 1), 0.0f);
    for (int lag = shortest - 3; lag <= reach; ++lag) {
        double sum = 0.0;
        for (int n = 0; n < window; ++n) sum += double(s[n]) * double(s[n - lag]);
        r[size_t(lag)] = float(sum);
    }
    // Onsets land on whole hops, a hop early or late, while a period is rarely a whole number
    // of hops: smooth over neighbouring lags so a peak spread over several is not taken for a
    // weaker one.
    auto smooth = [&](int lag) {
        const size_t l = size_t(lag);
        return (r[l - 2] + 2.0 * r[l - 1] + 3.0 * r[l] + 2.0 * r[l + 1] + r[l + 2]) / 9.0;
    };
    double best = 0.0;
    for (int lag = shortest; lag <= longest; ++lag) best = std::max(best, smooth(lag));
    if (best <= 0.0) return 0.0;
    for (int lag = shortest; lag <= longest; ++lag) {
        const double here = smooth(lag), before = smooth(lag - 1), after = smooth(lag + 1);
        if (here < kBeatAmongMultiples * best || here < before || here < after) continue;
        const double curve = before - 2.0 * here + after;
        const double shift = curve < 0.0 ? 0.5 * (before - after) / curve : 0.0;
        return (lag + std::clamp(shift, -0.5, 0.5)) * hop_;
    }
    return 0.0;
}

bool TempoTracker::FitGrid(double period, Grid& grid) const {
    if (onsets_.size() < kFewestPoints) return false;
    float strongest = 0.0f;
    for (const Onset& o : onsets_) strongest = std::max(strongest, o.strength);
    // The grid starts from the latest clearly accented onset and walks out from it, refitting at
    // every onset it takes, so an error in the first period does not grow with the distance.
    size_t reference = onsets_.size() - 1;
    while (reference > 0 && onsets_[reference].strength < 0.5f * strongest) --reference;

    LineFit fit;
    double anchor = onsets_[reference].seconds, fitted = period;
    fit.Add(0.0, anchor);
    auto take = [&](size_t i, long long& lastBeat, int direction) {
        const double where = (onsets_[i].seconds - anchor) / fitted;
        const long long beat = std::llround(where);
        if (std::abs(where - double(beat)) >= kOnGrid || (beat - lastBeat) * direction <= 0) return;
        lastBeat = beat;
        fit.Add(double(beat), onsets_[i].seconds);
        fit.Solve(fixedPeriod_, anchor, fitted);
    };
    long long lastBeat = 0;
    for (size_t i = reference; i-- > 0;) take(i, lastBeat, -1);
    const double earliestBeat = double(lastBeat);
    lastBeat = 0;
    for (size_t i = reference + 1; i < onsets_.size(); ++i) take(i, lastBeat, +1);

    if (size_t(fit.n) < kFewestPoints || double(lastBeat) - earliestBeat < kFewestPoints - 1) return false;
    if (std::abs(fitted - period) > kPeriodAgreement * period) return false;
    grid.anchor = anchor;
    grid.period = fitted;
    return true;
}

}  // namespace vyr::host
