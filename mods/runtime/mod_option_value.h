// The one check of an option value, shared by both mod runtimes: a boolean
// takes exactly "true" or "false", a choice one of its values, an integer a
// decimal number from min to max on the grid of step counted from min.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace qarn::mods {

// Option kinds as both manifests number them.
enum class OptionValueKind : std::int32_t { boolean = 0, choice = 1, integer = 2 };

// True when `value` is acceptable for an option of that kind; `is_choice`
// answers for the choice kind, `min`, `max` and `step` for the integer kind.
// A kind outside the three refuses. On refusal writes `label` followed by
// " must be true or false", " has an unknown choice" or " is outside its
// allowed range" into `error` (when not null); an accepted value leaves
// `error` untouched.
bool check_option_value(OptionValueKind kind, const std::function<bool(const std::string &)> &is_choice,
                        std::int64_t min, std::int64_t max, std::int64_t step, const std::string &label,
                        const std::string &value, std::string *error);

} // namespace qarn::mods
