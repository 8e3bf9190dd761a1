// Walkthrough step: an original year database (a Jet 4 .mdb file) brought over with
// `orvdb import`, exactly as README shows the command, then opened through clsCompany and read
// through the components. The fixture lives beside the checkout (../shared/fixtures); without it
// the step says so and is skipped.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "orv/db/connection_string.h"
#include "orv/db/schema.h"
#include "orv/registry.h"
#include "walkthrough.h"

namespace orv::walkthrough {
namespace fs = std::filesystem;

namespace {

// Runs orvdb with `args`, its output going to ours; returns its exit code.
int RunOrvdb(std::vector<std::string> args) {
  args.insert(args.begin(), ORV_ORVDB);
  std::cout << "$ orvdb";
  for (size_t i = 1; i < args.size(); ++i) std::cout << " " << args[i];
  std::cout << std::endl;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

void Import(Context& ctx) {
  Heading("Import of an original year database");
  const fs::path fixture = fs::path(ORV_LEGACY_FIXTURE) / "ACME_2008_2009.mdb";
  std::error_code ec;
  if (!fs::exists(fixture, ec)) {
    std::cout << "skipped: the original year database fixture is not at " << fixture.string()
              << "\n";
    return;
  }
  // The data folder is the one the company step opened: two levels above cn's Data Source
  // (whose separators may be backslashes, as the company builds the path).
  std::string source =
      orv::db::ParseConnectionString(AsDispatch(ctx.cn)->Get("ConnectionString").ToText())
          .at("data source");
  std::replace(source.begin(), source.end(), '\\', '/');
  const fs::path folder = fs::path(source).parent_path().parent_path();
  const fs::path target = orv::db::YearDatabaseFile(folder, "ACME", ctx.year1, ctx.year2);
  for (const char* tail : {"", "-wal", "-shm"}) fs::remove(target.string() + tail, ec);
  if (RunOrvdb({"import", fixture.string(), "--to", folder.string()}) != 0) {
    std::cout << "the import failed; see above\n";
    return;
  }

  Ref<Dispatch> company = CreateObject("ORVCompany.clsCompany");
  company->Put("ShortName", Variant("ACME"));
  company->Put("CurrentYear1", Variant(ctx.year1));
  company->Put("CurrentYear2", Variant(ctx.year2));
  company->Call("ORVConnect", {Variant(folder.string() + "/")});
  Context acme = ctx;
  acme.company = company;
  acme.cn = company->Get("cn");

  Ref<Dispatch> account = CreateObject("ORVMasters.clsAccount");
  for (int16_t id : {int16_t{17}, int16_t{18}, int16_t{32767}}) {
    CallWithYear(acme, *account, "Read", {Variant(id)});
    std::cout << "account " << id << ": " << account->Get("AccountName").ToText() << "\n";
  }
  Ref<Dispatch> sale = CreateObject("ORVVchr.Sales");
  CallWithYear(acme, *sale, "Read", {Variant(int16_t{22})});
  std::cout << "sales voucher 22: " << sale->Get("V_StrVchNo").ToText() << " of "
            << sale->Get("V_Date").ToText() << ", \"" << sale->Get("V_Remarks").ToText()
            << "\", customer " << sale->Get("CustomerAmt").ToText() << " Dr\n";
  Ref<Dispatch> item = CreateObject("ORVItems.clsItems");
  CallWithYear(acme, *item, "Read", {Variant(int16_t{1001})});
  std::cout << "item 1001: " << item->Get("ItemName").ToText() << " (alias "
            << item->Get("IM_Alias").ToText() << ")\n";
}

}  // namespace orv::walkthrough
