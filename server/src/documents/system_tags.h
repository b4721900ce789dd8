#pragma once

#include <string>

namespace keelory::server {

// The five vessel systems a document, a question or a record can be tagged
// with, in display order.
inline constexpr const char* kSystemTags[] = {"Engines", "Electrics", "HVAC", "Navigation",
                                              "Plumbing"};

bool is_system_tag(const std::string& text);

// "Engines, Electrics, HVAC, Navigation, Plumbing": for the messages that
// name the choices.
std::string system_tag_choices();

}  // namespace keelory::server
