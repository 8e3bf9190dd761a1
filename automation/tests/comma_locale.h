// A comma-decimal locale for the tests of number conversions. A Qt front-end sets the C
// library's locale from the environment, so under de_DE printf writes "12,5" and strtod stops at
// the point of "12.5"; the conversions of the runtime must not notice.
//
// The locale is compiled with localedef into a temporary folder (LOCPATH), so the tests need no
// locale installed on the machine, only the locale sources (Debian's "locales" package). When it
// cannot be made, active() is false and why_not() says why: the test skips with that reason.
#pragma once

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace orv::testing {

class CommaLocale {
 public:
  CommaLocale() {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    previous_ = previous ? previous : "C";
    char pattern[] = "/tmp/orv-locale-XXXXXX";
    if (!::mkdtemp(pattern)) {
      why_not_ = "cannot make a temporary folder for the locale";
      return;
    }
    dir_ = pattern;
    const std::string command =
        "localedef -i de_DE -f UTF-8 '" + (dir_ / kName).string() + "' 2>&1";
    std::string output;
    int status = -1;
    if (FILE* p = ::popen(command.c_str(), "r")) {
      char buf[256];
      while (std::fgets(buf, sizeof buf, p)) output += buf;
      status = ::pclose(p);
    }
    // localedef exits with 1 for mere warnings, and still writes the locale.
    if (!std::filesystem::exists(dir_ / kName / "LC_NUMERIC")) {
      why_not_ = "localedef could not make de_DE.UTF-8 (status " + std::to_string(status) +
                 "; install the \"locales\" package): " + output;
      return;
    }
    ::setenv("LOCPATH", dir_.c_str(), 1);
    if (!std::setlocale(LC_ALL, kName)) {
      why_not_ = "setlocale refused the locale made by localedef";
      return;
    }
    // The C library itself must now write a comma, or the test would prove nothing.
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 12.5);
    if (std::string(probe) != "12,5") {
      why_not_ = std::string("the locale is set but printf writes ") + probe;
      return;
    }
    active_ = true;
  }

  ~CommaLocale() {
    std::setlocale(LC_ALL, previous_.c_str());
    ::unsetenv("LOCPATH");
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;

  bool active() const noexcept { return active_; }
  const std::string& why_not() const noexcept { return why_not_; }

 private:
  static constexpr const char* kName = "de_DE.UTF-8";
  std::string previous_;
  std::filesystem::path dir_;
  bool active_ = false;
  std::string why_not_;
};

}  // namespace orv::testing
