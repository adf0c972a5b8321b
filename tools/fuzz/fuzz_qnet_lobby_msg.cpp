// The lobby client's message handler on any text, outside a lobby and in
// one (the first byte picks which): whatever the server sends, the client's
// records stay terminated and within their counts. Some messages make the
// client send (the automatch probe), so the fuzzer runs in a network
// namespace of its own with no interface up: nothing leaves the machine.
#include <sched.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/services/qnet_lobby_internal.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (unshare(CLONE_NEWNET) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
        std::fprintf(stderr, "fuzz_qnet_lobby_msg: cannot enter a network namespace of its own; not run\n");
        std::exit(1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qnet_lobby_test_quiet(1);  // the client's lines would drown the fuzzer's
    if (size == 0) return 0;
    qnet_lobby_test_open("me");
    if (data[0] & 1) {
        handle_server_json("{\"op\":\"created\",\"lobby_id\":\"L1\",\"slots\":[{\"slot\":0,\"player_id\":\"me\"},"
                           "{\"slot\":1,\"player_id\":\"g\"}],\"match_caps\":{\"input_delay\":3}}");
    }
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    handle_server_json(text.c_str());
    qnet_lobby_test_clear_queued();
    if (qnet_lobby_list_count() > 32 || qnet_lobby_member_count() > 12 || qnet_lobby_chat_count(0) > 64 ||
        qnet_lobby_need_mods_count() > 16)
        std::abort();
    const qnet_lobby_launch* L = qnet_lobby_join_info();
    if (std::strlen(L->error) >= sizeof L->error || std::strlen(L->bind) >= sizeof L->bind) std::abort();
    return 0;
}
