// The warm-up rule of every temporal pass, and of every list of tiles that remembers
// where its passes drew: set to 2 on (re)allocation or (re)activation; the pass runs warm
// only from the third frame on.
#pragma once

namespace fx {

struct FxWarmup {
    int counter = 0;
    void Reset() { counter = 2; }
    bool Cold() const { return counter > 0; }
    float Warm() const { return counter < 1 ? 1.0f : 0.0f; }
    void Ran() {
        if (counter > 0) --counter;
    }
};

}  // namespace fx
