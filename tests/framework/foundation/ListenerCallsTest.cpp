#include "framework/foundation/ListenerCalls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace d1framework
{
namespace
{
struct Named;
using List = GrowableArray<Named*>;

// A listener that, when told, may change the list it is in.
struct Named
{
    std::string name;
    std::vector<std::string>* log = nullptr;
    List* list = nullptr;
    Named* toRemove = nullptr;
    Named* toAdd = nullptr;

    void told()
    {
        log->push_back(name);
        if (toRemove != nullptr)
            (void) list->removeFirst(toRemove);
        if (toAdd != nullptr)
            (void) list->add(toAdd);
        toRemove = toAdd = nullptr;
    }
};

TEST(ListenerCalls, ChangesMadeDuringTheCallsNeverMakeAListenerMissItsCall)
{
    enum Change
    {
        removesItself,
        removesAnEarlierOne,
        removesTheNextOne,
        addsOne
    };
    struct Case
    {
        const char* what;
        Change change;
        std::vector<std::string> heard;
    };
    const Case cases[] = {
        { "the second removes itself", removesItself, { "a", "b", "c" } },
        { "the second removes the first", removesAnEarlierOne, { "a", "b", "c" } },
        { "the second removes the third", removesTheNextOne, { "a", "b" } },
        { "the second adds a fourth", addsOne, { "a", "b", "c", "d" } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<std::string> log;
        List list;
        Named a { "a", &log, &list }, b { "b", &log, &list }, cc { "c", &log, &list }, d { "d", &log, &list };
        for (Named* n : { &a, &b, &cc })
            ASSERT_TRUE(list.add(n));
        switch (c.change)
        {
        case removesItself: b.toRemove = &b; break;
        case removesAnEarlierOne: b.toRemove = &a; break;
        case removesTheNextOne: b.toRemove = &cc; break;
        case addsOne: b.toAdd = &d; break;
        }
        callListeners(list, [](Named& n) { n.told(); });
        EXPECT_EQ(log, c.heard);
    }
}

TEST(ListenerCalls, StopsWithoutTouchingTheListOnceItsOwnerIsGone)
{
    std::vector<std::string> log;
    auto* list = new List();
    Named a { "a", &log, list }, b { "b", &log, list };
    ASSERT_TRUE(list->add(&a));
    ASSERT_TRUE(list->add(&b));
    bool ownerAlive = true;
    const bool finished = callListeners(
        *list,
        [&](Named& n) {
            n.told();
            delete list; // the first listener deletes the list's owner
            ownerAlive = false;
        },
        [&] { return ownerAlive; });
    EXPECT_FALSE(finished);
    EXPECT_EQ(log, (std::vector<std::string> { "a" }));
}
} // namespace
} // namespace d1framework
