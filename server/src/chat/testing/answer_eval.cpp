/*
 * Builds a fixed library of small equipment manuals and measures how the offline chat answers
 * questions about them. Each manual is generated as a PDF, or for the toilet a DOCX written to
 * disk and read back. Its first page is a title with shared boilerplate, so every fact sits on a
 * known page from 2 on. run_eval migrates a fresh data folder, stores the manuals while an indexer
 * listens, and asks every question offline. It scores whether the expected file and page come
 * first or among the first three page references, and whether the reply contains the expected
 * fact. ask_library times the same service against an existing data folder.
 */
#include "chat/testing/answer_eval.h"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "chat/chat_service.h"
#include "chathistory/chat_history_store.h"
#include "core/text.h"
#include "docs/testing/fixture_documents.h"
#include "documents/document_store.h"
#include "search/chunk_index.h"
#include "search/document_indexer.h"
#include "store/migrations.h"

namespace keelory::server::chat::testing {
namespace {

namespace fx = docs::testing;

// Every maker prints the same notice at the front of its manuals: repeated
// boiler-plate that answers must not quote twice.
const std::vector<std::string> kBoilerplate = {
    "Read all safety instructions before operating the equipment.",
    "Keep this manual aboard the vessel for future reference.",
    "Failure to follow these instructions may result in injury or damage."};

// Page 1 of every fixture manual holds the title, "Owner's Manual" and the shared notices, which
// puts each manual's real content on pages 2 onward.
fx::PdfPage title_page(const std::string& title) {
  std::vector<std::string> lines = {title, "Owner's Manual"};
  lines.insert(lines.end(), kBoilerplate.begin(), kBoilerplate.end());
  return fx::text_page(lines);
}

// Seven pages in order: title, specifications, lubrication, cooling, fuel, troubleshooting and
// drive belt. The engine pages in eval_questions follow this order; for example, the impeller
// interval is expected on page 4.
std::string engine_manual() {
  return fx::make_pdf({
      title_page("Marine Diesel Engine M4.40"),
      fx::text_page({"Specifications", "Fluid capacities", "Engine oil (with filter) 6.5 litres",
                     "Coolant 9 litres", "Gearbox oil 0.6 litres", "Engine data",
                     "Idle speed 850 rpm", "Maximum speed 3000 rpm",
                     "Valve clearance (cold) 0.25 mm"}),
      fx::text_page({"Lubrication",
                     "Change the engine oil and oil filter every 250 hours or annually, whichever",
                     "comes first.", "Check the oil level on the dipstick before each start.",
                     "Use SAE 15W-40 engine oil of API class CI-4.",
                     "Dispose of used oil at a recycling point."}),
      fx::text_page({"Cooling System",
                     "Replace the raw-water pump impeller every 500 hours or every two years.",
                     "Clean the raw-water strainer every 50 hours.",
                     "Replace the zinc anode in the heat exchanger every 6 months.",
                     "WARNING: Close the seacock before opening the pump cover.",
                     "1. Close the seacock.", "2. Remove the six cover screws and the cover.",
                     "3. Pull the impeller out with impeller pliers.",
                     "4. Fit the new impeller with its vanes bent the same way."}),
      fx::text_page(
          {"Fuel System", "Replace the primary fuel filter (water separator) every 250 hours.",
           "Drain water from the separator bowl daily.",
           "Bleed the fuel system after changing a filter: open the bleed screw on the",
           "injection pump and work the lift pump lever until fuel flows without", "bubbles."}),
      fx::text_page({"Troubleshooting",
                     "Overheating is caused by a worn raw-water impeller, a blocked strainer or a",
                     "slipping drive belt.",
                     "If the engine will not crank, the starter battery is flat or a battery cable",
                     "is loose.",
                     "White smoke from the exhaust shows water in the fuel or a failed",
                     "head gasket.", "Black smoke means the air filter is blocked or the engine is",
                     "overloaded."}),
      fx::text_page({"Drive Belt",
                     "The alternator belt is tensioned correctly when it deflects 10 mm under",
                     "firm thumb pressure.", "Replace the alternator belt every 1000 hours."}),
  });
}

// Five pages: title, battery bank, shore power, inverter charger settings and troubleshooting,
// matching the electrics pages 2 to 5 in eval_questions. The settings page is made of
// label-and-value lines such as "Float voltage 13.6 V" rather than sentences.
std::string electrics_manual() {
  return fx::make_pdf({
      title_page("Vessel Electrical System"),
      fx::text_page({"Battery Bank",
                     "The house bank is four 110 Ah AGM batteries wired in parallel (440 Ah).",
                     "Keep the house bank above 50 percent state of charge; a resting voltage of",
                     "12.2 V means it is about half charged.",
                     "Check the battery terminals for corrosion every month and coat them with",
                     "petroleum jelly."}),
      fx::text_page({"Shore Power", "The shore power inlet is rated 16 A at 230 V.",
                     "Always switch off the shore power breaker on the pontoon before plugging in",
                     "or unplugging the cable.",
                     "The galvanic isolator blocks stray currents that would otherwise eat the",
                     "anodes while the boat is on shore power."}),
      fx::text_page({"Inverter Charger Settings", "Absorption voltage 14.4 V",
                     "Float voltage 13.6 V", "Inverter output 2000 W continuous",
                     "The inverter shuts down when the battery voltage falls to 10.5 V."}),
      fx::text_page({"Troubleshooting",
                     "No power at the 230 V sockets: check the RCD on the main panel; it trips",
                     "when an appliance leaks current to earth.",
                     "Batteries not charging with the engine running: check the 80 A alternator",
                     "fuse behind the engine panel.",
                     "Instruments flicker when the engine starts: the start battery voltage is",
                     "dropping; test the battery with a load tester."}),
  });
}

std::string watermaker_manual() {
  // The troubleshooting page of this manual survives only as a scan.
  const std::string scanned_source = fx::make_pdf({fx::text_page(
      {"Troubleshooting", "", "Low product flow: the membrane is fouled or the feed water",
       "is cold. Clean the membrane with the alkaline cleaner.", "",
       "Salty product water: the salinity exceeds 500 ppm. Divert it",
       "overboard and check the membrane O-rings.", "",
       "Pump runs but builds no pressure: the pressure relief valve",
       "is open or the seacock is closed."},
      14)});
  // Title, specifications, and filters and membrane, then the scanned troubleshooting page as page
  // 4. Answers from that page depend on the text recovered from the scan, and run_eval tallies
  // such pages through ocr_pages.
  return fx::make_pdf({
      title_page("Watermaker AQ-60"),
      fx::text_page({"Specifications", "Production 60 litres per hour",
                     "Operating pressure 55 bar (800 psi)", "Feed pump 12 V, 15 A",
                     "Product water salinity below 500 ppm"}),
      fx::text_page({"Filters and Membrane",
                     "Replace the 20 micron prefilter every 25 hours, or sooner when the pressure",
                     "drop across it exceeds 0.7 bar.",
                     "Pickle the membrane with the preservative solution when the watermaker will",
                     "stand unused for more than seven days.",
                     "Flush the system with fresh water after every use."}),
      fx::render_as_scanned_page(scanned_source, 150),
  });
}

// Pages 2 to 5 are specifications, maintenance schedule, flushing and storage, and
// troubleshooting. The first oil change and the later interval share one sentence on page 3.
std::string outboard_manual() {
  return fx::make_pdf({
      title_page("Outboard Motor F20"),
      fx::text_page({"Specifications", "Engine type four-stroke 20 hp",
                     "Fuel unleaded petrol 91 RON or higher", "Engine oil capacity 1.0 litre",
                     "Gear oil capacity 370 ml", "Spark plug NGK DPR6EA-9",
                     "Spark plug gap 0.9 mm"}),
      fx::text_page({"Maintenance Schedule",
                     "Change the engine oil after the first 20 hours, then every 100 hours or",
                     "annually.", "Replace the gear oil every 100 hours or every season.",
                     "Replace the spark plug every 200 hours.",
                     "Inspect the sacrificial anode every 6 months and replace it when it has",
                     "lost half its size."}),
      fx::text_page({"Flushing and Storage",
                     "After use in salt water, flush the cooling system with fresh water for 10",
                     "minutes using the flushing attachment.",
                     "Check that the telltale stream of cooling water flows while the engine runs.",
                     "Before winter storage, run the carburettor dry and fog the cylinders."}),
      fx::text_page({"Troubleshooting",
                     "Engine does not start: check that the kill switch lanyard is fitted, the",
                     "fuel tank vent is open and the primer bulb is firm.",
                     "No water from the telltale: the water intake is blocked or the water pump",
                     "impeller is worn.",
                     "Propeller slips under load: the rubber hub of the propeller is worn."}),
  });
}

// Pages 2 to 5 are specifications, operation, maintenance and troubleshooting. The specifications,
// like those of the engine and outboard, are label-and-value lines without a verb.
std::string windlass_manual() {
  return fx::make_pdf({
      title_page("Vertical Windlass V1000"),
      fx::text_page({"Specifications", "Motor 12 V 1000 W", "Maximum pull 700 kg",
                     "Working load 200 kg", "Chain 8 mm short link", "Circuit breaker 110 A",
                     "Cable 35 mm2 for runs up to 10 m"}),
      fx::text_page(
          {"Operation", "Always run the engine while using the windlass so that the battery is",
           "charged.", "Never use the windlass to hold the boat at anchor; make the chain fast on",
           "a chain stopper or a snubber.",
           "Release the clutch with the clutch handle to let the chain run out freely."}),
      fx::text_page({"Maintenance", "Rinse the windlass with fresh water after each trip.",
                     "Grease the clutch cone and the drive shaft every season.",
                     "Check the gearbox oil level annually; top up with SAE 80W-90 gear oil."}),
      fx::text_page({"Troubleshooting",
                     "Windlass does not turn: check the circuit breaker and the solenoid; a",
                     "clicking solenoid means low battery voltage.",
                     "Chain jumps off the gypsy: the chain does not match the gypsy or the",
                     "stripper is worn.",
                     "Motor runs but the gypsy does not turn: the clutch is not tightened."}),
  });
}

// Declared ahead because toilet_manual, defined above it, reads its written file back.
std::string read_file(const std::filesystem::path& file);

// The only DOCX fixture, written into scratch, so scratch must exist before the call. A page break
// before each Heading1 puts operation on page 2, maintenance on page 3 and troubleshooting on page
// 4.
std::string toilet_manual(const std::filesystem::path& scratch) {
  const std::filesystem::path file = scratch / "toilet.docx";
  std::vector<fx::DocxBlock> blocks = {fx::paragraph("Marine Toilet MT-2", "Heading1"),
                                       fx::paragraph("Owner's Manual")};
  for (const auto& line : kBoilerplate) blocks.push_back(fx::paragraph(line));
  blocks.push_back(fx::after_page_break(fx::paragraph("Operation", "Heading1")));
  blocks.push_back(fx::paragraph("Open the inlet and outlet seacocks before use."));
  blocks.push_back(
      fx::paragraph("Pump the handle 10 to 15 strokes after each use to clear the discharge "
                    "hose."));
  blocks.push_back(fx::paragraph("Close both seacocks when leaving the boat."));
  blocks.push_back(fx::after_page_break(fx::paragraph("Maintenance", "Heading1")));
  // Head row of the maintenance table. The rows below pair a task with an interval, so "Every
  // year" answers the joker-valve question only when it is read with its own row.
  blocks.push_back(fx::table_row({"Task", "Interval"}));
  blocks.push_back(fx::table_row({"Lubricate the pump with vegetable oil", "Monthly"}));
  blocks.push_back(fx::table_row({"Replace the joker valve", "Every year"}));
  blocks.push_back(fx::table_row({"Fit the service kit (seals and valves)", "Every two years"}));
  // Paragraphs after the table stay on page 3 with it, up to the next page break.
  blocks.push_back(fx::paragraph("Never flush wipes, paper towels or sanitary products."));
  blocks.push_back(fx::paragraph(
      "Descale the discharge hose with white vinegar every three months to remove urine scale."));
  blocks.push_back(fx::after_page_break(fx::paragraph("Troubleshooting", "Heading1")));
  blocks.push_back(
      fx::paragraph("The bowl fills with water by itself: the inlet valve is worn, or the bowl "
                    "sits below the waterline without a vented loop."));
  blocks.push_back(fx::paragraph(
      "Hard to pump: scale is building up in the discharge hose or the joker valve."));
  blocks.push_back(
      fx::paragraph("Smell in the cabin: the discharge hose is permeated; replace it with "
                    "odour-proof sanitation hose."));
  // The written file is read back, and those bytes are what gets stored.
  fx::write_docx(file, blocks);
  return read_file(file);
}

// Reads the whole file in binary mode; a file that cannot be opened gives an empty string rather
// than an error.
std::string read_file(const std::filesystem::path& file) {
  std::string bytes;
  if (FILE* f = std::fopen(file.c_str(), "rb")) {
    char buffer[8192];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    std::fclose(f);
  }
  return bytes;
}

// The reply as a reader sees it: Markdown escapes taken out.
std::string plain(const std::string& reply) {
  // Drops each backslash and keeps the character after it: "15W\-40" reads as "15W-40", and two
  // backslashes become one. A lone backslash at the very end stays.
  std::string out;
  for (size_t i = 0; i < reply.size(); ++i) {
    if (reply[i] == '\\' && i + 1 < reply.size()) ++i;
    out += reply[i];
  }
  return out;
}

}  // namespace

// The five PDF manuals with their stored file names, system tags and content types. The toilet
// DOCX is not here because it needs a scratch folder; run_answer_eval adds it.
std::vector<EvalManual> eval_manuals() {
  return {
      {"engine-manual.pdf", "Engines", "application/pdf", engine_manual()},
      {"electrical-system.pdf", "Electrics", "application/pdf", electrics_manual()},
      {"watermaker.pdf", "Plumbing", "application/pdf", watermaker_manual()},
      {"outboard-manual.pdf", "Engines", "application/pdf", outboard_manual()},
      {"windlass-manual.pdf", "Electrics", "application/pdf", windlass_manual()},
  };
}

// Each entry is a question, the file and page expected in the first reference, and a fact the
// reply must contain, ignoring case. Many questions use wording the manuals do not, such as
// "impeler", "pee hole" or "anchor winch".
std::vector<EvalQuestion> eval_questions() {
  // These are the stored file names; "marine-toilet.docx" must match the name run_answer_eval
  // gives the toilet manual.
  const std::string engine = "engine-manual.pdf", electrics = "electrical-system.pdf",
                    water = "watermaker.pdf", outboard = "outboard-manual.pdf",
                    toilet = "marine-toilet.docx", windlass = "windlass-manual.pdf";
  // The last entries have an empty file name and page 0; for them run_eval counts a hit only when
  // the reply carries no references.
  return {
      // Engine
      {"whats the oil capacity of the diesel?", engine, 2, "6.5 litres"},
      {"how much oil does the diesel take", engine, 2, "6.5 litres"},
      {"how often do I change the oil and filter on the diesel", engine, 3, "every 250 hours"},
      {"what oil grade should i put in the engine", engine, 3, "15W-40"},
      {"when to replace the sea water pump impeler", engine, 4, "every 500 hours"},
      {"how often should I clean the raw water strainer?", engine, 4, "every 50 hours"},
      {"zinc in the heat exchanger, how often to change it", engine, 4, "every 6 months"},
      {"engine is running hot what could be wrong", engine, 6, "impeller"},
      {"the engine wont crank", engine, 6, "starter battery is flat"},
      {"white smoke coming out of the exhaust", engine, 6, "water in the fuel"},
      {"black smoke from the engine when I open the throttle", engine, 6, "air filter"},
      {"how do i get air out of the diesel fuel system", engine, 5, "bleed screw"},
      {"how often should the fuel filter on my boat be changed", engine, 5, "every 250 hours"},
      {"how tight should the alternator belt be", engine, 7, "10 mm"},
      {"idle rpm?", engine, 2, "850 rpm"},
      {"what's the valve clearance", engine, 2, "0.25 mm"},
      {"how much coolant does the engine hold", engine, 2, "9 litres"},
      // Electrics
      {"how big is the house battery bank", electrics, 2, "440 Ah"},
      {"what voltage means my batteries are half flat", electrics, 2, "12.2 V"},
      {"battery terminals are corroded, what should I do", electrics, 2, "petroleum jelly"},
      {"what amps is the shore power inlet", electrics, 3, "16 A"},
      {"anything to do before plugging in the shore power cable?", electrics, 3,
       "switch off the shore power breaker"},
      {"what does the galvanic isolator do", electrics, 3, "stray currents"},
      {"what is the float voltage of the charger", electrics, 4, "13.6 V"},
      {"absorption voltage setting", electrics, 4, "14.4 V"},
      {"when does the inverter cut out on low battery", electrics, 4, "10.5 V"},
      {"no power at the 230v sockets in the marina", electrics, 5, "RCD"},
      {"batteries aren't charging when the engine runs", electrics, 5, "alternator fuse"},
      {"instruments flicker when I start the engine", electrics, 5, "load tester"},
      // Watermaker
      {"how much water does the watermaker make per hour", water, 2, "60 litres per hour"},
      {"what is the normal operating pressure of the water maker", water, 2, "55 bar"},
      {"when should I change the pre filter", water, 3, "every 25 hours"},
      {"leaving the boat for two weeks, what do i do with the watermaker membrane", water, 3,
       "Pickle"},
      {"what to do after using the desalinator", water, 3, "fresh water"},
      {"watermaker producing much less water than usual", water, 4, "fouled"},
      {"the water from the watermaker tastes salty", water, 4, "O-rings"},
      {"watermaker pump is running but there's no pressure", water, 4, "relief valve"},
      // Outboard
      {"how much gear oil does the outboard take", outboard, 2, "370 ml"},
      {"which spark plug for the outboard", outboard, 2, "DPR6EA-9"},
      {"spark plug gap on the outboard?", outboard, 2, "0.9 mm"},
      {"what petrol does the outboard motor use", outboard, 2, "91 RON"},
      {"when is the first oil change on the new outboard", outboard, 3, "first 20 hours"},
      {"how often change the gear oil in the outboard", outboard, 3, "every 100 hours"},
      {"when should the anode on the outboard be replaced", outboard, 3, "half its size"},
      {"how do i flush the outboard after salt water", outboard, 4, "10 minutes"},
      {"no water coming out of the pee hole", outboard, 5, "water intake is blocked"},
      {"outboard won't start", outboard, 5, "kill switch"},
      {"prop slipping when I open the throttle", outboard, 5, "rubber hub"},
      {"how to store the outboard over winter", outboard, 4, "fog the cylinders"},
      // Toilet
      {"how many times do i pump the toilet after use", toilet, 2, "10 to 15 strokes"},
      {"what should i do with the toilet seacocks when leaving the boat", toilet, 2,
       "Close both seacocks"},
      {"how often should the joker valve be replaced", toilet, 3, "Every year"},
      {"what do I lubricate the head pump with", toilet, 3, "vegetable oil"},
      {"can I flush wet wipes down the toilet", toilet, 3, "Never flush wipes"},
      {"how to get scale out of the toilet hose", toilet, 3, "white vinegar"},
      {"toilet bowl keeps filling up with sea water", toilet, 4, "vented loop"},
      {"the loo is really hard to pump", toilet, 4, "scale"},
      {"bad smell from the heads in the cabin", toilet, 4, "odour-proof"},
      // Windlass
      {"what size chain does the anchor winch take", windlass, 2, "8 mm"},
      {"what size breaker for the windlass", windlass, 2, "110 A"},
      {"should the engine be running when I pull up the anchor with the windlass", windlass, 3,
       "run the engine"},
      {"can i leave the boat hanging on the windlass at anchor", windlass, 3, "chain stopper"},
      {"how do I let the chain out without the motor", windlass, 3, "clutch handle"},
      {"what oil for the windlass gearbox", windlass, 4, "80W-90"},
      {"windlass just clicks and doesnt turn", windlass, 5, "low battery voltage"},
      {"chain keeps jumping off the gypsy", windlass, 5, "stripper"},
      {"motor spins but the chain wheel doesn't turn", windlass, 5, "clutch is not tightened"},
      {"maximum pull of the windlass", windlass, 2, "700 kg"},
      {"how often to grease the windlass", windlass, 4, "every season"},
      // Nothing in the manuals answers these: the answer must say so and cite nothing.
      {"how do I calibrate the autopilot compass", "", 0, "could not find"},
      {"what antifouling paint should I use on the hull", "", 0, "could not find"},
      {"how do I reset the radar", "", 0, "could not find"},
      {"what is the tightening torque of the propeller nut", "", 0, "could not find"},
  };
}

// Deletes everything under scratch first, so each run indexes into an empty data folder. The
// directory is recreated before toilet_manual writes into it.
EvalFigures run_answer_eval(const std::filesystem::path& scratch,
                            const std::filesystem::path& extractor) {
  std::filesystem::remove_all(scratch);
  std::filesystem::create_directories(scratch);
  std::vector<EvalManual> manuals = eval_manuals();
  // The toilet manual is stored under the name eval_questions expects, with the word-processing
  // content type.
  manuals.push_back({"marine-toilet.docx", "Plumbing",
                     "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
                     toilet_manual(scratch)});
  return run_eval(scratch, extractor, manuals, eval_questions());
}

// Answers each question for one user from an existing data folder, recording every answer's time
// and the questions that got no references. The service is given a null model pointer, and every
// request asks for an offline answer.
LibraryRun ask_library(const std::filesystem::path& data_folder, const std::string& user_sub,
                       const std::vector<std::string>& questions) {
  DataFolder folder(data_folder);
  {
    // A folder of an older server is brought up to date, as the server would.
    MigrationSet migrations;
    migrations.add(documents_migrations());
    migrations.add(search::search_migrations());
    migrations.add(chat_history_migrations());
    // The connection lives only in this block, so it is closed before the stores are constructed
    // on the same folder.
    auto db = folder.connect();
    migrations.apply(db);
  }
  DocumentStore documents(folder);
  search::ChunkIndex index(folder);
  ChatHistoryStore history(folder);
  ChatService service(documents, index, history, nullptr);
  LibraryRun run;
  for (const auto& question : questions) {
    // Each timing covers the whole answer call, retrieval included, measured on the steady clock
    // in milliseconds.
    const auto start = std::chrono::steady_clock::now();
    const nlohmann::json reply = service.answer(
        user_sub, ChatRequest{question, std::nullopt, AnswerMode::offline, std::nullopt});
    run.millis.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    // A reply with no "references" field counts as uncited as well.
    if (reply.value("references", nlohmann::json::array()).empty()) {
      run.uncited.push_back(question);
    }
  }
  return run;
}

// Keeps only the outcomes whose question.half equals half and recounts their hits and facts.
// ocr_pages is copied whole because it describes the library, not the questions.
EvalFigures figures_of_half(const EvalFigures& all, const std::string& half) {
  EvalFigures figures;
  figures.ocr_pages = all.ocr_pages;
  for (const auto& o : all.outcomes) {
    if (o.question.half != half) continue;
    ++figures.questions;
    figures.hits_at_1 += o.hit_at_1 ? 1 : 0;
    figures.hits_at_3 += o.hit_at_3 ? 1 : 0;
    figures.facts += o.has_fact ? 1 : 0;
    figures.outcomes.push_back(o);
  }
  return figures;
}

// The scoring loop shared by any set of manuals and questions. Order matters: migrations run
// before anything is stored, and the indexer is registered as a listener before the manuals are
// stored so that each one reaches the index.
EvalFigures run_eval(const std::filesystem::path& scratch, const std::filesystem::path& extractor,
                     const std::vector<EvalManual>& manuals,
                     const std::vector<EvalQuestion>& questions) {
  std::filesystem::create_directories(scratch);
  DataFolder folder(scratch / "data");
  DocumentStore documents(folder);
  search::ChunkIndex index(folder);
  // Text extraction goes through the sandboxed extractor found at the given path.
  search::DocumentIndexer indexer(folder, index, docs::SandboxedExtractor(extractor));
  {
    MigrationSet migrations;
    migrations.add(documents_migrations());
    migrations.add(search::search_migrations());
    migrations.add(chat_history_migrations());
    auto db = folder.connect();
    migrations.apply(db);
  }
  documents.add_listener(indexer);
  ChatHistoryStore history(folder);
  ChatService service(documents, index, history, nullptr);

  // All manuals belong to one user, whose id scopes both the stored documents and the questions.
  const std::string user = "eval-owner";
  EvalFigures figures;
  for (const auto& manual : manuals) {
    StoredDocument document;
    document.user_sub = user;
    document.filename = manual.filename;
    document.file_type = manual.content_type;
    document.system_tag = manual.system_tag;
    const auto id = documents.store(document, manual.bytes).id;
    // A document without a text status adds no OCR pages.
    if (auto status = index.text_status(user, id)) {
      figures.ocr_pages += static_cast<int>(status->ocr_pages.size());
    }
  }

  // Each question goes through the same answer call a chat request would use, in offline mode.
  for (const auto& question : questions) {
    const nlohmann::json reply = service.answer(
        user, ChatRequest{question.question, std::nullopt, AnswerMode::offline, std::nullopt});
    EvalOutcome outcome;
    outcome.question = question;
    outcome.reply = reply.value("reply", "");
    // rank counts page numbers, not references: each page of each reference takes the next rank.
    // Example: references engine [2, 3] then electrics [4]; if engine page 3 is expected, it has
    // rank 1, so it is a hit at 3 but not at 1.
    int rank = 0;
    const auto references = reply.value("references", nlohmann::json::array());
    // For a question with no answer, a hit at 1 and at 3 means the reply has no references at all.
    if (question.filename.empty()) outcome.hit_at_1 = outcome.hit_at_3 = references.empty();
    for (const auto& reference : references) {
      for (const auto& page : reference.value("page_numbers", nlohmann::json::array())) {
        const bool expected = reference.value("source_name", "") == question.filename &&
                              page.get<int>() == question.page;
        if (expected && rank == 0) outcome.hit_at_1 = true;
        if (expected && rank < 3) outcome.hit_at_3 = true;
        ++rank;
      }
    }
    // The fact test is a case-insensitive substring search on the reply with its Markdown escapes
    // removed, so "15W-40" matches a reply that wrote "15W\-40".
    outcome.has_fact =
        to_lower(plain(outcome.reply)).find(to_lower(question.fact)) != std::string::npos;
    // Totals are counted as each outcome is recorded, in the same way figures_of_half recounts
    // them for a subset.
    ++figures.questions;
    figures.hits_at_1 += outcome.hit_at_1 ? 1 : 0;
    figures.hits_at_3 += outcome.hit_at_3 ? 1 : 0;
    figures.facts += outcome.has_fact ? 1 : 0;
    figures.outcomes.push_back(std::move(outcome));
  }
  return figures;
}

}  // namespace keelory::server::chat::testing
