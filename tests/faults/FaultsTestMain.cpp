// The fault tests' program. Run with the store writer's flag it is the
// child that the killed-process test starts and kills (see StoreWriter.h);
// otherwise it runs the tests.

#include <gtest/gtest.h>

#include <cstring>

#include "tests/faults/StoreWriter.h"

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], vardenix::faults::STORE_WRITER_FLAG) == 0) {
        return vardenix::faults::runStoreWriter(argc, argv);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
