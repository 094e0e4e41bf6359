// The reason of a failed file operation, said in Japanese for the person
// using the program.
#pragma once

#include <string>

namespace mirte {

// A short Japanese description (CP932) of the errno value `error`; the
// system's own text for causes without one.
std::string SystemErrorText(int error);

// "「FILE」を保存できません（REASON）" and its reading twin, in CP932.
std::string CannotSaveText(const std::string& file_name, int error);
std::string CannotReadText(const std::string& file_name, int error);

}  // namespace mirte
