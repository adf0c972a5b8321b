// The generic runtime's manifest reader: every refusal with its text and
// line, the check order, and what an accepted package holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mods/generic/manifest.h"
#include "tests/mods/generic/generic_test_util.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

using namespace QarnMod;
using gentest::feature;
using gentest::kRom;

namespace {

// Ten lines: the package keys, one target and the feature "main"; whatever
// follows starts on line 11.
std::string base(const std::string &rest = "") { return gentest::manifest("pkg", "1.0.0", feature("main"), kRom) + rest; }

std::string option(const std::string &extra) {
  return "[[option]]\nfeature = \"main\"\nid = \"opt\"\nlabel = \"Speed\"\n" + extra;
}

std::string resource(const std::string &extra) {
  return "[[resource]]\nfeature = \"main\"\nid = \"rom\"\nlabel = \"Image\"\n" + extra;
}

// Turns a read into one string to compare: "" for an accepted manifest, the message for a refused
// one. A refusal without a message gets a marker text, since an empty string would look like
// acceptance.
std::string read_error(const std::string &text) {
  Package p;
  std::string message;
  if (read_manifest_text(text, p, &message)) return "";
  return message.empty() ? "(false without a message)" : message;
}

// Uses EXPECT because googletest's ASSERT macros return without a value and do not compile in a
// function that returns a Package. A failed read is reported, but the package still comes back in
// whatever state the reader left it.
Package read_ok(const std::string &text) {
  Package p;
  std::string message;
  EXPECT_TRUE(read_manifest_text(text, p, &message)) << message << "\n" << text;
  return p;
}

// The what field just labels a failure; message is compared whole, line number included.
struct Case {
  const char *what;
  std::string text;
  std::string message; // "" accepted
};

// Refusals met while the lines are read come first and, for a bad key or value, end in the line
// number. Checks on the finished package follow and carry no line. Rows with two faults fix the
// order: a short target digest beside a repeated feature must report the target, and a default of
// 1 on a boolean beside the format "zip" must report the option.
TEST(GenericManifest, MessagesWithTheirLines) {
  // One digit short of the 64 that a SHA-256 digest takes in hex, so its length alone makes it
  // invalid.
  const std::string bad_rom(63, 'a');
  const std::vector<Case> cases = {
      {"base accepted", base(), ""},
      {"top-level keys only", "format_version = 1\nid = \"pkg\"\nversion = \"1.0.0\"\nname = \"P\"\n",
       "manifest is missing required package fields"},
      {"no format_version", base().substr(base().find('\n') + 1), "manifest is missing required package fields"},
      {"format_version 2", "format_version = 2\n" + base().substr(base().find('\n') + 1),
       "invalid or unsupported manifest field 'format_version' on line 1"},
      {"byte-order mark", "\xEF\xBB\xBF" + base(),
       "invalid or unsupported manifest field '\xEF\xBB\xBF" "format_version' on line 1"},
      {"single brackets", base("[target]\n"), "invalid manifest line 11"},
      {"blank and comment lines count", base("\n# note\n   \nbroken\n"), "invalid manifest line 14"},
      {"plural section name", base("[[features]]\n"), "unsupported manifest section [[features]]"},
      {"inline table", base("[[target]]\nx = { a = 1 }\n"), "invalid or unsupported manifest field 'x' on line 12"},
      {"dotted section", base("[[feature.values]]\n"), "unsupported manifest section [[feature.values]]"},
      {"option.choice first", base("[[option.choice]]\n"), "option.choice appears before option"},
      {"key in capitals", "format_version = 1\nID = \"pkg\"\n", "invalid or unsupported manifest field 'ID' on line 2"},
      {"empty key", base("= \"x\"\n"), "invalid or unsupported manifest field '' on line 11"},
      {"unquoted string", base("[[feature]]\nid = main2\n"), "invalid or unsupported manifest field 'id' on line 12"},
      {"unknown escape", "name = \"a\\qb\"\n", "invalid or unsupported manifest field 'name' on line 1"},
      {"backslash before the closing quote", "name = \"a\\\"\n",
       "invalid or unsupported manifest field 'name' on line 1"},
      {"array value", "name = [\"a\"]\n", "invalid or unsupported manifest field 'name' on line 1"},
      {"resolver other", "resolver = \"smart\"\n", "invalid or unsupported manifest field 'resolver' on line 1"},
      {"channel beta", base("channel = \"beta\"\n"), "invalid or unsupported manifest field 'channel' on line 11"},
      {"boolean in capitals", base("default_enabled = True\n"),
       "invalid or unsupported manifest field 'default_enabled' on line 11"},
      {"option type", base(option("type = \"slider\"\n")), "invalid or unsupported manifest field 'type' on line 15"},
      {"default fraction", base(option("default = 1.5\n")),
       "invalid or unsupported manifest field 'default' on line 15"},
      {"hex integer", base(option("min = 0x10\n")), "invalid or unsupported manifest field 'min' on line 15"},
      {"integer overflow", base(option("max = 9223372036854775808\n")),
       "invalid or unsupported manifest field 'max' on line 15"},
      {"requires trailing comma", base("requires = \"a/b,\"\n"),
       "invalid or unsupported manifest field 'requires' on line 11"},
      {"requires two slashes", base("requires = \"a/b/c\"\n"),
       "invalid or unsupported manifest field 'requires' on line 11"},
      {"requires leading slash", base("requires = \"/b\"\n"),
       "invalid or unsupported manifest field 'requires' on line 11"},
      {"requires trailing slash", base("requires = \"a/\"\n"),
       "invalid or unsupported manifest field 'requires' on line 11"},
      {"requires empty", base("requires = \"\"\n"), "invalid or unsupported manifest field 'requires' on line 11"},
      {"resource size 0", base(resource("size = 0\n")), "invalid or unsupported manifest field 'size' on line 15"},
      {"resource size negative", base(resource("size = -4\n")),
       "invalid or unsupported manifest field 'size' on line 15"},
      {"plugin table before its feature",
       gentest::manifest("pkg", "1.0.0", gentest::plugin("late", "p") + feature("late")),
       "plugin has an invalid feature or id"},
      {"plugin with a bad id", base(gentest::plugin("main", "Bad")), "plugin has an invalid feature or id"},
      {"plugin with a feature only", base("[[plugin]]\nfeature = \"main\"\n"), "plugin has an invalid feature or id"},
      {"plugin key unknown", base("[[plugin]]\nwhen = \"x\"\n"), "invalid or unsupported manifest field 'when' on line 12"},
      // Package check.
      {"version ends with a stop", gentest::manifest("pkg", "1.0.", feature("main")),
       "manifest is missing required package fields"},
      {"version with a capital", gentest::manifest("pkg", "1.0.A", feature("main")),
       "manifest is missing required package fields"},
      {"id aux", gentest::manifest("aux", "1.0.0", feature("main")), "manifest is missing required package fields"},
      {"id com1.x", gentest::manifest("com1.x", "1.0.0", feature("main")),
       "manifest is missing required package fields"},
      {"id com0", gentest::manifest("com0", "1.0.0", feature("main")), ""},
      {"no feature", gentest::manifest("pkg", "1.0.0", ""), "manifest is missing required package fields"},
      {"empty name", base().replace(base().find("name = \"Package pkg\""), 20, "name = \"\""),
       "manifest is missing required package fields"},
      // Targets, then features, then options, then resources.
      {"target digest short", gentest::manifest("pkg", "1.0.0", feature("main"), bad_rom),
       "manifest has an invalid target"},
      {"target digest upper case", gentest::manifest("pkg", "1.0.0", feature("main"), std::string(64, 'A')),
       "manifest has an invalid target"},
      {"target without a game", base("[[target]]\nrom_sha256 = \"" + std::string(kRom) + "\"\n"),
       "manifest has an invalid target"},
      {"target before a duplicate feature", gentest::manifest("pkg", "1.0.0", feature("main") + feature("main"), bad_rom),
       "manifest has an invalid target"},
      {"duplicate feature", base(feature("main")), "manifest has an invalid or duplicate feature"},
      {"feature without a name", base("[[feature]]\nid = \"x\"\n"), "manifest has an invalid or duplicate feature"},
      {"feature id with a capital", base(feature("Main2")), "manifest has an invalid or duplicate feature"},
      {"feature before a bad option", base(feature("main") + option("type = \"integer\"\n")),
       "manifest has an invalid or duplicate feature"},
      {"option of an unknown feature", base("[[option]]\nfeature = \"nope\"\nid = \"o\"\nlabel = \"L\"\n"),
       "manifest has an invalid option"},
      {"option without a label", base("[[option]]\nfeature = \"main\"\nid = \"o\"\n"), "manifest has an invalid option"},
      {"duplicate option", base(option("") + option("")), "manifest has an invalid option"},
      {"integer option without default", base(option("type = \"integer\"\n")), "Speed is outside its allowed range"},
      {"boolean default", base(option("default = \"yes\"\n")), "Speed must be true or false"},
      {"choice default unknown",
       base(option("type = \"choice\"\ndefault = \"c\"\n[[option.choice]]\nvalue = \"a\"\nlabel = \"A\"\n")),
       "Speed has an unknown choice"},
      {"choice without a label",
       base(option("type = \"choice\"\ndefault = \"a\"\n[[option.choice]]\nvalue = \"a\"\n")),
       "choice option has no valid choices"},
      {"option before a bad resource", base(option("default = 1\n") + resource("format = \"zip\"\n")),
       "Speed must be true or false"},
      {"resource of an unknown feature", base("[[resource]]\nfeature = \"x\"\nid = \"r\"\nlabel = \"L\"\n"),
       "manifest has an invalid resource"},
      {"duplicate resource", base(resource("") + resource("")), "manifest has an invalid resource"},
      {"resource digest short", base(resource("sha256 = \"abc\"\n")), "manifest has an invalid resource sha256"},
      {"resource digest before its format", base(resource("sha256 = \"ABC\"\nformat = \"zip\"\n")),
       "manifest has an invalid resource sha256"},
      {"resource format zip", base(resource("format = \"zip\"\n")), "resource format must be file or directory"},
      {"resource format in capitals", base(resource("format = \"File\"\n")),
       "resource format must be file or directory"},
      {"folder with a digest", base(resource("format = \"folder\"\nsha256 = \"" + std::string(kRom) + "\"\n")),
       "directory resources cannot declare a file hash"},
      {"directory with a digest", base(resource("format = \"directory\"\nsha256 = \"" + std::string(kRom) + "\"\n")),
       "directory resources cannot declare a file hash"},
      {"option and resource share an id", base(option("") + "[[resource]]\nfeature = \"main\"\nid = \"opt\"\nlabel = \"L\"\n"),
       ""},
  };
  for (const auto &c : cases) EXPECT_EQ(read_error(c.text), c.message) << c.what << "\n" << c.text;
}

// Gathers the syntax that must be accepted into one feature table: spaces inside the brackets,
// comments after values, a repeated key and a comma list. The target after it is added to the one
// from base().
TEST(GenericManifest, TablesKeysAndComments) {
  // The name reaches the manifest with a backslash before its inner quote. That quote does not end
  // the string, so both # signs stay in the value, while a # after the closing quote or after a
  // bare true starts a comment. In requires, the outer spaces and the tab after the comma are
  // trimmed off the entries.
  const Package p = read_ok(base(
      "# a comment line\n"
      "[[ feature ]]\n"
      "id = \"second\"   # trailing comment\n"
      "name = \"Hash # kept \\\" and # still kept\"\n"
      "default_enabled = true # on\n"
      "channel = \"developer\"\n"
      "group = \"first\"\n"
      "group = \"Video\"\n"
      "requires = \" base/turbo,\tother/x \"\n"
      "[[target]]\n"
      "game_id = \"other\"\n"
      "rom_sha256 = \"" + std::string(64, 'f') + "\"\n"));
  ASSERT_EQ(p.features.size(), 2u);
  // The first feature must not pick up the group, channel or default_enabled written in the second
  // table.
  EXPECT_EQ(p.features[0].group, "General");
  EXPECT_EQ(p.features[0].channel, "stable");
  EXPECT_FALSE(p.features[0].default_enabled);
  const Feature &f = p.features[1];
  EXPECT_EQ(f.id, "second");
  EXPECT_EQ(f.name, "Hash # kept \" and # still kept");
  EXPECT_TRUE(f.default_enabled);
  EXPECT_EQ(f.channel, "developer");
  EXPECT_EQ(f.group, "Video"); // the last of a repeated key
  EXPECT_EQ(f.requires_, (std::vector<std::string>{"base/turbo", "other/x"}));
  ASSERT_EQ(p.targets.size(), 2u);
  EXPECT_EQ(p.targets[1].game_id, "other");
  EXPECT_EQ(p.format_version, 1);
  EXPECT_TRUE(p.root.empty());
}

// Defaults are stored as text, so different spellings of a number must end up as one, and a
// default must also satisfy min, max and step.
TEST(GenericManifest, DefaultReadingsAndIntegerGrid) {
  struct Default {
    const char *written;
    const char *stored;
  };
  // Quotes, a plus sign and leading zeros are dropped, so 003 is stored as "3" and -07 as "-7";
  // minus zero becomes "0".
  for (const Default &d :
       std::vector<Default>{{"3", "3"}, {"+3", "3"}, {"\"3\"", "3"}, {"003", "3"}, {"-07", "-7"}, {"-0", "0"}}) {
    const Package p = read_ok(base(option(std::string("type = \"integer\"\nmin = -10\nmax = 10\ndefault = ") +
                                          d.written + "\n")));
    ASSERT_EQ(p.options.size(), 1u) << d.written;
    EXPECT_EQ(p.options[0].default_value, d.stored) << d.written;
  }
  // A boolean option's default, written as a boolean or as a string.
  EXPECT_EQ(read_ok(base(option("default = true\n"))).options[0].default_value, "true");
  EXPECT_EQ(read_ok(base(option("default = \"true\"\n"))).options[0].default_value, "true");
  // With min left at 0, max 10 and step 5, the allowed values are 0, 5 and 10, both ends included.
  for (const char *value : {"0", "5", "10"})
    EXPECT_EQ(read_error(base(option(std::string("type = \"integer\"\nmax = 10\nstep = 5\ndefault = ") + value + "\n"))),
              "")
        << value;
  // Each value breaks a different rule: 7 is in range but 2 past a step, 15 is a whole number of
  // steps but above max, and -5 is below min. The message is the same for the three.
  for (const char *value : {"7", "15", "-5"})
    EXPECT_EQ(read_error(base(option(std::string("type = \"integer\"\nmax = 10\nstep = 5\ndefault = ") + value + "\n"))),
              "Speed is outside its allowed range")
        << value;
  // Only the feature, id and label are written here. Type 0 is a boolean, and the min of 0 and
  // step of 1 are what the loops above rely on where they leave those keys out.
  const Package fresh = read_ok(base(option("")));
  EXPECT_EQ(fresh.options[0].type, 0);
  EXPECT_EQ(fresh.options[0].default_value, "false");
  EXPECT_EQ(fresh.options[0].min, 0);
  EXPECT_EQ(fresh.options[0].max, 1);
  EXPECT_EQ(fresh.options[0].step, 1);
}

TEST(GenericManifest, PluginsAndResources) {
  // A plugin table with neither key is skipped, whereas one with a feature but no id is refused in
  // the message table above. The order of keys within a table does not matter, and
  // [[external_rom]] goes into the same list as [[resource]].
  const Package p = read_ok(base(
      "[[plugin]]\n" // neither key: ignored
      "[[plugin]]\nfeature = \"main\"\nid = \"alpha\"\n"
      "[[plugin]]\nid = \"alpha\"\nfeature = \"main\"\n" // the same id twice is kept twice
      "[[external_rom]]\nfeature = \"main\"\nid = \"rom\"\nlabel = \"Image\"\nsize = 16\nrequired = false\n"
      "sha256 = \"" + std::string(kRom) + "\"\n"
      "[[resource]]\nfeature = \"main\"\nid = \"pack\"\nlabel = \"Pack\"\nformat = \"folder\"\n"
      "[[resource]]\nfeature = \"main\"\nid = \"file2\"\nlabel = \"F\"\nformat = \"file\"\n"
      "file_patterns = \"*.nes\"\nfile_description = \"Images\"\n"
      "[[plugin]]\nfeature = \"main\"\nid = \"beta\"\n")); // attached at the end of the file
  // Plugins are listed in the order written. The table for beta comes after the resources and
  // still reaches the feature main.
  EXPECT_EQ(p.features[0].plugins, (std::vector<std::string>{"alpha", "alpha", "beta"}));
  ASSERT_EQ(p.resources.size(), 3u);
  // No format was written, so this is a file resource, and its two missing texts are filled in:
  // "*" for file_patterns and "Owner resource" for file_description. The folder after it gets no
  // such filling.
  const Resource &rom = p.resources[0];
  EXPECT_EQ(rom.feature, "main");
  EXPECT_EQ(rom.size, 16);
  EXPECT_FALSE(rom.required);
  EXPECT_EQ(rom.sha256, kRom);
  EXPECT_EQ(rom.file_patterns, "*");
  EXPECT_EQ(rom.file_description, "Owner resource");
  EXPECT_TRUE(p.resources[1].required);
  EXPECT_EQ(p.resources[1].file_patterns, ""); // folders keep their fields as written
  EXPECT_EQ(p.resources[1].file_description, "");
  EXPECT_EQ(p.resources[2].file_patterns, "*.nes");
  EXPECT_EQ(p.resources[2].file_description, "Images");
}

// A path that cannot be read is reported through the return value and the message, which names the
// path; no exception may escape.
TEST(GenericManifest, FileFromDiskAndMissing) {
  ScratchDir dir("genmanifest");
  spit(dir / "manifest.toml", base());
  Package p;
  std::string message;
  EXPECT_TRUE(read_manifest(dir / "manifest.toml", p, &message)) << message;
  EXPECT_EQ(p.id, "pkg");
  Package q;
  EXPECT_FALSE(read_manifest(dir / "missing.toml", q, &message));
  EXPECT_EQ(message, "cannot open manifest: " + (dir / "missing.toml"));
  EXPECT_FALSE(read_manifest(dir.path, q, nullptr)); // a folder; no message pointer
}

// Checks values against options built by hand, which lets a step of 0 and a type beyond the three
// in use be tried.
TEST(GenericManifest, OptionValueCheck) {
  Option boolean;
  boolean.label = "Fast";
  Option integer;
  integer.label = "Speed";
  // Type 2 is an integer. Since min keeps its initial 0, the accepted values are 0, 5 and 10.
  integer.type = 2;
  integer.max = 10;
  integer.step = 5;
  // Steps are counted from min, not from zero: from -3 in steps of 2 the values are -3, -1, 1 and
  // 3. So 0 and 2 are refused although in range, and 5, four whole steps above min, is refused by
  // max.
  Option odd = integer;
  odd.min = -3;
  odd.max = 3;
  odd.step = 2;
  // The distance from INT64_MIN to INT64_MAX is 2^64 - 1, too large for a signed 64-bit integer,
  // so the step check must not take it by plain signed subtraction. Text one beyond either end
  // does not fit the type and is refused.
  Option full = integer;
  full.min = INT64_MIN;
  full.max = INT64_MAX;
  full.step = 1;
  // From INT64_MIN one step gives -1 and a second gives INT64_MAX - 1. So -1 is accepted, while
  // INT64_MAX is refused for lying 1 past the second step.
  Option coarse = full;
  coarse.step = INT64_MAX;
  // Type 1 is a choice, and its pairs are value, then label. "A" is refused because it is a label,
  // and "a " because choices are compared untrimmed, unlike the integer " 5 ".
  Option choice;
  choice.label = "Mode";
  choice.type = 1;
  choice.choices = {{"a", "A"}, {"b", "B"}};
  // A step of 0 must be refused before any remainder is taken, since integer division by zero is
  // undefined. The value 5 is in range, so the step is the cause.
  Option stepless = integer;
  stepless.step = 0;
  // The rest is copied from integer, which accepts 5, so the refusal comes from the type; it
  // shares the range message.
  Option unknown_kind = integer;
  unknown_kind.type = 7;
  // Null marks acceptance, so an empty message cannot pass for it. The option pointers refer to
  // the locals above, which must outlive the rows.
  struct Row {
    const Option *option;
    const char *value;
    const char *refusal; // null: accepted
  };
  const std::vector<Row> rows = {
      {&boolean, "true", nullptr},        {&boolean, "false", nullptr},
      {&boolean, "True", "Fast must be true or false"}, {&boolean, "1", "Fast must be true or false"},
      {&boolean, " true", "Fast must be true or false"}, {&boolean, "", "Fast must be true or false"},
      {&integer, "0", nullptr},           {&integer, "5", nullptr},
      {&integer, "10", nullptr},          {&integer, " 5 ", nullptr},
      {&integer, "3", "Speed is outside its allowed range"}, {&integer, "11", "Speed is outside its allowed range"},
      {&integer, "5x", "Speed is outside its allowed range"}, {&integer, "0x5", "Speed is outside its allowed range"},
      {&integer, "", "Speed is outside its allowed range"},   {&integer, "-5", "Speed is outside its allowed range"},
      {&odd, "-3", nullptr},              {&odd, "-1", nullptr},
      {&odd, "1", nullptr},               {&odd, "3", nullptr},
      {&odd, "-2", "Speed is outside its allowed range"},    {&odd, "0", "Speed is outside its allowed range"},
      {&odd, "2", "Speed is outside its allowed range"},     {&odd, "5", "Speed is outside its allowed range"},
      {&full, "-9223372036854775808", nullptr}, {&full, "9223372036854775807", nullptr},
      {&full, "9223372036854775808", "Speed is outside its allowed range"},
      {&full, "-9223372036854775809", "Speed is outside its allowed range"},
      {&coarse, "-1", nullptr},           {&coarse, "9223372036854775807", "Speed is outside its allowed range"},
      {&coarse, "-9223372036854775808", nullptr},
      {&choice, "a", nullptr},            {&choice, "b", nullptr},
      {&choice, "A", "Mode has an unknown choice"},          {&choice, "a ", "Mode has an unknown choice"},
      {&stepless, "5", "Speed is outside its allowed range"},
      {&unknown_kind, "5", "Speed is outside its allowed range"},
  };
  for (const Row &r : rows) {
    // Preset to show both outcomes: a refusal overwrites the text, and an accepted value leaves it
    // as it was.
    std::string error = "untouched";
    const bool ok = validate_option_value(*r.option, r.value, &error);
    EXPECT_EQ(ok, r.refusal == nullptr) << r.option->label << " '" << r.value << "'";
    EXPECT_EQ(error, r.refusal ? r.refusal : "untouched") << r.option->label << " '" << r.value << "'";
  }
  EXPECT_FALSE(validate_option_value(boolean, "no", nullptr));
}

} // namespace
