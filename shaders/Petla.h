// Vyr Petla: three layers of animated flowers grown over the performer. All the work is
// the framework's; this class registers the effect's nine parameters and its shader.
#pragma once

#include "fx/FXBase.h"

class Petla : public fx::FXBase {
public:
    Petla();
    ~Petla() override;
};
