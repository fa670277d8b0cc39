/*
 * Words the confirmations for deleting everything or one folder. Each function only returns a
 * filled-in message, detail and button text; asking the question and acting on the answer are left
 * to the caller.
 */
#include "service/questions.hpp"

#include <fmt/format.h>

namespace tovik::service {

Confirmation ClearAllQuestion() {
  return {.Message = "Remove all files?",
          .Detail =
              "Every file and folder in the Tovik storage will be deleted. Your settings "
              "stay as they are.",
          .OK = "Clear"};
}

Confirmation ClearFolderQuestion(const std::string& folder) {
  return {.Message = fmt::format("Remove all files in {}?", folder),
          .Detail = fmt::format("Every file in the folder {} will be deleted. Your settings stay "
                                "as they are.",
                                folder),
          .OK = "Clear"};
}

}  // namespace tovik::service
