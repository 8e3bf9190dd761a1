// The automation face of btnVelnor: identities, late-bound properties, events through the
// connection point, the property bag of automation values, and creation through the registry.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "orv/error.h"
#include "orv/registry.h"
#include "test_support.h"
#include "velnor/btn_velnor.h"
#include "velnor/font_object.h"
#include "velnor/variant_bag.h"

namespace velnor {
namespace {

using orv::DispId;
using orv::Ref;
using orv::Variant;
using orv::VarType;
using test::RecordingHost;

// A sink of the source interface that records every call and may rewrite the first argument.
class RecordingSink final : public orv::Dispatch {
 public:
  // One recorded invocation of the sink: the event's dispatch id and a copy of its arguments.
  struct Call {
    DispId id;
    std::vector<Variant> args;
  };
  std::vector<Call> calls;
  // When set, replaces the first argument after the call is recorded; because events pass
  // arguments by reference, later sinks see the new value.
  std::optional<Variant> rewrite_first;

  // Declares the full events type, so the connection point delivers all nine events to this sink.
  const orv::TypeInfo& Type() const noexcept override { return BtnVelnor::EventsType(); }
  Variant Invoke(DispId id, orv::InvokeKind, std::span<Variant> args) override {
    calls.push_back({id, std::vector<Variant>(args.begin(), args.end())});
    // Recording comes before rewriting, so this sink's own log keeps the value it was given, while
    // the sink advised after it sees the rewritten one.
    if (rewrite_first && !args.empty()) args[0] = *rewrite_first;
    return {};
  }
};

// A sink that declares only Click.
class ClickOnlySink final : public orv::Dispatch {
 public:
  int clicks = 0;
  const orv::TypeInfo& Type() const noexcept override {
    // Built once: a copy of the events type cut down to its first member, Click, so that the
    // connection point delivers nothing else to this sink.
    static const orv::TypeInfo type = [] {
      orv::TypeInfo t = BtnVelnor::EventsType();
      t.members.resize(1);
      return t;
    }();
    return type;
  }
  // Counts every delivery without looking at the id; the count therefore shows how many events got
  // past the connection point's filter.
  Variant Invoke(DispId, orv::InvokeKind, std::span<Variant>) override {
    ++clicks;
    return {};
  }
};

// Each test starts from a control sited on a 75 by 23 DetachedHost, with its properties
// initialised and a first resize done; the destructor unsites it, so a test that unsites the
// control itself should site it again before returning.
struct ControlTest : ::testing::Test {
  orv::Ref<BtnVelnor> control = BtnVelnor::Create();
  DetachedHost site{75, 23};

  ControlTest() {
    control->Site(site);
    control->button().InitProperties();
    control->button().Resize();
  }
  ~ControlTest() override { control->Unsite(); }
};

// Expected members are compared by position, so this array must follow the order of the type's
// member table.
TEST(IdentityTest, ClassInterfaceAndMembers) {
  const orv::TypeInfo& t = BtnVelnor::Table().type();
  EXPECT_EQ(t.class_name, "btnVelnor");
  EXPECT_EQ(t.interface_name, "_btnVelnor");
  EXPECT_EQ(t.clsid.ToString(), "{168644EC-3C72-4209-B09D-BF5CF758DC60}");
  EXPECT_EQ(t.iid.ToString(), "{D8605E40-0F76-4E22-956B-0A87874D86FC}");
  struct Member {
    const char* name;
    DispId id;
    uint8_t kinds;
    VarType type;
  } expected[] = {
      {"Enabled", 0x68030004, orv::kPropertyGet | orv::kPropertyPut, VarType::Bool},
      {"Font", 0x68030003, orv::kPropertyGet | orv::kPropertyPutRef, VarType::Object},
      {"Caption", 0x68030002, orv::kPropertyGet | orv::kPropertyPut, VarType::Text},
      {"ForeColor", 0x68030001, orv::kPropertyGet | orv::kPropertyPut, VarType::Int32},
      {"ForeHover", 0x68030000, orv::kPropertyGet | orv::kPropertyPut, VarType::Int32},
  };
  // Asserted rather than expected, so that the indexed loop below cannot run past either array.
  ASSERT_EQ(t.members.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(t.members[i].name, expected[i].name);
    EXPECT_EQ(t.members[i].id, expected[i].id) << expected[i].name;
    EXPECT_EQ(t.members[i].kinds, expected[i].kinds) << expected[i].name;
    EXPECT_EQ(t.members[i].type, expected[i].type) << expected[i].name;
  }

  const orv::TypeInfo& e = BtnVelnor::EventsType();
  EXPECT_EQ(e.interface_name, "__btnVelnor");
  EXPECT_EQ(e.iid.ToString(), "{00D7DE90-BD79-4A46-BB1F-6C89FD8BC1C8}");
  const char* names[] = {"Click",   "MouseDown", "MouseMove", "MouseUp", "KeyPress",
                         "KeyDown", "KeyUp",     "MouseOver", "MouseOut"};
  // Argument counts per event, in the order of the names above: the mouse events carry four
  // arguments and KeyPress one.
  const size_t arity[] = {0, 4, 4, 4, 1, 2, 2, 0, 0};
  ASSERT_EQ(e.members.size(), 9u);
  for (size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(e.members[i].name, names[i]);
    // Event dispatch ids run from 1 in declaration order, so Click is 1 and MouseOut is 9; the id
    // list in the events test relies on this.
    EXPECT_EQ(e.members[i].id, DispId(i + 1));
    ASSERT_EQ(e.members[i].params.size(), arity[i]) << names[i];
    // Every event parameter is by reference, which is what lets one sink's change reach the next.
    for (const orv::ParamInfo& p : e.members[i].params) EXPECT_TRUE(p.by_ref) << names[i];
  }

  // The single registered class and its prog id are what RegistryTest looks up by name.
  const orv::ComponentInfo& info = VelnorComponent();
  EXPECT_EQ(info.library_name, "VelnorButton");
  EXPECT_EQ(info.libid.ToString(), "{753B2C32-60A4-483E-B194-2FC60CD5AC82}");
  EXPECT_EQ(info.major, 4);
  EXPECT_EQ(info.minor, 0);
  ASSERT_EQ(info.classes.size(), 1u);
  EXPECT_EQ(info.classes[0].prog_id, "VelnorButton.btnVelnor");
}

// The lower-case name shows that late-bound lookup ignores case; the access key is the letter
// after the ampersand, lower-cased, so "&Print" gives "p".
TEST_F(ControlTest, LateBoundPropertiesReachTheButton) {
  control->Put("caption", "&Print");
  EXPECT_EQ(control->Get("Caption").ToText(), "&Print");
  EXPECT_EQ(site.access_keys(), "p");

  // Disabling is reported back as a Bool and passed on to the host's window.
  control->Put("Enabled", false);
  EXPECT_EQ(control->Get("Enabled").type(), VarType::Bool);
  EXPECT_FALSE(control->Get("Enabled").ToBool());
  EXPECT_FALSE(site.window_enabled());

  // Colours keep the bits of the colour reference; a system colour reads back negative.
  control->Put("ForeColor", Variant(int32_t(0x0000FF)));
  // The low byte of a colour reference is red, so 0x0000FF reads as Rgb(255, 0, 0).
  EXPECT_EQ(control->button().ForeColor(), Rgb(255, 0, 0));
  // 2147483666.0 is 2^31 + 18, which is 0x80000012 and beyond the int32 range; the bits are kept
  // as given, and reading them as int32 gives a negative value.
  control->Put("ForeHover", Variant(2147483666.0));
  EXPECT_EQ(control->button().ForeHover(), 0x80000012u);
  EXPECT_EQ(control->Get("ForeHover").ToInt32(), int32_t(0x80000012u));

  // By dispatch id, as early-bound callers reach it.
  Variant on(true);
  // A one-element span holds the value for the property put.
  control->Invoke(kDispEnabled, orv::kPropertyPut, std::span<Variant>(&on, 1));
  EXPECT_TRUE(control->button().Enabled());
}

TEST_F(ControlTest, FontIsSetByReferenceFromAnyFontObject) {
  // The font object's own Bold is applied, so the control's font compares equal to Serif 12 bold.
  Ref<FontObject> font = FontObject::Create(Font{"Serif", 12});
  font->Put("Bold", true);
  control->PutRef("Font", Variant(font));
  EXPECT_EQ(control->button().GetFont(), (Font{"Serif", 12, true}));
  // A free-standing font set by reference is read, not shared.
  font->Put("Italic", true);
  EXPECT_FALSE(control->button().GetFont().italic);
}

// The font object read from the control is the control's own, live font.
struct LiveFontTest : ::testing::Test {
  orv::Ref<BtnVelnor> control = BtnVelnor::Create();
  RecordingHost site;

  LiveFontTest() {
    control->Site(site);
    control->button().InitProperties();
    control->button().Resize();
    site.ClearLogs();
  }
  // A test may reset the control, so the destructor unsites it only if it is still held.
  ~LiveFontTest() override {
    if (control) control->Unsite();
  }
};

TEST_F(LiveFontTest, ChangesThroughTheFontObjectReachTheControl) {
  Ref<orv::Dispatch> font = orv::AsDispatch(control->Get("Font"));
  // Every read gives the same object, as `btn.Font.Bold = True` needs.
  EXPECT_EQ(orv::AsDispatch(control->Get("Font")).get(), font.get());
  // Taken before the six font changes below, which are counted against it.
  const int repaints = site.repaints;

  struct Case {
    const char* property;
    Variant value;
    bool Font::*flag;
  } cases[] = {
      {"Bold", Variant(true), &Font::bold},
      {"Italic", Variant(true), &Font::italic},
      {"Underline", Variant(true), &Font::underline},
      {"Strikethrough", Variant(true), &Font::strikethrough},
  };
  // Logs are cleared for each flag, so each change must log exactly one PropertyChanged(Font)
  // call.
  for (const Case& c : cases) {
    site.ClearLogs();
    font->Put(c.property, c.value);
    EXPECT_TRUE(control->button().GetFont().*c.flag) << c.property;
    EXPECT_EQ(site.log, std::vector<std::string>{"PropertyChanged(Font)"}) << c.property;
  }
  font->Put("Size", 10);
  font->Put("Name", "DejaVu Serif");
  EXPECT_EQ(control->button().GetFont().size, 10);
  EXPECT_EQ(control->button().GetFont().name, "DejaVu Serif");
  // Four flags plus Size and Name make six changes.
  EXPECT_EQ(site.repaints, repaints + 6);  // each change repaints the control

  // The object reads the host's font as it is now, however it was changed.
  site.SetFont(Font{"Changed Elsewhere", 14});
  // The host's font is read afresh on each Get, so a change made directly on the host shows
  // through the object.
  EXPECT_EQ(font->Get("Name").ToText(), "Changed Elsewhere");
  EXPECT_EQ(font->Get("Size").ToDouble(), 14);

  // A value of the wrong kind is an error and changes nothing.
  site.ClearLogs();
  // A word is no Bool: the put throws before it touches the font or calls the host.
  EXPECT_THROW(font->Put("Bold", "very"), orv::AutomationError);
  EXPECT_FALSE(control->button().GetFont().bold);
  EXPECT_TRUE(site.log.empty());
}

// Unsiting and dropping the control leaves the held font object standing on its own, keeping size
// 11 and still taking changes.
TEST_F(LiveFontTest, FontObjectOutlivesItsControl) {
  Ref<orv::Dispatch> font = orv::AsDispatch(control->Get("Font"));
  font->Put("Size", 11);
  control->Unsite();
  control.reset();
  site.ClearLogs();
  // The holder keeps a free-standing font with the control's last value.
  EXPECT_EQ(font->Get("Size").ToDouble(), 11);
  font->Put("Bold", true);
  EXPECT_TRUE(font->Get("Bold").ToBool());
  EXPECT_EQ(font->Get("Size").ToDouble(), 11);
}

TEST_F(LiveFontTest, AnotherControlsFontIsCopiedNotShared) {
  orv::Ref<BtnVelnor> other = BtnVelnor::Create();
  RecordingHost other_site;
  other->Site(other_site);
  other->button().InitProperties();
  // The other control receives its own copy, so later changes on either control's font stay on
  // that control.
  other->PutRef("Font", control->Get("Font"));
  EXPECT_EQ(other->button().GetFont(), control->button().GetFont());
  orv::AsDispatch(other->Get("Font"))->Put("Bold", true);
  EXPECT_TRUE(other->button().GetFont().bold);
  EXPECT_FALSE(control->button().GetFont().bold);
  other->Unsite();
}

// Each case must throw an AutomationError with the given number; a call that returns normally is
// recorded as a failure.
TEST_F(ControlTest, MisuseGivesTheRuntimeErrors) {
  struct Case {
    const char* what;
    void (*call)(BtnVelnor&);
    int32_t number;
  } cases[] = {
      {"font by value", [](BtnVelnor& c) { c.Put("Font", Variant(FontObject::Create({}))); },
       orv::err::kNoSuchMember},
      {"font of nothing", [](BtnVelnor& c) { c.PutRef("Font", Variant()); },
       orv::err::kObjectNotSet},
      {"font of a number", [](BtnVelnor& c) { c.PutRef("Font", Variant(int16_t(3))); },
       orv::err::kTypeMismatch},
      {"colour of a word", [](BtnVelnor& c) { c.Put("ForeColor", "red"); },
       orv::err::kTypeMismatch},
      {"unknown member", [](BtnVelnor& c) { c.Get("BackColor"); }, orv::err::kNoSuchMember},
  };
  for (const Case& c : cases) {
    try {
      c.call(*control);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const orv::AutomationError& e) {
      EXPECT_EQ(e.number(), c.number) << c.what;
    }
  }
}

// The connection point is found only under the events interface id; the class interface id yields
// none.
TEST_F(ControlTest, EventsReachSinksThroughTheConnectionPoint) {
  auto* container = orv::QueryAs<orv::ConnectionPointContainer>(control.get());
  ASSERT_NE(container, nullptr);
  orv::ConnectionPoint* point =
      container->FindConnectionPoint(orv::Guid::FromLiteral(kEventsInterfaceId));
  ASSERT_NE(point, nullptr);
  EXPECT_EQ(container->FindConnectionPoint(orv::Guid::FromLiteral(kInterfaceId)), nullptr);

  auto first = orv::MakeRef<RecordingSink>();
  auto second = orv::MakeRef<RecordingSink>();
  auto clicks = orv::MakeRef<ClickOnlySink>();
  // Sinks are called in the order they were advised, so the rewrite by the first sink reaches the
  // second.
  first->rewrite_first = Variant(int16_t(99));
  point->Advise(first);
  point->Advise(second);
  point->Advise(clicks);

  Button& b = control->button();
  b.MouseDown(kLeftButton, 1, 2.5f, 3);
  b.MouseUp(kLeftButton, 1, 2.5f, 3);
  b.Click();
  b.KeyDown(kKeySpace, 2);
  b.KeyPress(32);
  b.KeyUp(kKeySpace, 2);
  b.TimerTick();

  // Releasing Space fires Click (1) before KeyUp (7), and the timer tick here gives MouseOut (9);
  // ClickOnlySink therefore counts two clicks, the other from b.Click().
  const std::vector<DispId> ids = {2, 4, 1, 6, 5, 1, 7, 9};
  ASSERT_EQ(first->calls.size(), ids.size());
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(first->calls[i].id, ids[i]) << i;
  const auto& down = first->calls[0].args;
  ASSERT_EQ(down.size(), 4u);
  EXPECT_EQ(down[0].type(), VarType::Int16);
  // Arguments arrive as Int16 values, with the left button recorded as 1.
  EXPECT_EQ(down[0].int16(), 1);
  EXPECT_EQ(down[1].int16(), 1);
  // Coordinates pass through as floating-point values; 2.5 is exactly representable, so it
  // compares equal.
  EXPECT_EQ(down[2].ToDouble(), 2.5);
  EXPECT_EQ(down[3].ToDouble(), 3.0);
  EXPECT_EQ(first->calls[3].args[0].int16(), 32);  // KeyDown(KeyCode, Shift)
  EXPECT_EQ(first->calls[3].args[1].int16(), 2);
  // The change the first sink made to a by-reference argument is what the second one sees.
  EXPECT_EQ(second->calls[0].args[0].int16(), 99);
  // A sink receives only the events it declares.
  EXPECT_EQ(clicks->clicks, 2);
}

// An unsited control still keeps and reports its properties; it simply stops calling the host.
TEST_F(ControlTest, UnsitedControlKeepsWorking) {
  control->Unsite();
  control->Put("Caption", "&Go");
  EXPECT_EQ(control->Get("Caption").ToText(), "&Go");
  EXPECT_EQ(site.access_keys(), "");  // the former site is no longer used
  // Sited again, leaving the fixture as it began.
  control->Site(site);
}

// All five properties are set away from their defaults, so each of them is written to the bag.
TEST_F(ControlTest, PropertyBagOfAutomationValues) {
  Button& b = control->button();
  b.SetCaption("Sa&ve");
  b.SetFont(Font{"Saved Face", 9.75, false, true});
  b.SetForeColor(SystemColor(kSysWindowText));
  b.SetForeHover(Rgb(0, 0, 255));
  b.SetEnabled(false);

  VariantPropertyBag bag;
  b.WriteProperties(bag);
  EXPECT_EQ(bag.Get("ENABLED")->type(), VarType::Bool);  // keys ignore case
  // The system window-text colour is stored with its bits as they are, which gives 0x80000008.
  EXPECT_EQ(bag.Get("ForeColor")->int32(), int32_t(0x80000008u));
  EXPECT_EQ(bag.Get("Font")->type(), VarType::Object);

  // Reading the bag on a fresh control on its own host also passes the enabled state and access
  // key to that host.
  DetachedHost other_site(75, 23);
  orv::Ref<BtnVelnor> copy = BtnVelnor::Create();
  copy->Site(other_site);
  copy->button().ReadProperties(bag);
  EXPECT_EQ(copy->button().Caption(), "Sa&ve");
  EXPECT_EQ(copy->button().GetFont(), (Font{"Saved Face", 9.75, false, true}));
  EXPECT_EQ(copy->button().ForeColor(), 0x80000008u);
  EXPECT_EQ(copy->button().ForeHover(), Rgb(0, 0, 255));
  EXPECT_FALSE(copy->button().Enabled());
  EXPECT_FALSE(other_site.window_enabled());
  EXPECT_EQ(other_site.access_keys(), "v");

  // Writing a default removes a key written earlier.
  b.SetEnabled(true);
  b.WriteProperties(bag);
  // Enabled is back at its default of true, so the key is missing from the bag.
  EXPECT_FALSE(bag.Get("Enabled").has_value());

  // A saved value of the wrong kind fails the load at its key with the runtime's error.
  bag.Set("Caption", Variant(int16_t(7)));
  bag.Set("ForeColor", Variant("blue"));
  try {
    copy->button().ReadProperties(bag);
    ADD_FAILURE() << "no error";
  } catch (const orv::AutomationError& e) {
    EXPECT_EQ(e.number(), orv::err::kTypeMismatch);
  }
  EXPECT_EQ(copy->button().Caption(), "7");
  copy->Unsite();
}

TEST(RegistryTest, LibraryRegistersItselfAndCreatesTheControl) {
  const std::filesystem::path file =
      std::filesystem::path(::testing::TempDir()) / "velnor-registry.txt";
  // Removing the file first ensures the line found below comes from this run's registration.
  std::filesystem::remove(file);
  orv::Registry::RegisterLibrary(file, VELNOR_LIBRARY_PATH);
  std::ifstream in(file);
  bool listed = false;
  // The registry line must start with the class id, then a tab, then the prog id and another tab.
  for (std::string line; std::getline(in, line);)
    listed |=
        line.rfind("{168644EC-3C72-4209-B09D-BF5CF758DC60}\tVelnorButton.btnVelnor\t", 0) == 0;
  EXPECT_TRUE(listed);

  // Creation looks classes up in this file, so it has to be set before the CreateObject calls.
  orv::Registry::Instance().SetFile(file);
  Ref<orv::Dispatch> by_name = orv::CreateObject("VelnorButton.btnVelnor");
  ASSERT_TRUE(by_name);
  EXPECT_EQ(by_name->Type().class_name, "btnVelnor");
  // Unsited, with no properties initialised yet: disabled.
  EXPECT_FALSE(by_name->Get("Enabled").ToBool());
  by_name->Put("Caption", "OK");
  EXPECT_EQ(by_name->Get("Caption").ToText(), "OK");

  Ref<orv::Dispatch> by_id = orv::CreateObject(orv::Guid::FromLiteral(kClassId));
  ASSERT_TRUE(by_id);
  // Creating by class id gives a new object, not the one created by name.
  EXPECT_NE(by_id.get(), by_name.get());
}

}  // namespace
}  // namespace velnor
