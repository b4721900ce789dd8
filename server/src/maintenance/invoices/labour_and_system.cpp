#include "maintenance/invoices/labour_and_system.h"

#include <iterator>
#include <regex>

#include "maintenance/invoices/invoice_text.h"

namespace keelory::server::maintenance::invoices {

// Time charged rather than a part: "Labour: annual engine service",
// "Labor: 2.5 hrs @ £65", "Fitting labour", or a bare "2.5 h" left of a
// labour line whose words went to another cell.
bool is_labour(const std::string& item) {
  static const std::regex labour(R"(\b(labou?r|workmanship|man[- ]?hours?)\b)", kIcase);
  static const std::regex bare_time(R"(^\s*\d+(\.\d+)?\s*(h|hr|hrs|hours?)\.?\s*$)", kIcase);
  return std::regex_search(item, labour) || std::regex_search(item, bare_time);
}

// The words of each system, as invoices name the work and the parts. The
// system mentioned most wins; a tie names none (the user picks).
std::optional<std::string> find_system(const std::optional<std::string>& description,
                                       const std::vector<std::string>& parts) {
  struct System {
    const char* name;
    std::regex words;
  };
  static const std::vector<System> systems = [] {
    auto words = [](const char* pattern) { return std::regex(pattern, kIcase); };
    return std::vector<System>{
        {"Propulsion",
         words(
             R"(\b(engines?|diesel|outboard|inboard|gearbox|sail-?drive|impellers?|propellers?|prop\s+shaft|stern\s?gear|cutless|injectors?|turbo\w*|exhaust|coolant|antifreeze|raw[- ]water|oil\s+filter|fuel\s+filter|fuel\s+pump|spark\s+plugs?|alternator\s+belt|drive\s+belt|anodes?)\b)")},
        {"Electrical",
         words(
             R"(\b(batter(y|ies)|charger|alternator|wiring|shore\s+power|inverter|solar|fuses?|breakers?|electrics?|electrical)\b)")},
        {"HVAC",
         words(R"(\b(air[- ]?con\w*|heater|heating|refrigerat\w*|fridge|ventilat\w*|hvac)\b)")},
        {"Navigation",
         words(
             R"(\b(chart\s?plotter|gps|radar|vhf|ais|autopilot|instruments?|compass|nmea|navigation)\b)")},
        {"Plumbing",
         words(
             R"(\b(bilge\s+pump|toilet|heads|holding\s+tank|fresh\s+water|water\s+pump|seacocks?|joker\s+valve|calorifier|plumbing)\b)")},
        {"Safety",
         words(
             R"(\b(life\s?rafts?|life\s?jackets?|flares?|fire\s+extinguishers?|epirb|harness|safety)\b)")},
    };
  }();
  std::vector<std::string> lines = parts;
  if (description) lines.push_back(*description);
  const System* best = nullptr;
  int best_count = 0;
  bool tie = false;
  for (const System& system : systems) {
    int count = 0;
    for (const std::string& line : lines) {
      count += static_cast<int>(std::distance(
          std::sregex_iterator(line.begin(), line.end(), system.words), std::sregex_iterator()));
    }
    if (count > best_count) {
      best = &system;
      best_count = count;
      tie = false;
    } else if (count > 0 && count == best_count) {
      tie = true;
    }
  }
  if (best == nullptr || tie) return std::nullopt;
  return std::string(best->name);
}

}  // namespace keelory::server::maintenance::invoices
