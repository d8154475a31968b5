/*
 * Hands out two folder paths fixed at compile time through macros.
 */
#include "support/TestPaths.h"

namespace velm::test {

const char* sourceDir() { return VELM_TEST_SOURCE_DIR; }
const char* binaryDir() { return VELM_TEST_BINARY_DIR; }

}  // namespace velm::test
