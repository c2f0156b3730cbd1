/*
 * Checks that a ProcessState creates an object of a type on the first get, answers the same object
 * afterwards and ends its objects in reverse order of completion. Small local types serve as
 * contents, two of them logging their construction and destruction. As get passes nothing to the
 * constructors, those types reach the log and the state through file-level pointers, which the
 * test sets before use.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/Context.h"
#include "platform/foundation/ProcessState.h"

namespace vardenix::platform {
namespace {

struct Cache {
    std::vector<std::string> entries;
};
struct Counter {
    int value = 0;
};

TEST(ProcessState, MakesEachTypeOnceAndAnswersThatOneAfter)
{
    ProcessState state;
    // This reference must stay valid while other types are added to the state.
    Cache& cache = state.get<Cache>();
    cache.entries.push_back("kept");
    state.get<Counter>().value = 7;

    EXPECT_EQ(&state.get<Cache>(), &cache);
    EXPECT_EQ(state.get<Cache>().entries, std::vector<std::string>{"kept"});
    EXPECT_EQ(state.get<Counter>().value, 7);
}

// Records construction and destruction in one shared log.
std::vector<std::string>* journal = nullptr;

struct First {
    First() { journal->push_back("make First"); }
    ~First() { journal->push_back("end First"); }
};
struct Uses {
    Uses();
    ~Uses() { journal->push_back("end Uses"); }
};

ProcessState* current = nullptr;

// Calls get while the state is still inside get for Uses, so creation has to be reentrant. First
// is complete before Uses is, and therefore ends after it.
Uses::Uses()
{
    current->get<First>();
    journal->push_back("make Uses");
}

TEST(ProcessState, AConstructorMayGetOtherTypesAndEndsBeforeThem)
{
    std::vector<std::string> log;
    journal = &log;
    {
        // The inner block ends the state while journal still points at the log, because the
        // destructors write there too.
        ProcessState state;
        current = &state;
        state.get<Uses>();
        // Both calls find the First that Uses created, so the log gains no second "make First".
        EXPECT_EQ(&state.get<First>(), &state.get<First>());
        current = nullptr;
    }
    journal = nullptr;
    EXPECT_EQ(log, (std::vector<std::string>{"make First", "make Uses", "end Uses", "end First"}));
}

TEST(ProcessState, EveryContextHasItsOwn)
{
    Context a;
    Context b;
    a.processState().get<Counter>().value = 1;
    EXPECT_EQ(&a.processState(), &a.processState());
    EXPECT_NE(&a.processState(), &b.processState());
    EXPECT_EQ(b.processState().get<Counter>().value, 0);
    // A Context created after a's counter was set to 1 still starts from 0.
    EXPECT_EQ(Context().processState().get<Counter>().value, 0);
}

}  // namespace
}  // namespace vardenix::platform
