#pragma once

#include "framework/gui/Knob.h"

/** One of the effect editor's filmstrip knobs: a framework knob whose press leaves the
    pointer free (the pointer stays visible and moves while the knob turns). Owned by the
    editor's main component; main thread only. */
class MyKnob final : public d1framework::Knob
{
public:
    MyKnob();
};
