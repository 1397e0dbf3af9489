/*
 * Checks quorvel::MulDiv against a table of a * b / c: the product may pass 32 bits, the quotient
 * rounds to nearest with halves away from zero, and -1 answers a zero divisor or a result too big
 * for int.
 */
#include "quorvel/core/muldiv.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

struct Case {
    int a, b, c, want;
};

TEST(CoreMulDiv, Table)
{
    const Case cases[] = {
        {10, 10, 4, 25},
        {7, 1, 2, 4},  // 3.5 rounds away from zero
        {-7, 1, 2, -4},
        {7, -1, 2, -4},
        {7, 1, -2, -4},
        {-7, -1, -2, -4},
        {5, 1, 3, 2},
        {4, 1, 3, 1},
        {-4, 1, 3, -1},
        {-5, 1, 3, -2},
        {1, 1, 0, -1},
        {0, 5, 0, -1},
        {0, 5, 7, 0},
        {INT_MAX, 2, 2, INT_MAX},
        {INT_MAX, 2, 1, -1},  // product beyond 32 bits, result too
        {INT_MIN, 1, 1, INT_MIN},
        {INT_MIN, 1, -1, -1},  // +2^31 does not fit
        {65536, 65536, 65536, 65536},
        {720, 300, 72, 3000},
        {1, 96, 4, 24},
    };
    // -1 is also a plain quotient, as in -4 * 1 / 3.
    for (const Case& c : cases)
        EXPECT_EQ(quorvel::MulDiv(c.a, c.b, c.c), c.want) << c.a << " * " << c.b << " / " << c.c;
}

}  // namespace
