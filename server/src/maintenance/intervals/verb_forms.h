// The verbs of maintenance work and the forms they take in a sentence.
#pragma once

#include <string>
#include <unordered_map>

#include "maintenance/intervals/tokens.h"

namespace keelory::server::maintenance::intervals {

// How a maintenance verb appears in a sentence.
enum class Form { base, third, past, gerund, noun };

struct VerbForm {
  std::string base;
  Form form;
};

using VerbForms = std::unordered_map<std::string, VerbForm>;

// The work a maintenance sentence asks for. "oil", "pump" and "seal" are
// left out: in manuals they are nearly always the thing, not the work.
const VerbForms& verb_forms();

// The maintenance verb at token i, when it is one there.
const VerbForm* verb_form(const Tokens& t, size_t i);

}  // namespace keelory::server::maintenance::intervals
