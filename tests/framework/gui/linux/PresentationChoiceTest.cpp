/*
 * Checks that parsePresentation maps an unset or empty value to automatic, and the exact names gl
 * and software to their own Presentation, while any other spelling, case or padding gives
 * automatic and is reported as unknown.
 */
#include "framework/gui/linux/PresentationChoice.h"

#include <gtest/gtest.h>

namespace
{
using d1framework::Presentation;

TEST(PresentationChoice, OnlyTheTwoNamesChooseARoadAndOtherValuesAreUnknown)
{
    struct Case
    {
        const char* value;
        Presentation expected;
        bool isKnown;
    };
    const Case cases[] = {
        { nullptr, Presentation::automatic, true }, // unset
        { "", Presentation::automatic, true },
        { "gl", Presentation::gl, true },
        { "software", Presentation::software, true },
        { "GL", Presentation::automatic, false },
        { "gl ", Presentation::automatic, false },
        { "glx", Presentation::automatic, false },
        { "soft", Presentation::automatic, false },
        { "automatic", Presentation::automatic, false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
        // Seeded with the opposite of the expected flag, so the check below passes only if
        // parsePresentation writes isKnown in every case.
        bool isKnown = !c.isKnown;
        EXPECT_EQ(d1framework::parsePresentation(c.value, isKnown), c.expected);
        EXPECT_EQ(isKnown, c.isKnown);
    }
}
} // namespace
