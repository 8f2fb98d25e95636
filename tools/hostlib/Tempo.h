// The tempo and the bar phase of a piece of music, followed from its onsets as it plays: the
// beat period from the autocorrelation of the onsets, the grid's phase and exact period
// from a fit through the onsets that fall on it, the downbeat from which beat of four is loudest.
// Before it has found a grid it counts beats from the start at the given tempo or 120.
// Causal, so a live input and a file use the same code; the same onsets give the same beats.
#pragma once

#include <cstddef>
#include <vector>

namespace vyr::host {

constexpr int kBeatsPerBar = 4;  // the bar the beat info and the downbeat count in

class TempoTracker {
public:
    static constexpr double kSlowestBpm = 60.0;
    static constexpr double kFastestBpm = 180.0;

    // `hopSeconds`: the spacing of the onset strength values given to AddHop. `fixedBpm` > 0
    // pins the tempo; the grid's phase and the downbeat are still found from the onsets.
    explicit TempoTracker(double hopSeconds, double fixedBpm = 0.0);

    // An onset found in the current hop, at `seconds`, with its strength (how loud its attack is).
    void AddOnset(double seconds, float strength);
    // The current hop is over, `loudnessDb` loud; the next begins.
    void AddHop(float loudnessDb);

    // Beats elapsed at `seconds` (not before the last hop's end) since the sound began, counted
    // on the grid as it stands now; never less than at the end of an earlier hop, so a
    // corrected grid stalls instead of stepping back, whenever the values are asked for.
    double BeatsAt(double seconds) const;
    // 0..1 through the bar, 0 on the downbeat.
    double BarPhaseAt(double seconds) const;
    double Bpm() const { return 60.0 / period_; }
    bool Found() const { return found_; }

private:
    struct Onset {
        double seconds;
        float strength;
    };
    struct Grid {
        double anchor = 0.0;  // seconds of a beat on the grid
        double period = 0.5;  // seconds
    };

    void Update(double now);
    double ModelBeats(double seconds) const { return offset_ + (seconds - anchor_) / period_; }
    void PickDownbeat(const Grid& grid, double offset, double now);
    double PeriodFromAutocorrelation();
    bool FitGrid(double period, Grid& grid) const;

    double hop_;
    double fixedPeriod_;
    // The last few seconds of onsets, a value per hop (0 where nothing starts), oldest first.
    std::vector<float> strength_;
    float pending_ = 0.0f;  // the current hop's
    std::vector<float> loudness_;  // decibels, a value per hop, alongside strength_
    size_t strengthLimit_;
    std::vector<Onset> onsets_;    // the onsets of the fit window, oldest first
    std::vector<float> autocorrelation_;  // by lag, kept to spare an allocation per update
    size_t hopsSinceUpdate_ = 0;
    double lastHopSeconds_ = 0.0;

    // Beats = offset_ + (t - anchor_) / period_.
    double anchor_ = 0.0;
    double period_ = 0.5;
    double offset_ = 0.0;
    int downbeat_ = 0;  // which beat number modulo kBeatsPerBar starts a bar
    bool found_ = false;
    double leastBeats_ = 0.0;  // beats at the last hop's end, on every grid held so far
};

}  // namespace vyr::host
