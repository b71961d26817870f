#pragma once

#include "framework/foundation/DeletedAtShutdown.h"

/** Registered with the framework's shutdown; says when the shutdown deleted it. */
class ShutdownWitness final : public d1framework::DeletedAtShutdown
{
public:
    explicit ShutdownWitness(bool& deletedFlag) : deleted(deletedFlag) { deleted = false; }
    ~ShutdownWitness() override { deleted = true; }

private:
    bool& deleted;
};
