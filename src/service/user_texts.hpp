// What a person reads when something they asked for fails: a whole sentence in their words, where
// the log keeps the full error with every component's detail.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace tovik::service {

// A drop or a pasted list named a folder.
inline const Error ErrFolderNotAdded = Sentinel("service: folders can't be added to the shelf");

// The sentence for a failure of `action` (the toast's verb: "Moving", "Adding"...): the one of the
// first kind of failure `err` is or wraps, else "<action> didn't work: <its innermost cause>."
std::string UserSentence(const Error& err, std::string_view action);

}  // namespace tovik::service
