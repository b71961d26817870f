#pragma once

#include "framework/gui/LookAndFeel.h"

/** The effect editor's look and feel: the framework's, with 28-pixel text. Installed as the
    process default by the editor's main component, which the default pointer then owns.
    Main thread only. */
class MyLookAndFeel final : public d1framework::LookAndFeel
{
public:
    double getFontHeight() override;
};
