/*
 * Answers every font-height query with the editor's fixed 28 pixels.
 */
#include "effect/editor/MyLookAndFeel.h"

double MyLookAndFeel::getFontHeight()
{
    return 28.0;
}
