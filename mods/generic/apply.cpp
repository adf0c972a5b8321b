// qmod_apply; see apply.h. The apply digest is the SHA-256 of the runtime's
// identity followed by framed texts of the target, every patch (space,
// decimal offset, expected and replacement bytes) and every hook name, so
// the same batch on the same committed set always gives the same digest.
#include "mods/generic/apply.h"

#include <cstring>
#include <set>

#include "mods/generic/qmod.h"
#include "mods/runtime/qmod_sha256.h"

namespace QarnMod {
namespace {

constexpr std::uint32_t kMaxCount = 4096;
constexpr std::uint64_t kMaxPatchBytes = 268435456; // 256 MiB
// The longest text a transaction may leave once the engine is in it.
constexpr const char *kRestoreFailed = "Byte restoration failed; stop guest execution";

struct Batch {
  std::vector<Patch> patches;
  std::vector<std::string> hooks;
};

int refuse(Runtime &rt, const char *text) {
  rt.last_error = text;
  return 0;
}

bool plan_ready(const Runtime &rt, const qmod_patch *patches, std::uint32_t patch_count, const char *const *hooks,
                std::uint32_t hook_count, const qmod_engine *engine) {
  if (!rt.plan_bound || !engine || !engine->game_id || !engine->rom_sha256) return false;
  if (rt.game_id != engine->game_id || rt.rom_sha256 != engine->rom_sha256) return false;
  if (!engine->begin || !engine->read || !engine->write || !engine->end) return false;
  if ((patch_count != 0 && !patches) || (hook_count != 0 && (!hooks || !engine->claim_hook))) return false;
  return patch_count <= kMaxCount && hook_count <= kMaxCount;
}

// Checks and copies the patches; null, or the refusal's text.
const char *take_patches(const qmod_patch *patches, std::uint32_t count, Batch &batch) {
  std::uint64_t total = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const qmod_patch &p = patches[i];
    if (!p.space || !valid_id(p.space) || p.length == 0 || !p.expected || !p.replacement ||
        p.length > kMaxPatchBytes - total || p.offset > UINT64_MAX - p.length)
      return "Invalid patch extent";
    total += p.length;
    for (const Patch &earlier : batch.patches)
      if (earlier.space == p.space && earlier.offset < p.offset + p.length &&
          p.offset < earlier.offset + earlier.expected.size())
        return "Overlapping patch claims";
    const std::size_t n = std::size_t(p.length);
    batch.patches.push_back(Patch{p.space, p.offset, std::vector<std::uint8_t>(p.expected, p.expected + n),
                                  std::vector<std::uint8_t>(p.replacement, p.replacement + n),
                                  std::vector<std::uint8_t>(n, 0)});
  }
  return nullptr;
}

bool take_hooks(const char *const *hooks, std::uint32_t count, Batch &batch) {
  std::set<std::string> seen;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!hooks[i] || !valid_id(hooks[i]) || !seen.insert(hooks[i]).second) return false;
    batch.hooks.emplace_back(hooks[i]);
  }
  return true;
}

std::array<std::uint8_t, 32> digest_of(const Runtime &rt, const Batch &batch) {
  std::vector<std::uint8_t> stream(rt.identity.begin(), rt.identity.end());
  identity_text(stream, rt.game_id);
  identity_text(stream, rt.rom_sha256);
  for (const Patch &p : batch.patches) {
    identity_text(stream, p.space);
    identity_text(stream, std::to_string(p.offset));
    identity_text(stream, std::string(p.expected.begin(), p.expected.end()));
    identity_text(stream, std::string(p.replacement.begin(), p.replacement.end()));
  }
  for (const std::string &hook : batch.hooks) identity_text(stream, hook);
  std::array<std::uint8_t, 32> digest{};
  qmod_sha256_compute(stream.data(), stream.size(), digest.data());
  return digest;
}

// Restores the first `touched` patches, last first, every one even after a
// refused restore, then closes the transaction with 0.
int roll_back(Runtime &rt, const qmod_engine &e, const Batch &batch, std::size_t touched) {
  bool restored = true;
  for (std::size_t i = touched; i-- > 0;) {
    const Patch &p = batch.patches[i];
    restored = e.write(e.user, p.space.c_str(), p.offset, p.saved.data(), p.saved.size()) != 0 && restored;
  }
  e.end(e.user, 0);
  if (restored) return refuse(rt, "Activation rolled back");
  rt.last_error = kRestoreFailed;
  return -1;
}

// Nothing allocates once the engine is in the transaction (last_error has
// room for every text first), so a failed allocation never hides a refused
// restore's -1 or leaves the transaction open.
int run_transaction(Runtime &rt, const qmod_engine &e, Batch &batch) {
  rt.last_error.reserve(std::char_traits<char>::length(kRestoreFailed));
  if (e.begin(e.user) == 0) return refuse(rt, "Engine transaction unavailable");
  for (Patch &p : batch.patches)
    if (e.read(e.user, p.space.c_str(), p.offset, p.saved.data(), p.saved.size()) == 0 || p.saved != p.expected) {
      e.end(e.user, 0);
      return refuse(rt, "Expected-byte guard failed");
    }
  for (std::size_t i = 0; i < batch.patches.size(); ++i) {
    const Patch &p = batch.patches[i];
    if (e.write(e.user, p.space.c_str(), p.offset, p.replacement.data(), p.replacement.size()) == 0)
      return roll_back(rt, e, batch, i + 1); // a refused write may have written part
  }
  for (const std::string &hook : batch.hooks)
    if (e.claim_hook(e.user, hook.c_str()) == 0)
      return roll_back(rt, e, batch, batch.patches.size());
  e.end(e.user, 1);
  return 1;
}

} // namespace

} // namespace QarnMod

using namespace QarnMod;

extern "C" {

int qmod_apply(qmod_handle runtime, const qmod_patch *patches, std::uint32_t patch_count, const char *const *hooks,
               std::uint32_t hook_count, const qmod_engine *engine, std::uint8_t digest[32]) {
  return guarded_entry(runtime, [&] {
    Runtime &rt = state();
    if (!plan_ready(rt, patches, patch_count, hooks, hook_count, engine))
      return refuse(rt, "Invalid or uncommitted activation plan");
    Batch batch;
    if (const char *text = take_patches(patches, patch_count, batch)) return refuse(rt, text);
    if (!take_hooks(hooks, hook_count, batch)) return refuse(rt, "Invalid or duplicate hook claim");
    const std::array<std::uint8_t, 32> result = digest_of(rt, batch);
    const int applied = run_transaction(rt, *engine, batch);
    if (applied != 1) return applied;
    if (digest) std::memcpy(digest, result.data(), result.size());
    rt.last_error.clear();
    return 1;
  });
}

} // extern "C"
