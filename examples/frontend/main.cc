// A front-end of the installed system: connects to a year database through clsCompany and saves
// and reads back an account, all by late binding.
//
//   orv_frontend <data folder> <short name> <year1> <year2>
//
// The year database is made first with `orvdb create <data folder> <short name> <year1> <year2>`.
#include <orv/dispatch.h>
#include <orv/error.h>
#include <orv/registry.h>
#include <orv/variant.h>

#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: orv_frontend <data folder> <short name> <year1> <year2>\n";
    return 2;
  }
  const std::string folder = std::string(argv[1]) + "/";
  const orv::Variant short_name(argv[2]);
  const orv::Variant year1(static_cast<int16_t>(std::atoi(argv[3])));
  const orv::Variant year2(static_cast<int16_t>(std::atoi(argv[4])));
  try {
    orv::Registry::Instance().SetMessageHandler(
        [](std::string_view text) { std::cout << "[message] " << text << "\n"; });

    orv::Ref<orv::Dispatch> company = orv::CreateObject("ORVCompany.clsCompany");
    company->Put("ShortName", short_name);
    company->Put("CurrentYear1", year1);
    company->Put("CurrentYear2", year2);
    company->Call("ORVConnect", {orv::Variant(folder)});
    const orv::Variant cn = company->Get("cn");

    // A primary group: account 1, "Assets".
    orv::Ref<orv::Dispatch> account = orv::CreateObject("ORVMasters.clsAccount");
    account->Put("AccountId", orv::Variant(int16_t{1}));
    account->Put("AccountName", orv::Variant("Assets"));
    account->Put("GroupFlag", orv::Variant("G"));
    account->Put("GroupNo", orv::Variant(int16_t{0}));
    orv::AsDispatch(account->Get("AD"))->Put("AccountId", orv::Variant(int16_t{1}));
    account->Call("Save", {orv::Variant("New"), orv::Variant(int16_t{1}), cn, year1, year2});

    orv::Ref<orv::Dispatch> read = orv::CreateObject("ORVMasters.clsAccount");
    read->Call("Read", {orv::Variant(int16_t{1}), cn, year1, year2});
    const std::string name = read->Get("AccountName").ToText();
    std::cout << "saved and read account 1: " << name << " (level " << read->Get("LevelNo").ToText()
              << ")\n";
    return name == "Assets" ? 0 : 1;
  } catch (const orv::AutomationError& e) {
    std::cerr << "orv_frontend: " << e.what() << "\n";
    return 1;
  }
}
