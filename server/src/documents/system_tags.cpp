/*
 * Checks text against the fixed list of system tags by exact, case-sensitive match, and joins that
 * list into one comma-separated string.
 */
#include "documents/system_tags.h"

namespace keelory::server {

bool is_system_tag(const std::string& text) {
  for (const char* tag : kSystemTags) {
    if (text == tag) return true;
  }
  return false;
}

std::string system_tag_choices() {
  std::string choices;
  for (const char* tag : kSystemTags) {
    if (!choices.empty()) choices += ", ";
    choices += tag;
  }
  return choices;
}

}  // namespace keelory::server
