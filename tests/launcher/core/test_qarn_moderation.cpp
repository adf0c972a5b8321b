// The moderation list: its written form against a golden file, the reader's
// edge cases as a table, labels from the server that must stay one entry,
// refused ids, the blocked list and the saves that must leave the file alone.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "launcher/core/qarn_moderation.h"
#include "platform/qarn_atomic_file.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

// Binary mode keeps "\n" and "\r\n" exactly as given. The temporary stream closes at the end of
// the statement, so the bytes are written out before the caller loads the file.
void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

struct Row {
    std::string id, label;
    int level;
};

// Copies the list out through the index getter, in stored order. The buffers match the longest
// entry the list keeps: a 39-character id and a 63-character label, each with its terminator.
// Level starts at -1 so that a getter which leaves it unset shows up in the comparison.
std::vector<Row> rows() {
    std::vector<Row> out;
    for (int i = 0; i < qarn_moderation_count(); ++i) {
        char id[40], label[64];
        int level = -1;
        EXPECT_EQ(qarn_moderation_get(i, id, sizeof id, label, sizeof label, &level), 1);
        out.push_back({id, label, level});
    }
    return out;
}

// One "id|label|level" line per entry, so a single string comparison covers content, order and
// count. Level 1 is ignored, 2 is blocked.
std::string dump() {
    std::string s;
    for (const Row& r : rows()) s += r.id + "|" + r.label + "|" + std::to_string(r.level) + "\n";
    return s;
}

// No explicit save is made here: each successful set writes the file itself, which is why the
// golden comparison can follow directly.
TEST(Moderation, WrittenFormMatchesTheGoldenFileByteForByte) {
    ScratchDir dir("moderation");
    qarn_moderation_load(dir.path.c_str());
    EXPECT_EQ(qarn_moderation_set("acc-1", "Alice", 1), 0);
    EXPECT_EQ(qarn_moderation_set("acc-2", "Bob the Builder", 2), 0);
    EXPECT_EQ(qarn_moderation_set("acc-3", "", 1), 0);
    EXPECT_EQ(slurp(dir / "moderation.ini"), slurp(LAUNCHER_FIXTURES "/moderation_golden.ini"));
    // It reads back section by section.
    qarn_moderation_load(dir.path.c_str());
    // The ignored section is written before the blocked one, so acc-3 (level 1) comes back ahead
    // of acc-2 (level 2) although it was set later.
    EXPECT_EQ(dump(), "acc-1|Alice|1\nacc-3||1\nacc-2|Bob the Builder|2\n");
}

TEST(Moderation, ReaderEdgeCases) {
    struct Case {
        const char* name;
        std::string text;
        std::string table;
    } cases[] = {
        {"entries before any section are skipped", "a = A\n[ignored]\nb = B\n", "b|B|1\n"},
        {"trimmed lines, CRLF, comments and blanks",
         "\t [blocked] \r\n# c = C\n; d = D\n\n  e  =   E e \t\r\n", "e|E e|2\n"},
        {"section with trailing text is skipped", "[blocked] x\nf = F\n[ignored]\ng = G\n", "g|G|1\n"},
        {"section in capitals or spaced is skipped", "[Blocked]\nh = H\n[ ignored ]\ni = I\n", ""},
        {"unknown section entries are dropped", "[friends]\nj = J\n[blocked]\nk = K\n", "k|K|2\n"},
        {"no '=' gives an empty label", "[ignored]\nlone\n", "lone||1\n"},
        {"first '=' splits id and label", "[ignored]\nm = a=b\n", "m|a=b|1\n"},
        {"empty id skipped", "[ignored]\n = nobody\n", ""},
        {"40-character id skipped, 39 kept",
         "[ignored]\n" + std::string(40, 'x') + " = long\n" + std::string(39, 'y') + " = ok\n",
         std::string(39, 'y') + "|ok|1\n"},
        {"label cut to 63", "[ignored]\nn = " + std::string(70, 'L') + "\n", "n|" + std::string(63, 'L') + "|1\n"},
        {"duplicates kept", "[ignored]\no = 1\n[blocked]\no = 2\n", "o|1|1\no|2|2\n"},
        {"last line without a newline", "[blocked]\np = P", "p|P|2\n"},
    };
    // Each parse replaces the whole list, so no case sees entries of the one before. The buffer is
    // passed with its length, which lets the last case end without a newline.
    for (const Case& c : cases) {
        qarn_moderation_parse(c.text.data(), c.text.size());
        EXPECT_EQ(dump(), c.table) << c.name;
    }
}

TEST(Moderation, ReadingStopsAt512Entries) {
    std::string text = "[ignored]\n";
    for (int i = 0; i < 520; ++i) text += "id" + std::to_string(i) + " = n\n";
    qarn_moderation_parse(text.data(), text.size());
    EXPECT_EQ(qarn_moderation_count(), 512);
    // Loading from the fresh folder empties the list and directs later saves there, so the full
    // list has to be parsed in again before the set.
    ScratchDir dir("moderation");
    qarn_moderation_load(dir.path.c_str());
    for (int i = 0; i < 512; ++i) qarn_moderation_parse(text.data(), text.size());
    // A new id on a full list returns 1 and is not stored, hence level 0 on the next line.
    EXPECT_EQ(qarn_moderation_set("one-more", "x", 1), 1);
    EXPECT_EQ(qarn_moderation_level("one-more"), 0);
}

TEST(Moderation, SetRemoveLevelsAndQueries) {
    ScratchDir dir("moderation");
    qarn_moderation_load(dir.path.c_str());
    qarn_moderation_set("a", "A", 1);
    qarn_moderation_set("b", "B", 2);
    qarn_moderation_set("c", "C", 1);
    // Blocked includes ignored: "b" at level 2 answers yes to both questions, "a" at level 1 only
    // to the first.
    EXPECT_EQ(qarn_moderation_is_ignored("b"), 1);
    EXPECT_EQ(qarn_moderation_is_blocked("b"), 1);
    EXPECT_EQ(qarn_moderation_is_blocked("a"), 0);
    EXPECT_EQ(qarn_moderation_level(""), 0);
    EXPECT_EQ(qarn_moderation_level(nullptr), 0);
    // Level 0 for the first of three: the former third takes its place.
    EXPECT_EQ(qarn_moderation_set("a", "", 0), 0);
    // Removal fills the gap with the last entry instead of shifting, so [a, b, c] becomes [c, b].
    // Indices held across a removal may point at another entry.
    EXPECT_EQ(dump(), "c|C|1\nb|B|2\n");
    // A level change keeps the label when the new one is empty.
    qarn_moderation_set("c", "", 2);
    EXPECT_EQ(dump(), "c|C|2\nb|B|2\n");
    // Return value 1 means nothing was changed: here there is no entry to remove, and on the next
    // line no id to store.
    EXPECT_EQ(qarn_moderation_set("unknown", "U", 0), 1);
    EXPECT_EQ(qarn_moderation_set("", "U", 1), 1);
    // A 40-character id is cut to 39.
    qarn_moderation_set(std::string(40, 'z').c_str(), "Z", 1);
    EXPECT_EQ(qarn_moderation_level(std::string(39, 'z').c_str()), 1);
    EXPECT_EQ(qarn_moderation_get(99, nullptr, 0, nullptr, 0, nullptr), 0);
}

// Written as a line, "a=b" would split at the '=', "[blocked]" would open a section, "#x" and ";x"
// would be comments, and outer blanks would be trimmed away. Set returns -1 and stores nothing, so
// the count stays 0.
TEST(Moderation, IdsThatWouldNotReadBackAreRefused) {
    ScratchDir dir("moderation");
    qarn_moderation_load(dir.path.c_str());
    for (const char* id : {"a=b", "[blocked]", "#x", ";x", " x", "x ", "x\ty", "x\ny", "x\ry"})
        EXPECT_EQ(qarn_moderation_set(id, "L", 2), -1) << id;
    EXPECT_EQ(qarn_moderation_count(), 0);
}

// Written raw, this label would add a "[blocked]" section and an entry "victim" at level 2 on the
// next load. Line feeds become spaces and the trailing carriage return is gone; the reload matters
// because the harm would only appear when the file is read again.
TEST(Moderation, ServerLabelWithLineFeedStaysOneEntry) {
    ScratchDir dir("moderation");
    qarn_moderation_load(dir.path.c_str());
    ASSERT_EQ(qarn_moderation_set("acc-9", "Mallory\n[blocked]\nvictim = x\r", 1), 0);
    qarn_moderation_load(dir.path.c_str());
    EXPECT_EQ(dump(), "acc-9|Mallory [blocked] victim = x|1\n");
}

TEST(Moderation, BlockedListJoinsWholeIdsThatFit) {
    ScratchDir dir("moderation");
    qarn_moderation_load(dir.path.c_str());
    qarn_moderation_set("aa", "", 2);
    qarn_moderation_set("ig", "", 1);
    qarn_moderation_set("bbb", "", 2);
    qarn_moderation_set("cccc", "", 2);
    // The result is the length of the full list whatever the buffer holds: "aa;bbb;cccc" is
    // 2+1+3+1+4 = 11, without the terminator. "ig" is only ignored and is left out.
    EXPECT_EQ(qarn_moderation_blocked_list(nullptr, 0), 11u);
    char buf[8];
    EXPECT_EQ(qarn_moderation_blocked_list(buf, sizeof buf), 11u);
    // Eight bytes hold "aa;bbb" and its terminator (7), but not ";cccc" as well. An id is dropped
    // whole, since a cut one would name a different account.
    EXPECT_STREQ(buf, "aa;bbb");
    char big[32];
    EXPECT_EQ(qarn_moderation_blocked_list(big, sizeof big), 11u);
    EXPECT_STREQ(big, "aa;bbb;cccc");
    // "aa" needs three bytes with its terminator, so the result is an empty but terminated string.
    char tiny[2];
    EXPECT_EQ(qarn_moderation_blocked_list(tiny, sizeof tiny), 11u);
    EXPECT_STREQ(tiny, "");
}

TEST(Moderation, OnlyBlockedEntriesWriteNoIgnoredSection) {
    ScratchDir dir("moderation");
    qarn_moderation_load(dir.path.c_str());
    qarn_moderation_set("x", "X", 2);
    const std::string text = slurp(dir / "moderation.ini");
    EXPECT_EQ(text.find("\n[ignored]\n"), std::string::npos);
    // The file's opening comment is followed directly by the blocked section, with no empty
    // heading for the level that has no entries.
    EXPECT_NE(text.find("edit by hand while it is closed.\n\n[blocked]\nx = X\n"), std::string::npos);
}

// A save rewrites the file from the list in memory, so whatever the reader skipped is lost with
// it. Entries within one section keep the order in which they were added.
TEST(Moderation, UnknownSectionIsDroppedByTheNextSave) {
    ScratchDir dir("moderation");
    write_file(dir / "moderation.ini", "[friends]\nf = F\n[ignored]\ni = I\n");
    qarn_moderation_load(dir.path.c_str());
    qarn_moderation_set("j", "J", 1);
    const std::string text = slurp(dir / "moderation.ini");
    EXPECT_EQ(text.find("f = F"), std::string::npos);
    EXPECT_NE(text.find("[ignored]\ni = I\nj = J\n"), std::string::npos);
}

TEST(Moderation, SavesThatFailLeaveTheFileAsItWas) {
    ScratchDir dir("moderation");
    const std::string path = dir / "moderation.ini";
    // A file that exists but cannot be read (here: over the 4 MiB the
    // reader takes) is never overwritten by the emptied list.
    const std::string huge = "[blocked]\nkeep = K\n" + std::string(4u << 20, '#');
    // The 19 bytes before the filler are a valid entry, so a count of 0 after loading shows that
    // the file was refused as a whole and not read in part.
    write_file(path, huge);
    qarn_moderation_load(dir.path.c_str());
    EXPECT_EQ(qarn_moderation_count(), 0);
    EXPECT_EQ(qarn_moderation_set("new", "N", 2), -1);
    // The refusal lasts after the failed set: a direct save is turned down too, until a later load
    // succeeds.
    EXPECT_EQ(qarn_moderation_save(), -1);
    EXPECT_EQ(slurp(path), huge);
    // A failed rename keeps the former file.
    const std::string original = "[blocked]\nkeep = K\n";
    write_file(path, original);
    qarn_moderation_load(dir.path.c_str());
    auto saved = qarn_file_rename_step;
    // The rename step is a replaceable function pointer. It must be put back before the save
    // below, and for the tests that share this process; the check in between is an EXPECT, so a
    // failure there does not skip the restore.
    qarn_file_rename_step = [](const char*, const char*) { return -1; };
    EXPECT_EQ(qarn_moderation_set("new", "N", 2), -1);
    qarn_file_rename_step = saved;
    EXPECT_EQ(slurp(path), original);
    EXPECT_EQ(qarn_moderation_save(), 0);
    // The set that returned -1 still kept "new" in memory, so the next save that works writes it.
    EXPECT_NE(slurp(path).find("new = N"), std::string::npos);
}

TEST(Moderation, MissingFileLoadsEmptyAndSavesWhereItsFolderExists) {
    ScratchDir dir("moderation");
    qarn_moderation_load((dir / "missing").c_str());
    // A missing file counts as an empty list, unlike one that exists but cannot be read, so saving
    // stays allowed once the folder is there.
    EXPECT_EQ(qarn_moderation_count(), 0);
    EXPECT_EQ(qarn_moderation_save(), -1);  // its folder does not exist
    qarn_moderation_load(dir.path.c_str());
    EXPECT_EQ(qarn_moderation_save(), 0);
}

}  // namespace
