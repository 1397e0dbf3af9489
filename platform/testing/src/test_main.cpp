// Every test's main. As gtest's own, with two ends of its own: a run whose cases passed while
// some skipped ends with the code ctest counts as a skip (77, the tests' SKIP_RETURN_CODE), so a
// skip never shows as a pass; and a filter that selects no case fails instead of passing empty.
#include <gtest/gtest.h>

#include <cstdio>

namespace {

constexpr int kSkipped = 77;

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    const testing::UnitTest& run = *testing::UnitTest::GetInstance();
    if (rc != 0) return rc;
    if (GTEST_FLAG_GET(list_tests)) return 0;
    if (run.test_to_run_count() == 0) {
        std::fprintf(stderr, "no test case matches the filter '%s'\n", GTEST_FLAG_GET(filter).c_str());
        return 1;
    }
    if (run.skipped_test_count() > 0) return kSkipped;
    return 0;
}
