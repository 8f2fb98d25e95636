// vyr-live: an FFGL 2.x effect live in a window, from a camera, a file or the built-in performer.
#include "hostlib/Main.h"
#include "live/Live.h"
#include "live/LiveOptions.h"

int main(int argc, char** argv) {
    using namespace vyr::live;
    return vyr::host::RunMain("vyr-live", argc, argv, ParseLiveOptions, LiveUsageText, RunLive);
}
