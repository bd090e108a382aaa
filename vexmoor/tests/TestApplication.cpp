#include "vexmoor/tests/TestApplication.h"

namespace {

const ::testing::Environment* const g_application =
    ::testing::AddGlobalTestEnvironment(new TestApplicationEnvironment);

}  // namespace
