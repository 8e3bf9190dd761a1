/*
 * Helpers the importer tests share: finding the fixture, parsing the expected CSV files, catching
 * automation errors, and editing a Jet file's bytes. Byte edits work on a whole copy held in
 * memory: ReadBytes loads it, SetHeaderPassword or Replaced change it, and WriteBytes stores the
 * result, usually inside a ScratchFolder. Each ScratchFolder is named after the process id and a
 * counter shared by the whole process.
 */
#include "import_support.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>

#include "orv/error.h"

namespace orv::imp::testing {
namespace fs = std::filesystem;

fs::path FixtureFolder() {
  const fs::path folder = ORV_LEGACY_FIXTURE;
  std::error_code ec;
  // The error_code overload turns an unreadable or missing folder into "absent" instead of an
  // exception.
  return fs::exists(folder / "ACME_2008_2009.mdb", ec) ? folder : fs::path();
}

Csv ReadCsv(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  std::vector<std::vector<CsvField>> records;
  std::vector<CsvField> record;
  size_t i = 0;
  // Fields split on ',' and records on '\n' only. For example `1,"a""b",\n` gives three fields: 1,
  // the quoted text a"b, and a Null.
  while (i < text.size()) {
    CsvField f;
    if (text[i] == '"') {
      f.quoted = true;
      std::string v;
      ++i;
      for (;;) {
        if (i >= text.size()) throw std::runtime_error("unterminated quote in " + file.string());
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            v += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        v += text[i++];
      }
      f.value = std::move(v);
    } else {
      // When no separator follows, npos makes substr take the rest of the text and ends the last
      // record.
      const size_t end = text.find_first_of(",\n", i);
      const std::string v = text.substr(i, end - i);
      if (!v.empty()) f.value = v;
      i = end == std::string::npos ? text.size() : end;
    }
    record.push_back(std::move(f));
    if (i >= text.size() || text[i] == '\n') {
      records.push_back(std::move(record));
      record.clear();
    }
    // Steps over the ',' or '\n' that ended the field, so a trailing newline ends the loop without
    // adding an empty record.
    ++i;
  }
  Csv csv;
  // at(0) throws std::out_of_range on an empty file. The first record becomes the header, with
  // Null header fields read as "".
  for (const CsvField& f : records.at(0)) csv.header.push_back(f.value.value_or(""));
  csv.rows.assign(records.begin() + 1, records.end());
  return csv;
}

Raised RaisedBy(const std::function<void()>& f) {
  try {
    // Only AutomationError is caught. Any other exception reaches the test.
    f();
  } catch (const AutomationError& e) {
    return {e.number(), e.description()};
  }
  return {};
}

namespace {
void Rc4(std::vector<uint8_t>& b, size_t from, size_t size) {
  const uint8_t key[4] = {0xc7, 0xda, 0x39, 0x6b};
  uint8_t s[256];
  for (int i = 0; i < 256; ++i) s[i] = uint8_t(i);
  // Key schedule. RC4 is symmetric, so the same call both encrypts and decrypts a range.
  for (int i = 0, j = 0; i < 256; ++i) {
    j = (j + s[i] + key[i % 4]) & 0xff;
    std::swap(s[i], s[j]);
  }
  int i = 0, j = 0;
  for (size_t n = 0; n < size; ++n) {
    i = (i + 1) & 0xff;
    j = (j + s[i]) & 0xff;
    std::swap(s[i], s[j]);
    b[from + n] ^= s[(s[i] + s[j]) & 0xff];
  }
}
}  // namespace

void SetHeaderPassword(std::vector<uint8_t>& file, std::string_view password) {
  Rc4(file, 0x18, 128);
  double created;
  std::memcpy(&created, file.data() + 0x72, 8);
  // Only the whole days of the stored double are used. The four bytes of the mask repeat across
  // the 40 slot bytes.
  const auto days = uint32_t(int32_t(created));
  for (size_t i = 0; i < 40; ++i) {
    const size_t ch = i / 2;
    const uint8_t plain = (i % 2 == 0 && ch < password.size()) ? uint8_t(password[ch]) : 0;
    file[0x42 + i] = plain ^ uint8_t(days >> (8 * (i % 4)));
  }
  Rc4(file, 0x18, 128);
}

std::vector<uint8_t> Replaced(std::vector<uint8_t> b, std::string_view from, std::string_view to,
                              bool ucs2) {
  auto encode = [&](std::string_view t) {
    std::vector<uint8_t> out;
    for (char c : t) {
      out.push_back(uint8_t(c));
      if (ucs2) out.push_back(0);
    }
    return out;
  };
  const auto f = encode(from), t = encode(to);
  // The scan goes on past each replacement. Equal lengths keep every later offset unchanged.
  for (size_t i = 0; i + f.size() <= b.size(); ++i)
    if (std::equal(f.begin(), f.end(), b.begin() + long(i)))
      std::copy(t.begin(), t.end(), b.begin() + long(i));
  return b;
}

std::vector<uint8_t> ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& file, const std::vector<uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

ScratchFolder::ScratchFolder(const std::string& prefix) {
  // The pid and the counter keep folders of concurrent processes, and of tests in one process,
  // apart. remove_all first clears a leftover from an earlier run that had the same pid.
  static std::atomic<int> counter{0};
  path_ = fs::temp_directory_path() /
          (prefix + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  fs::remove_all(path_);
  fs::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing.
  fs::remove_all(path_, ec);
}

}  // namespace orv::imp::testing
