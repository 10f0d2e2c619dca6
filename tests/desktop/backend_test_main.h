#pragma once
// The main function of a backend-level desktop test program: the session
// its arguments ask for, the backend made on it, then every test.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "tests/desktop/desktop_session.h"
#include "trellis/backend/backend.h"

namespace quillmoor::desktop_test {

// `made` is given the backend, which lives until the tests have run.
inline int run_backend_tests(int argc, char** argv,
                             const std::function<void(trellis::backend::Backend&, const SessionOptions&)>& made) {
  testing::InitGoogleTest(&argc, argv);
  return run_in_session(argc, argv, [&](const SessionOptions& options) {
    auto backend = trellis::backend::make_backend();
    if (!backend) {
      std::fprintf(stderr, "backend: %s\n", backend.error().message.c_str());
      return 1;
    }
    made(*backend.value(), options);
    return RUN_ALL_TESTS();
  });
}

}  // namespace quillmoor::desktop_test
