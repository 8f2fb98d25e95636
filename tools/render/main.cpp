// vyr-render: renders footage or the built-in performer through an FFGL 2.x effect, headless.
#include "hostlib/Main.h"
#include "render/Options.h"
#include "render/Render.h"

int main(int argc, char** argv) {
    using namespace vyr::render;
    return vyr::host::RunMain("vyr-render", argc, argv, ParseOptions, UsageText, RunRender);
}
