// An environment variable set for the life of the object, and what was there put back after.
// Tests of settings read from the environment (the lock wait, the day-month order) use it so
// that one test's setting never leaks into the next.
#pragma once

#include <cstdlib>
#include <string>

namespace orv::testing {

class ScopedEnv {
 public:
  // Sets `name` to `value`, or removes it when `value` is null.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old, had_ = true;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_)
      ::setenv(name_, previous_.c_str(), 1);
    else
      ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::string previous_;
  bool had_ = false;
};

}  // namespace orv::testing
