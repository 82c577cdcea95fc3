// Forwarding header for tests written before tests/support existed: include
// the support headers themselves (support/same_bits.h, support/guarded.h).
#ifndef MORVELT_TESTS_TEST_SUPPORT_H
#define MORVELT_TESTS_TEST_SUPPORT_H

#include "support/guarded.h"
#include "support/same_bits.h"

#endif  // MORVELT_TESTS_TEST_SUPPORT_H
