// Walkthrough step of the books: the monthly and closing balances rebuilt from the vouchers the
// earlier steps posted, the trial balance, the ledger of the bank account, the day book of one
// month, and the next fiscal year opened with the balances carried forward.
#include <cstdio>
#include <filesystem>

#include "orv/error.h"
#include "orv/registry.h"
#include "walkthrough.h"

namespace orv::walkthrough {
namespace {

std::string Money(const Variant& v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%12.2f", v.ToDouble());
  return buf;
}

Variant Day(int y, int m, int d) {
  return Variant(MakeDate({y, m, d}));
}

// Calls a report: `args`, then cn, the years and the array; returns the row objects.
std::vector<Ref<Dispatch>> Report(const Context& ctx, Dispatch& books, const char* method,
                                  std::vector<Variant> args) {
  args.insert(args.end(), {ctx.cn, Variant(ctx.year1), Variant(ctx.year2), Variant()});
  const int n = books.Call(method, args).ToInt32();
  std::vector<Ref<Dispatch>> rows;
  for (int i = 0; i < n; ++i) rows.push_back(AsDispatch(args.back().array().items[size_t(i)]));
  return rows;
}

}  // namespace

void Books(Context& ctx) {
  Heading("Books");
  Ref<Dispatch> books = CreateObject("ORVBooks.clsBooks");
  CallWithYear(ctx, *books, "RebuildBalances", {});
  Ref<Dispatch> acc = CreateObject("ORVMasters.clsAccount");
  CallWithYear(ctx, *acc, "Read", {Variant(int16_t{12})});
  std::cout << "RebuildBalances: monthly rows and closing balances from the vouchers; State Bank "
               "now closes at "
            << acc->Get("ClosingBalance").ToText() << " " << acc->Get("ClosingBalanceSign").ToText()
            << "\n";

  std::cout << "\nTrialBalance as of 2009-03-31 (closing balances):\n";
  for (const auto& r : Report(ctx, *books, "TrialBalance", {Day(2009, 3, 31)})) {
    const std::string kind = r->Get("RowKind").ToText();
    const int level = std::max(1, r->Get("LevelNo").ToInt32());
    std::string name = std::string(size_t(level - 1) * 2, ' ') +
                       (kind == "T" || kind == "D" ? "" : r->Get("AccountId").ToText() + " ") +
                       r->Get("AccountName").ToText();
    name.resize(30, ' ');
    std::cout << "  " << name << Money(r->Get("ClosingDr")) << Money(r->Get("ClosingCr"))
              << (kind == "D" ? "   the book does not balance" : "") << "\n";
  }

  std::cout << "\nLedger of 12 State Bank, the whole year:\n";
  for (const auto& r :
       Report(ctx, *books, "Ledger", {Variant(int16_t{12}), Day(2008, 4, 1), Day(2009, 3, 31)})) {
    std::string what = r->Get("RowKind").ToText() == "V"
                           ? r->Get("VoucherType").ToText() + " " + r->Get("VoucherNo").ToText() +
                                 ", " + r->Get("OtherAccounts").ToText()
                           : r->Get("Narration").ToText();
    what.resize(44, ' ');
    std::cout << "  " << FormatDate(r->Get("Date").ToDate()) << "  " << what
              << Money(r->Get("Debit")) << Money(r->Get("Credit")) << Money(r->Get("Balance"))
              << " " << r->Get("BalanceSign").ToText() << "\n";
  }

  const auto day_book = Report(ctx, *books, "DayBook", {Day(2008, 9, 1), Day(2008, 9, 30)});
  std::cout << "\nDayBook of September 2008: " << day_book.size() - 1 << " legs, Dr "
            << day_book.back()->Get("Debit").ToText() << " = Cr "
            << day_book.back()->Get("Credit").ToText() << "\n";

  // The next year, beside this one, with the year's result carried into the capital account.
  // The data folder is the one the company opened: two levels above the year's file.
  std::string source = AsDispatch(ctx.cn)->Get("ConnectionString").ToText();
  source = source.substr(source.find("Data Source=") + 12);
  source = source.substr(0, source.find(';'));
  for (char& ch : source)
    if (ch == '\\') ch = '/';
  const std::filesystem::path data = std::filesystem::path(source).parent_path().parent_path();
  const std::filesystem::path next = data / "DEMO" / "DEMO_2009_2010.mdb";
  for (const char* tail : {"", "-wal", "-shm"}) std::filesystem::remove(next.string() + tail);
  const Variant file = books->Call("NewYear", {ctx.cn, Variant(ctx.year1), Variant(ctx.year2),
                                               Variant(data.string() + "/"), Variant(int16_t{20})});
  std::cout << "NewYear: created " << file.ToText() << "\n";
  try {
    books->Call("NewYear", {ctx.cn, Variant(ctx.year1), Variant(ctx.year2),
                            Variant(data.string() + "/"), Variant(int16_t{20})});
  } catch (const AutomationError& e) {
    std::cout << "NewYear again: refused, error " << e.number() << " (" << e.description() << ")\n";
  }
}

}  // namespace orv::walkthrough
