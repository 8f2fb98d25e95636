// Vyr Petla: three layers of animated flowers grown over the performer. All the work is
// the framework's; this class registers the effect's nine parameters and its shader.
#pragma once

#include "fx/FXBase.h"

#include <string>

class Petla : public fx::FXBase {
public:
    Petla();
    ~Petla() override;

    // The build of the flower shader that draws only from the cell table, for frames whose
    // table is sure to hold every cell a pixel can search; the full build otherwise.
    bool UseMainVariant(const fx::FxFrame& frame) const override;
    // The rows of the cell table this frame's layout takes, where that is sure.
    int PreRowsToDraw(const fx::FxFrame& frame) const override;

protected:
    // The same effect and parameters on another flower source, for tests and benchmarks
    // that compare a variant of the shader with the real one. Without `cellTable` the pre
    // pass stays off, for a source that has no `fxPre`.
    explicit Petla(const std::string& source, bool cellTable = true);
};
