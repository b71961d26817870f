/*
 * Makes a knob that leaves the pointer free while turning.
 */
#include "effect/editor/MyKnob.h"

MyKnob::MyKnob()
{
    setLockMouse(false);
}
