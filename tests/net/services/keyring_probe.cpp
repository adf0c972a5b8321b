// One step of the keyring end-to-end test, run as its own process inside a
// private session bus with a keyring daemon: "signin", "resume" or
// "signout" against the lobby URL in argv[2]. Exits 0 when the step ended
// as expected, else prints why and exits 1.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "net/services/qnet_auth.h"
#include "net/services/qnet_cred_store.h"

namespace {

bool wait_idle() {
    for (int i = 0; i < 2000 && qnet_account_test_busy(); ++i) usleep(10000);
    return !qnet_account_test_busy();
}

int fail(const char* why) {
    std::fprintf(stderr, "keyring_probe: %s (state %d, error \"%s\")\n", why, qnet_account_state(),
                 qnet_account_error());
    return 1;
}

// 1 when the keyring holds the default credential.
int keyring_holds() {
    const qnet_cred_store* k = qnet_cred_store_keyring();
    char id[64], secret[96];
    return k && k->load(k->self, "netplay_secret", id, sizeof id, secret, sizeof secret) == 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return fail("usage: keyring_probe signin|resume|signout URL");
    if (!qnet_cred_store_keyring()) return fail("no Secret Service on this bus");
    qnet_account_init(argv[2]);
    const char* step = argv[1];
    if (std::strcmp(step, "signin") == 0) {
        if (qnet_account_login_begin() != 0 || !wait_idle() || qnet_account_state() != 2) return fail("no sign-in");
        if (!keyring_holds()) return fail("the keyring holds no credential");
        return 0;
    }
    if (std::strcmp(step, "resume") == 0) {
        qnet_account_pump();
        if (!wait_idle() || qnet_account_state() != 2) return fail("no resume");
        if (std::strcmp(qnet_account_session(), "sess-resumed") != 0) return fail("no resumed session");
        return 0;
    }
    if (std::strcmp(step, "signout") == 0) {
        if (qnet_account_sign_out() != 0 || !wait_idle() || qnet_account_state() != 0) return fail("no sign-out");
        if (keyring_holds()) return fail("the keyring still holds the credential");
        return 0;
    }
    return fail("unknown step");
}
