// The option value check of both mod runtimes; see mod_option_value.h.
#include "mods/runtime/mod_option_value.h"

#include "mods/runtime/mod_toml.h"

namespace qarn::mods {

bool check_option_value(OptionValueKind kind, const std::function<bool(const std::string &)> &is_choice,
                        std::int64_t min, std::int64_t max, std::int64_t step, const std::string &label,
                        const std::string &value, std::string *error) {
  auto fail = [&](const char *what) {
    if (error) *error = label + what;
    return false;
  };
  switch (kind) {
  case OptionValueKind::boolean:
    if (value == "true" || value == "false") return true;
    return fail(" must be true or false");
  case OptionValueKind::choice:
    if (is_choice && is_choice(value)) return true;
    return fail(" has an unknown choice");
  case OptionValueKind::integer: {
    std::int64_t n;
    if (!parse_int(value, n) || n < min || n > max || step <= 0) return fail(" is outside its allowed range");
    // n >= min, so the difference fits in 64 unsigned bits.
    const std::uint64_t offset = std::uint64_t(n) - std::uint64_t(min);
    if (offset % std::uint64_t(step) != 0) return fail(" is outside its allowed range");
    return true;
  }
  }
  return fail(" is outside its allowed range");
}

} // namespace qarn::mods
