// The same-machine lobby file: the file table, versions 1-3, the join codes,
// the 0600 mode, and a second process reading while the file is rewritten.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "net/services/qnet_lan_lobby.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

// The mask drops the file type bits and leaves at most 0777, so 0xFFFF cannot be mistaken for a
// mode, and a missing file fails the comparison.
unsigned mode_of(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return 0xFFFF;
    return st.st_mode & 0777;
}

// All numbers here lie within their ranges, so they come back from the file unchanged. The session
// id is above the signed 32-bit range and the variant is negative, to test both signs. guest_name
// stays empty, so the seat is free.
qnet_lan_room_desc sample_room() {
    qnet_lan_room_desc r;
    memset(&r, 0, sizeof r);
    strcpy(r.name, "Den");
    strcpy(r.game, "Vorlen 2");
    strcpy(r.version, "1.0");
    strcpy(r.host_endpoint, "192.168.1.5:7777");
    strcpy(r.host_name, "Ann");
    strcpy(r.password, "pw");
    r.input_delay = 3;
    r.rollback = 1;
    r.input_prediction = 6;
    r.session_id = 4000000000u;
    r.session_variant = -3;
    strcpy(r.mod_plan, "plan a");
    return r;
}

// The order is name, game, version, endpoint, host name, guest name, password, started and host
// slot. Version 1 ends here; versions 2 and 3 add lines after it.
const char* kTenLines =
    "Den\nVorlen 2\n1.0\n192.168.1.5:7777\nAnn\nBob\npw\n1\n1\n";  // lines 2-10 after a header

}  // namespace

TEST(QnetLanLobby, WritesTheExactVersion3Text) {
    ScratchDir dir("lanlobby");
    const std::string path = dir / "netplay_lan_lobby.txt";
    qnet_lan_room_desc r = sample_room();
    // CR and LF are each replaced by a space, so "\r\n" gives two spaces. A line break kept in a
    // name would shift all later fields by a line.
    strcpy(r.name, "Den\r\nof\nfoes");
    ASSERT_EQ(qnet_lan_lobby_publish(path.c_str(), &r), 0);
    // An empty guest name still gets its line, because fields are found by line number alone.
    // Delay, rollback, prediction, session, variant and plan follow the two flags.
    EXPECT_EQ(slurp(path),
              "QNET_LAN_LOBBY_3\nDen  of foes\nVorlen 2\n1.0\n192.168.1.5:7777\nAnn\n\npw\n0\n0\n3\n1\n6\n"
              "4000000000\n-3\nplan a\n");
    qnet_lan_room_desc back;
    ASSERT_EQ(qnet_lan_lobby_read(path.c_str(), "Vorlen 2", "1.0", &back), 0);
    EXPECT_STREQ(back.name, "Den  of foes");
    EXPECT_EQ(back.input_delay, 3);
    EXPECT_EQ(back.rollback, 1);
    EXPECT_EQ(back.input_prediction, 6);
    EXPECT_EQ(back.session_id, 4000000000u);
    EXPECT_EQ(back.session_variant, -3);
    EXPECT_STREQ(back.mod_plan, "plan a");
    EXPECT_STREQ(back.password, "pw");
}

TEST(QnetLanLobby, NumbersAreBroughtIntoRange) {
    struct Case {
        int delay, prediction, slot, started;
        const char* lines;  // lines 9 to 13
    } cases[] = {
        {1, 0, 2, 5, "1\n0\n2\n1\n4\n"},   {25, 1, 1, 0, "0\n1\n20\n1\n4\n"},
        {2, 17, 0, 1, "1\n0\n2\n1\n16\n"}, {20, 16, -1, 0, "0\n0\n20\n1\n16\n"},
        {7, 2, 1, -2, "1\n1\n7\n1\n2\n"},
    };
    ScratchDir dir("lanlobby");
    const std::string path = dir / "lobby.txt";
    // Any nonzero started is written as 1 (5 and -2), but only slot 1 is written as 1 (2 and -1
    // give 0). Delay is held to 2..20. Prediction is capped at 16, while 0 and 1 turn into the
    // default 4.
    for (const Case& c : cases) {
        qnet_lan_room_desc r = sample_room();
        r.input_delay = c.delay;
        r.input_prediction = c.prediction;
        r.host_slot = c.slot;
        r.started = c.started;
        ASSERT_EQ(qnet_lan_lobby_publish(path.c_str(), &r), 0);
        const std::string text = slurp(path);
        const std::string head = "QNET_LAN_LOBBY_3\nDen\nVorlen 2\n1.0\n192.168.1.5:7777\nAnn\n\npw\n";
        EXPECT_EQ(text.substr(0, head.size() + strlen(c.lines)), head + c.lines) << c.delay << "/" << c.prediction;
    }
}

TEST(QnetLanLobby, PublishRefusesARoomWithoutIdentityOrEndpoint) {
    ScratchDir dir("lanlobby");
    const std::string path = dir / "lobby.txt";
    EXPECT_EQ(qnet_lan_lobby_publish(path.c_str(), nullptr), -4);
    // One field is emptied per round: game, version, then endpoint. Each alone is enough for -4.
    for (int field = 0; field < 3; ++field) {
        qnet_lan_room_desc r = sample_room();
        (field == 0 ? r.game : field == 1 ? r.version : r.host_endpoint)[0] = 0;
        EXPECT_EQ(qnet_lan_lobby_publish(path.c_str(), &r), -4);
    }
    qnet_lan_room_desc r = sample_room();
    // A path that cannot be written gives -1, which keeps it apart from the -4 for an unusable
    // room.
    EXPECT_EQ(qnet_lan_lobby_publish("", &r), -1);
    EXPECT_EQ(qnet_lan_lobby_publish((dir / "no/such/folder/x.txt").c_str(), &r), -1);
}

TEST(QnetLanLobby, ReadsEveryVersionWithItsDefaults) {
    struct Case {
        std::string text;
        int delay, rollback, prediction;
        uint32_t session;
        int variant;
        const char* plan;
    } cases[] = {
        {std::string("QNET_LAN_LOBBY_1\n") + kTenLines, 2, 0, 4, 0, 0, ""},
        {std::string("QNET_LAN_LOBBY_2\n") + kTenLines + "9\n", 9, 0, 4, 0, 0, ""},
        {std::string("QNET_LAN_LOBBY_2\n") + kTenLines + "x\n", 2, 0, 4, 0, 0, ""},
        {std::string("QNET_LAN_LOBBY_3\n") + kTenLines + "30\n7\n1\n", 20, 1, 2, 0, 0, ""},
        {std::string("QNET_LAN_LOBBY_3\n") + kTenLines + "5\n0\n9\n12\n", 5, 0, 9, 12, 0, ""},
        {std::string("QNET_LAN_LOBBY_3\n") + kTenLines + "5\n0\n9\n12\n-4\nmods", 5, 0, 9, 12, -4, "mods"},
    };
    ScratchDir dir("lanlobby");
    const std::string path = dir / "lobby.txt";
    // Version 1 has no delay line and gets 2. In version 2 the delay "x" also falls back to 2. In
    // version 3, "30", "7" and "1" become 20, 1 and 2, so a prediction of 1 is raised to 2 on
    // reading, whereas publishing turns it into 4. Session, variant and plan may be absent, and
    // the last line needs no LF.
    for (const Case& c : cases) {
        spit(path, c.text);
        qnet_lan_room_desc r;
        // A null game and an empty version both mean that this part of the identity is not
        // compared.
        ASSERT_EQ(qnet_lan_lobby_read(path.c_str(), nullptr, "", &r), 0) << c.text;
        EXPECT_EQ(r.input_delay, c.delay) << c.text;
        EXPECT_EQ(r.rollback, c.rollback) << c.text;
        EXPECT_EQ(r.input_prediction, c.prediction) << c.text;
        EXPECT_EQ(r.session_id, c.session) << c.text;
        EXPECT_EQ(r.session_variant, c.variant) << c.text;
        EXPECT_STREQ(r.mod_plan, c.plan) << c.text;
        EXPECT_STREQ(r.guest_name, "Bob");
        EXPECT_EQ(r.started, 1);
        EXPECT_EQ(r.host_slot, 1);
    }
}

TEST(QnetLanLobby, RefusesForeignShortAndIncompleteFiles) {
    // Together with a header this makes nine lines, one short of the ten that each version needs.
    const std::string nine_lines = "Den\nVorlen 2\n1.0\n192.168.1.5:7777\nAnn\nBob\npw\n1\n";
    struct Case {
        std::string text;
        int expect;
    } cases[] = {
        {"QNET_LAN_LOBBY_3 \n" + std::string(kTenLines), -4},
        {"QNET_LAN_LOBBY_4\n" + std::string(kTenLines), -4},
        {"QNET_LAN_LOBBY_3 \n" + nine_lines, -1},
        {"QNET_LAN_LOBBY_4\n" + nine_lines, -1},
        {"QNET_LAN_LOBBY_1\n" + nine_lines, -1},
        {"QNET_LAN_LOBBY_2\n" + std::string(kTenLines), -1},           // line 11 missing
        {"QNET_LAN_LOBBY_3\n" + std::string(kTenLines) + "3\n1\n", -1},  // line 13 missing
        {"QNET_LAN_LOBBY_1\nDen\nVorlen 2\n1.0\n\nAnn\nBob\npw\n1\n1\n", -4},  // empty endpoint
        {"", -1},
    };
    ScratchDir dir("lanlobby");
    const std::string path = dir / "lobby.txt";
    qnet_lan_room_desc untouched;
    memset(&untouched, 0x5A, sizeof untouched);
    for (const Case& c : cases) {
        spit(path, c.text);
        qnet_lan_room_desc r = untouched;
        EXPECT_EQ(qnet_lan_lobby_read(path.c_str(), nullptr, nullptr, &r), c.expect) << c.text;
        // A caller can go on using its old record when a read fails, as the reader writes to it
        // only on success.
        EXPECT_EQ(memcmp(&r, &untouched, sizeof r), 0) << "record written on failure: " << c.text;
    }
    spit(path, std::string("QNET_LAN_LOBBY_1\n") + kTenLines);
    qnet_lan_room_desc r;
    // The file itself is valid here; the -4 comes from a game or version other than the one asked
    // for.
    EXPECT_EQ(qnet_lan_lobby_read(path.c_str(), "Other", nullptr, &r), -4);
    EXPECT_EQ(qnet_lan_lobby_read(path.c_str(), "Vorlen 2", "2.0", &r), -4);
    EXPECT_EQ(qnet_lan_lobby_read((dir / "missing.txt").c_str(), nullptr, nullptr, &r), -1);
    EXPECT_EQ(qnet_lan_lobby_read(nullptr, nullptr, nullptr, &r), -1);
    EXPECT_EQ(qnet_lan_lobby_read(path.c_str(), nullptr, nullptr, nullptr), -1);
}

TEST(QnetLanLobby, FlagLinesMustBeExactlyOneAfterCrIsStripped) {
    ScratchDir dir("lanlobby");
    const std::string path = dir / "lobby.txt";
    const std::string head = "QNET_LAN_LOBBY_1\nDen\nVorlen 2\n1.0\n192.168.1.5:7777\nAnn\n\n\n";
    struct Case {
        const char* lines;
        int started, slot;
    } cases[] = {{"1 \n1\r\n", 0, 1}, {"1\r\n01\n", 1, 0}, {"2\n 1\n", 0, 0}, {"1\n1", 1, 1}};
    // A trailing or leading space and "01" all count as 0, since the text is compared and not read
    // as a number. A CR before the LF is dropped first, so "1\r" counts as 1. A last line without
    // LF is read too.
    for (const Case& c : cases) {
        spit(path, head + c.lines);
        qnet_lan_room_desc r;
        ASSERT_EQ(qnet_lan_lobby_read(path.c_str(), nullptr, nullptr, &r), 0) << c.lines;
        EXPECT_EQ(r.started, c.started) << c.lines;
        EXPECT_EQ(r.host_slot, c.slot) << c.lines;
    }
}

TEST(QnetLanLobby, AnOverLongLineIsCutAndTheNextFieldStillReads) {
    ScratchDir dir("lanlobby");
    const std::string path = dir / "lobby.txt";
    const std::string long_name(300, 'n');
    const std::string long_guest(64, 'g');  // exactly one past the limit of 63
    // The reader has to skip the rest of a line it cuts. Otherwise the tail of the 300-byte name
    // would be taken for the game, and the one extra letter of the guest name for the password.
    spit(path, "QNET_LAN_LOBBY_2\n" + long_name + "\nVorlen 2\n1.0\n192.168.1.5:7777\nAnn\n" + long_guest +
                   "\r\npw\n0\n0\n" + std::string(40, '7') + "\n");
    qnet_lan_room_desc r;
    ASSERT_EQ(qnet_lan_lobby_read(path.c_str(), "Vorlen 2", "1.0", &r), 0);
    // The name keeps 95 bytes and the guest name 63, which leaves room for the closing zero.
    EXPECT_EQ(std::string(r.name), long_name.substr(0, 95));
    EXPECT_STREQ(r.game, "Vorlen 2");
    EXPECT_EQ(std::string(r.guest_name), long_guest.substr(0, 63));
    EXPECT_STREQ(r.password, "pw");
    EXPECT_EQ(r.input_delay, 20);  // the first 15 digits, clamped
}

TEST(QnetLanLobby, JoinChecksInOrderAndWritesTheName) {
    ScratchDir dir("lanlobby");
    const std::string path = dir / "lobby.txt";
    qnet_lan_room_desc host = sample_room();
    // Published as started to show two things: a started lobby file can still be joined, and
    // joining sets started back to 0.
    host.started = 1;
    ASSERT_EQ(qnet_lan_lobby_publish(path.c_str(), &host), 0);
    const std::string before = slurp(path);
    qnet_lan_room_desc out;
    memset(&out, 0, sizeof out);
    // Version and password are both wrong here, and -4 shows that the identity is checked first.
    // With only the password wrong the code is -3.
    EXPECT_EQ(qnet_lan_lobby_join(path.c_str(), "Vorlen 2", "2.0", "bad", "Bob", &out), -4);
    EXPECT_EQ(qnet_lan_lobby_join(path.c_str(), "Vorlen 2", "1.0", "bad", "Bob", &out), -3);
    EXPECT_EQ(qnet_lan_lobby_join(path.c_str(), "Vorlen 2", "1.0", nullptr, "Bob", &out), -3);
    EXPECT_EQ(slurp(path), before) << "a refused join changes nothing";
    EXPECT_EQ(out.game[0], 0);
    // An empty name is stored as "Player", so the seat counts as taken afterwards; an empty name
    // would mean a free seat.
    EXPECT_EQ(qnet_lan_lobby_join(path.c_str(), "Vorlen 2", "1.0", "pw", "", &out), 0);
    EXPECT_STREQ(out.guest_name, "Player");
    EXPECT_EQ(out.started, 0);
    EXPECT_EQ(qnet_lan_lobby_join(path.c_str(), "Vorlen 2", "1.0", "pw", "Carl", nullptr), -2);
    // With 0 as the second argument the guest leaves: the file stays and the seat is free for the
    // next join. The 70-letter name that follows is cut to 63.
    EXPECT_EQ(qnet_lan_lobby_leave(path.c_str(), 0), 0);
    EXPECT_EQ(qnet_lan_lobby_join(path.c_str(), nullptr, nullptr, "pw", std::string(70, 'z').c_str(), nullptr), 0);
    qnet_lan_room_desc r;
    ASSERT_EQ(qnet_lan_lobby_read(path.c_str(), nullptr, nullptr, &r), 0);
    EXPECT_EQ(std::string(r.guest_name), std::string(63, 'z'));
    // No password in the room: a null password is the empty text.
    host.password[0] = 0;
    // host has no guest name, so publishing again also empties the seat taken by the join before.
    ASSERT_EQ(qnet_lan_lobby_publish(path.c_str(), &host), 0);
    EXPECT_EQ(qnet_lan_lobby_join(path.c_str(), "Vorlen 2", "1.0", nullptr, "Bob", nullptr), 0);
    EXPECT_EQ(qnet_lan_lobby_join((dir / "missing.txt").c_str(), "Vorlen 2", "1.0", nullptr, "Bob", nullptr), -1);
}

TEST(QnetLanLobby, LeaveKickStartedAndHostSlotRewriteTheFile) {
    ScratchDir dir("lanlobby");
    const std::string path = dir / "lobby.txt";
    qnet_lan_room_desc host = sample_room();
    ASSERT_EQ(qnet_lan_lobby_publish(path.c_str(), &host), 0);
    ASSERT_EQ(qnet_lan_lobby_join(path.c_str(), "Vorlen 2", "1.0", "pw", "Bob", nullptr), 0);
    qnet_lan_room_desc r;
    // Any nonzero value is stored as 1.
    EXPECT_EQ(qnet_lan_lobby_set_started(path.c_str(), 7), 0);
    ASSERT_EQ(qnet_lan_lobby_read(path.c_str(), nullptr, nullptr, &r), 0);
    EXPECT_EQ(r.started, 1);
    EXPECT_EQ(qnet_lan_lobby_set_host_slot(path.c_str(), 1), 0);
    ASSERT_EQ(qnet_lan_lobby_read(path.c_str(), nullptr, nullptr, &r), 0);
    EXPECT_EQ(r.host_slot, 1);
    EXPECT_EQ(r.started, 0) << "a seat change clears the start";
    EXPECT_EQ(qnet_lan_lobby_set_started(path.c_str(), 1), 0);
    // Only 1 selects slot 1; the 2 is stored as 0. Changing the slot keeps the guest in the seat.
    EXPECT_EQ(qnet_lan_lobby_set_host_slot(path.c_str(), 2), 0);
    ASSERT_EQ(qnet_lan_lobby_read(path.c_str(), nullptr, nullptr, &r), 0);
    EXPECT_EQ(r.host_slot, 0);
    EXPECT_STREQ(r.guest_name, "Bob");
    EXPECT_EQ(qnet_lan_lobby_set_started(path.c_str(), 1), 0);
    // Empties the guest name and clears started, but reads and writes back all the rest, as the
    // plan and session id below show.
    EXPECT_EQ(qnet_lan_lobby_kick(path.c_str()), 0);
    ASSERT_EQ(qnet_lan_lobby_read(path.c_str(), nullptr, nullptr, &r), 0);
    EXPECT_EQ(r.guest_name[0], 0);
    EXPECT_EQ(r.started, 0);
    EXPECT_STREQ(r.mod_plan, "plan a") << "the rest of the room survives the rewrite";
    EXPECT_EQ(r.session_id, 4000000000u);
    // With 1 as the second argument the host leaves, which removes the file.
    EXPECT_EQ(qnet_lan_lobby_leave(path.c_str(), 1), 0);
    EXPECT_EQ(access(path.c_str(), F_OK), -1);
    const std::string missing = dir / "missing.txt";
    // Each operation needs an existing file: none of them creates one, and a missing one gives -1.
    EXPECT_EQ(qnet_lan_lobby_leave(missing.c_str(), 0), -1);
    EXPECT_EQ(qnet_lan_lobby_leave(missing.c_str(), 1), -1);
    EXPECT_EQ(qnet_lan_lobby_leave("", 1), -1);
    EXPECT_EQ(qnet_lan_lobby_kick(missing.c_str()), -1);
    EXPECT_EQ(qnet_lan_lobby_set_started(missing.c_str(), 1), -1);
    EXPECT_EQ(qnet_lan_lobby_set_host_slot(missing.c_str(), 1), -1);
    // The foreign header comes with enough lines, so the code is -4 and not the -1 of an
    // incomplete file.
    spit(missing, "QNET_LAN_LOBBY_9\n" + std::string(kTenLines));
    EXPECT_EQ(qnet_lan_lobby_set_started(missing.c_str(), 1), -4);
}

// The file holds the password in clear: 0600 from the start, and still after
// another process rewrote it, whatever the umask.
TEST(QnetLanLobby, FileIsPrivateAlsoAfterTheOtherProcessRewroteIt) {
    ScratchDir dir("lanlobby");
    const std::string path = dir / "lobby.txt";
    // With the umask at 0 the system takes no bits away, so the mode checked below is exactly what
    // the library asked for.
    const mode_t old_mask = umask(0);
    qnet_lan_room_desc host = sample_room();
    ASSERT_EQ(qnet_lan_lobby_publish(path.c_str(), &host), 0);
    EXPECT_EQ(mode_of(path), 0600u);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child sets its own umask so that its rewrite gets no help from it either. _exit ends it
    // without running destructors or exit handlers, which belong to the parent's copy of the test.
    if (pid == 0) {
        umask(0);
        _exit(qnet_lan_lobby_join(path.c_str(), "Vorlen 2", "1.0", "pw", "Bob", nullptr) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The umask belongs to the whole process, so later tests would otherwise create their files
    // with it.
    umask(old_mask);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    qnet_lan_room_desc r;
    ASSERT_EQ(qnet_lan_lobby_read(path.c_str(), nullptr, nullptr, &r), 0);
    EXPECT_STREQ(r.guest_name, "Bob");
    EXPECT_EQ(mode_of(path), 0600u);
    // This process rewrites a file the child wrote last, so the mode is checked in both
    // directions.
    ASSERT_EQ(qnet_lan_lobby_set_started(path.c_str(), 1), 0);
    EXPECT_EQ(mode_of(path), 0600u);
}

// A second process reads in a tight loop while this one rewrites the room
// hundreds of times: it must always find a complete file.
TEST(QnetLanLobby, AReaderNeverSeesACutFile) {
    ScratchDir dir("lanlobby");
    const std::string path = dir / "lobby.txt";
    qnet_lan_room_desc host = sample_room();
    // A long plan makes every write span several blocks.
    memset(host.mod_plan, 'm', sizeof host.mod_plan - 1);
    ASSERT_EQ(qnet_lan_lobby_publish(path.c_str(), &host), 0);
    // stop tells the child to end and report brings its results back. Each side closes the ends it
    // does not use, because a pipe reports its end only when the last write end is closed.
    int stop[2], report[2];
    ASSERT_EQ(pipe(stop), 0);
    ASSERT_EQ(pipe(report), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child must give up its own copy of this write end. If it kept it, the parent's close
        // would not end the loop below.
        close(stop[1]);
        close(report[0]);
        fcntl(stop[0], F_SETFL, O_NONBLOCK);
        long reads = 0, bad = 0;
        char c;
        write(report[1], "r", 1);  // running
        // The pipe does not block: read gives -1 as long as the parent holds its end open and 0
        // once it is closed, which ends the loop. No byte is ever sent through it.
        while (read(stop[0], &c, 1) < 0) {
            qnet_lan_room_desc r;
            int rc = qnet_lan_lobby_read(path.c_str(), "Vorlen 2", "1.0", &r);
            ++reads;
            // 511 is the full plan as published. A shorter one would mean that the reader got only
            // part of a file even though the read succeeded.
            if (rc != 0 || strlen(r.mod_plan) != 511) ++bad;
        }
        long out[2] = {reads, bad};
        // The two numbers can travel as raw memory because both ends are the same program.
        write(report[1], out, sizeof out);
        _exit(0);
    }
    // With its own write end of report closed, the parent's read returns if the child dies early,
    // instead of waiting forever.
    close(stop[0]);
    close(report[1]);
    char c;
    // Waits for the child's first byte, so the writes do not start before the reader is up.
    ASSERT_EQ(read(report[0], &c, 1), 1);
    // Delay runs through 2 to 20, all within range, and the guest name changes length, so
    // consecutive versions of the file differ in content and size.
    for (int i = 0; i < 400; ++i) {
        host.input_delay = 2 + i % 19;
        host.session_id = uint32_t(i);
        snprintf(host.guest_name, sizeof host.guest_name, "guest %d", i);
        ASSERT_EQ(qnet_lan_lobby_publish(path.c_str(), &host), 0);
    }
    close(stop[1]);
    long got[2] = {0, 0};
    // Blocks until the child has left its loop and reported, so got is complete before it is
    // checked.
    ASSERT_EQ(read(report[0], got, sizeof got), ssize_t(sizeof got));
    int status = 0;
    waitpid(pid, &status, 0);
    close(report[0]);
    EXPECT_GT(got[0], 50) << "the reader must have run alongside the writes";
    EXPECT_EQ(got[1], 0) << "of " << got[0] << " reads";
}
