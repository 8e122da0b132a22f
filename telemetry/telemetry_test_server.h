#pragma once

#include "tests/support/devserver_fixture.h"

namespace telemetry::test {

// The devserver shared by a test program, named by $TARVIK_DEPLOYMENT as the collection and
// analytics server together with its CA. Started on the first call, which must come before
// anything in the program reads the deployment.
tarvik::test::DevServer& telemetryServer();

}  // namespace telemetry::test
