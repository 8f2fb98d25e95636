// Vyr Petla: animated flowers grown over the performer.
#pragma once

#include "ffgl/ffglqs/Plugin.h"

class Petla : public ffglqs::Effect {
public:
    Petla();
    ~Petla() override;
};
