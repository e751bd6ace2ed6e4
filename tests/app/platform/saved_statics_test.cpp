/*
 * Checks a guard that notes the values of static variables, named as its template arguments, when
 * it is built and puts them back when it is destroyed. Inner blocks fix the moment of restoring,
 * so the checks after them see the result.
 */
#include "platform/saved_statics.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

// Static data members, unlike ordinary local variables, can be named as template arguments.
struct Seams {
    static std::function<int()> make;
    static std::string name;
};
std::function<int()> Seams::make = [] { return 1; };
std::string Seams::name = "real";

TEST(SavedStatics, PutsEverySeamBackWhenItGoesEvenWhenSwappedTwice) {
    {
        SavedStatics<Seams::make, Seams::name> saved;
        Seams::make = [] { return 2; };
        Seams::name = "fake";
        // After this second swap the guard must still restore the 1 it found, not the 2 that was
        // last replaced.
        Seams::make = [] { return 3; };
        EXPECT_EQ(Seams::make(), 3);
    }
    EXPECT_EQ(Seams::make(), 1);
    EXPECT_EQ(Seams::name, "real");
}

TEST(SavedStatics, NestedGuardsUnwindToTheStateEachFound) {
    {
        SavedStatics<Seams::name> outer;
        Seams::name = "outer";
        {
            SavedStatics<Seams::name> inner;
            Seams::name = "inner";
        }
        EXPECT_EQ(Seams::name, "outer");
    }
    EXPECT_EQ(Seams::name, "real");
}

} // namespace
