#include "framework/foundation/ListenerCalls.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>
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

// The list lives alone in a page of its own, and the first listener's call deletes the
// list's owner: the list is destroyed and its page made unreadable, so a walk that touched
// the list after that call faults, in any build, instead of reading freed memory unseen.
// The walk runs in a child process, which the fault ends.
TEST(ListenerCalls, StopsWithoutTouchingTheListOnceItsOwnerIsGone)
{
    const auto walkInAChild = [] {
        const size_t pageSize = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        void* const page = ::mmap(nullptr, pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED)
        {
            std::fprintf(stderr, "no page for the list\n");
            std::_Exit(3);
        }
        std::vector<std::string> log;
        List* const list = new (page) List();
        Named a { "a", &log, list }, b { "b", &log, list };
        if (!list->add(&a) || !list->add(&b))
        {
            std::fprintf(stderr, "the list did not take its listeners\n");
            std::_Exit(3);
        }
        bool ownerAlive = true;
        const bool finished = callListeners(
            *list,
            [&](Named& n) {
                n.told();
                list->~List(); // the first listener deletes the list's owner
                ::mprotect(page, pageSize, PROT_NONE);
                ownerAlive = false;
            },
            [&] { return ownerAlive; });
        if (finished)
            std::fprintf(stderr, "the walk said it finished\n");
        if (log != std::vector<std::string> { "a" })
            std::fprintf(stderr, "%zu listeners heard\n", log.size());
        std::_Exit(!finished && log == std::vector<std::string> { "a" } ? 0 : 1);
    };
    EXPECT_EXIT(walkInAChild(), testing::ExitedWithCode(0), "");
}
} // namespace
} // namespace d1framework
