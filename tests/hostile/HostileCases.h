// The hostile host: a host that keeps to the letter of the FFGL standard and to nothing
// else. It loads the built module and drives it only through plugMain, with null and zero
// records, indices past the end, non-finite values, extreme viewports, GL state left
// behind, padded and broken inputs and several threads. Every case runs in a process of
// its own (the test re-runs this executable with --case NAME), so a crash fails that
// case and nothing else.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/PluginLibrary.h"

namespace hostile {

// What a case reports through: failed checks are printed and counted.
class Report {
public:
    void Check(bool ok, const std::string& what);
    int failures() const { return failures_; }

private:
    int failures_ = 0;
};

struct Case {
    std::string name;
    std::function<void(vyrtest::PluginLibrary&, Report&)> run;
};

// Every case, in a fixed order; names use letters, digits and underscores only.
const std::vector<Case>& AllCases();

// Measurements for the notes, not tests: resident memory per instance at a viewport, and
// the GL-name census over a number of instantiate/release cycles.
int MeasureMemory(vyrtest::PluginLibrary& plugin, int width, int height, int instances);
int MeasureCensus(vyrtest::PluginLibrary& plugin, int cycles);

}  // namespace hostile
