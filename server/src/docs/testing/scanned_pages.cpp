/*
 * Makes typed engine-manual pages and turns rendered pages into damaged scans. manual_page picks
 * one of four page builders by number and returns the PdfPage together with the words a reader
 * should get from it; the caller renders that page with make_pdf. scan_page then rasterises the
 * first page of such a PDF through render_as_scanned_page and copies the grey pixels into a
 * leptonica image. It adds dark specks from a seeded generator, turns the image by the skew,
 * compresses it to JPEG and returns an image-only PdfPage. A fixed seed repeats the same specks.
 */
#include "docs/testing/scanned_pages.h"

#include <leptonica/allheaders.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <stdexcept>

namespace keelory::server::docs::testing {
namespace {

// pixDestroy takes the pointer's address and clears it; the local copy absorbs that.
struct PixFree {
  void operator()(Pix* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<Pix, PixFree>;

// Joins lines with newlines and keeps empty ones, so a blank line between paragraphs stays an
// empty line in the expected words.
std::string words_of(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) {
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

// Eight names. prose_page picks one by number % 8 and steps_page by (number + 3) % 8.
const char* const kSystems[] = {"gearbox",    "raw water pump", "fuel system",   "cooling circuit",
                                "alternator", "exhaust elbow",  "starter motor", "heat exchanger"};

TypedPage prose_page(int number) {
  const std::string system = kSystems[number % 8];
  // Page 1 gives 150 hours; page 5 gives 100 + 50 * 5 = 350.
  const int hours = 100 + 50 * (number % 7);
  std::vector<std::string> lines = {
      "Section " + std::to_string(number) + ": care of the " + system,
      "",
      "The " + system + " needs little attention when the engine is run often and",
      "kept clean. Check it every " + std::to_string(hours) + " hours of running or once a season,",
      "whichever comes first, and before a long passage. Look for weeping joints,",
      "chafed hoses and loose clamps, and wipe away salt deposits with fresh water.",
      "",
      "Before any work, stop the engine, remove the key and close the seacock.",
      "Let the engine cool for at least thirty minutes: the coolant and the oil",
      "stay hot long after the engine stops and can scald. Keep a drip tray under",
      "the work and dispose of used oil and filters at a recycling point ashore.",
      "",
      "If the " + system + " shows a fault that the table in this manual does not",
      "explain, note the engine hours, the load and the temperature shown, and",
      "contact your dealer with the serial number from the engine plate.",
      "Use only genuine spare parts; other parts may void the warranty and can",
      "fail without warning at sea, where help is far away.",
  };
  // The expected reading is the lines exactly as typed, blank lines included.
  TypedPage typed{text_page(lines, 11), words_of(lines)};
  return typed;
}

// A table ruled across: a rule above and below every row, the head shaded.
TypedPage table_page(int number, const std::string& title,
                     const std::vector<std::vector<std::string>>& rows,
                     const std::vector<double>& columns) {
  // Layout is in points from the bottom. The title sits at 730, and rows run down from 700 in
  // steps of 24 with each row's baseline 16 below its top. Rules span from 50 to 562.
  PdfPage page;
  std::vector<std::string> reading = {title};
  page.placed.push_back(PlacedText{56, 730, title, 14});
  const double left = 50;
  const double right = 562;
  const double row_height = 24;
  const double top = 700;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const double row_top = top - static_cast<double>(r) * row_height;
    // Only the head row gets the 0.8 grey fill, which covers the whole row below its top rule.
    if (r == 0)
      page.rects.push_back(FilledRect{left, row_top - row_height, right - left, row_height, 0.8});
    // A 1-point rule centred on the row's top edge. The bottom rule after the loop closes the last
    // row.
    page.rects.push_back(FilledRect{left, row_top - 0.5, right - left, 1, 0});
    std::string line;
    // columns must hold a left edge for every cell of the row. The reading joins cells with single
    // spaces, so a row reads left to right as one line.
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      page.placed.push_back(PlacedText{columns[c], row_top - 16, rows[r][c], 10.5});
      if (!line.empty()) line += ' ';
      line += rows[r][c];
    }
    reading.push_back(line);
  }
  // With 11 rows the table ends at 700 - 11 * 24 = 436.
  page.rects.push_back(FilledRect{left, top - static_cast<double>(rows.size()) * row_height - 0.5,
                                  right - left, 1, 0});
  // Vertical rules stand at both outer edges and 6 points left of the second and third columns, so
  // columns needs at least three entries.
  for (double x : {left, columns[1] - 6, columns[2] - 6, right}) {
    page.rects.push_back(FilledRect{x - 0.5, top - static_cast<double>(rows.size()) * row_height, 1,
                                    static_cast<double>(rows.size()) * row_height, 0});
  }
  const std::string note = "Intervals are the longest allowed; halve them in hard use. Page " +
                           std::to_string(number) + ".";
  // The note sits 30 points under the table, at 406 for the 11-row service schedule.
  page.placed.push_back(
      PlacedText{56, top - static_cast<double>(rows.size()) * row_height - 30, note, 10});
  reading.push_back(note);
  return TypedPage{std::move(page), words_of(reading)};
}

TypedPage service_table(int number) {
  // manual_page calls this only when number % 4 is 2, so base is 150 there. Page 2's gearbox oil
  // then reads "Every 900 hours" and its valve clearance "Every 2400 hours".
  const int base = 50 * (1 + number % 4);
  auto hours = [&](int times) { return "Every " + std::to_string(base * times) + " hours"; };
  return table_page(number, "Service schedule " + std::to_string(number),
                    {{"Item", "Interval", "Action"},
                     {"Engine oil", hours(2), "Change oil and filter"},
                     {"Gearbox oil", hours(6), "Change gearbox oil"},
                     {"Fuel filter", hours(4), "Replace the element"},
                     {"Raw water impeller", hours(8), "Inspect and replace"},
                     {"Drive belt", hours(2), "Check the tension"},
                     {"Coolant", "Every two years", "Drain and refill"},
                     {"Anodes", "Every season", "Replace when half worn"},
                     {"Air filter", hours(4), "Clean or replace"},
                     {"Valve clearance", hours(16), "Adjust by a dealer"},
                     {"Exhaust elbow", hours(10), "Inspect for scale"}},
                    {58, 220, 360});
}

// Its third column starts at 390, where the service table's starts at 360.
TypedPage troubleshooting_table(int number) {
  return table_page(number, "Troubleshooting " + std::to_string(number),
                    {{"Symptom", "Possible cause", "Remedy"},
                     {"Engine will not start", "Flat battery", "Charge the battery"},
                     {"Black smoke", "Blocked air filter", "Clean the air filter"},
                     {"White smoke", "Water in the fuel", "Drain the fuel filter"},
                     {"Overheating", "Worn impeller", "Replace the impeller"},
                     {"Low oil pressure", "Oil level too low", "Top up the oil"},
                     {"Vibration", "Fouled propeller", "Clean the propeller"},
                     {"Alarm sounds", "Belt slipping", "Tension the belt"},
                     {"Rough idle", "Air in the fuel", "Bleed the fuel system"}},
                    {58, 220, 390});
}

TypedPage steps_page(int number) {
  // Offset by 3 from prose_page's choice, so the two kinds of page name different systems for the
  // same number.
  const std::string system = kSystems[(number + 3) % 8];
  // The torque figure is 8 + number % 5, so page 4 gives 12 Nm.
  std::vector<std::string> lines = {
      "Replacing the " + system + " seal, step " + std::to_string(number),
      "",
      "1. Close the seacock and drain the water from the strainer.",
      "2. Remove the six cover screws and lift off the cover plate.",
      "3. Pull out the old seal with two screwdrivers, working evenly.",
      "4. Clean the housing and check the shaft for wear or grooves.",
      "5. Press in the new seal with the lip facing the pump body.",
      "6. Fit a new gasket, refit the cover and tighten to " + std::to_string(8 + number % 5) +
          " Nm.",
      "7. Open the seacock, start the engine and check for leaks.",
      "",
      "Tools needed: a flat screwdriver, a socket set, a torque wrench and",
      "a clean cloth. Allow about forty minutes for the whole job.",
  };
  return TypedPage{text_page(lines, 11), words_of(lines)};
}

}  // namespace

// Throws when the rendered page cannot be made into an image, turned or compressed.
PdfPage scan_page(const std::string& pdf_bytes, const ScanDamage& damage) {
  // At the default 200 dpi a 612 x 792 page renders to 1700 x 2200 pixels.
  const PdfPage drawn = render_as_scanned_page(pdf_bytes, damage.dpi);
  PixPtr pix(pixCreate(drawn.image_width, drawn.image_height, 8));
  if (!pix) throw std::runtime_error("scan image cannot be made");
  l_uint32* data = pixGetData(pix.get());
  const int wpl = pixGetWpl(pix.get());
  std::mt19937 random(damage.seed);
  for (int y = 0; y < drawn.image_height; ++y) {
    // Leptonica pads each row to wpl 32-bit words and orders the bytes within a word in its own
    // way. Pixels therefore go through SET_DATA_BYTE row by row rather than in one bulk copy.
    l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * wpl;
    for (int x = 0; x < drawn.image_width; ++x) {
      const auto at = static_cast<std::size_t>(y) * static_cast<std::size_t>(drawn.image_width) +
                      static_cast<std::size_t>(x);
      SET_DATA_BYTE(line, x, static_cast<unsigned char>(drawn.grey_pixels[at]));
    }
  }
  // Dust: small dark specks anywhere on the page.
  const double pixels = static_cast<double>(drawn.image_width) * drawn.image_height;
  // At 200 dpi, 1700 * 2200 = 3,740,000 pixels at 120 per million gives 448 specks; the fraction
  // is dropped.
  const auto specks = static_cast<long>(pixels * damage.specks_per_million / 1e6);
  // Corners run from 1 to size - 3 and a speck is at most 2 pixels wide, so x0 + s - 1 stays at or
  // below size - 2 and every speck lies inside the image.
  std::uniform_int_distribution<int> across(1, drawn.image_width - 3);
  std::uniform_int_distribution<int> down(1, drawn.image_height - 3);
  std::uniform_int_distribution<int> size(1, 2);
  // Shades 20 to 110 on the 0 to 255 grey scale are dark against white paper.
  std::uniform_int_distribution<int> shade(20, 110);
  // Draws come from one generator in a fixed order, so the same seed repeats the same specks.
  for (long i = 0; i < specks; ++i) {
    const int x0 = across(random);
    const int y0 = down(random);
    const int s = size(random);
    const auto value = static_cast<l_uint32>(shade(random));
    for (int y = y0; y < y0 + s; ++y) {
      for (int x = x0; x < x0 + s; ++x)
        SET_DATA_BYTE(data + static_cast<std::ptrdiff_t>(y) * wpl, x, value);
    }
  }
  constexpr double kPi = 3.14159265358979323846;
  // pixRotate takes radians, so 0.6 degrees becomes about 0.0105. Area mapping smooths the turned
  // edges of the print, and the corners brought in are filled white like paper.
  PixPtr skewed(pixRotate(pix.get(), static_cast<l_float32>(damage.skew_degrees * kPi / 180.0),
                          L_ROTATE_AREA_MAP, L_BRING_IN_WHITE, 0, 0));
  if (!skewed) throw std::runtime_error("scan image cannot be turned");
  l_uint8* jpeg = nullptr;
  size_t jpeg_size = 0;
  // pixWriteMemJpeg returns 0 on success and allocates the buffer. The buffer is copied below and
  // then released with lept_free.
  if (pixWriteMemJpeg(&jpeg, &jpeg_size, skewed.get(), damage.jpeg_quality, 0) != 0) {
    throw std::runtime_error("scan image cannot be compressed");
  }
  PdfPage scanned;
  // The size is read back from the turned image rather than taken from the render.
  scanned.image_width = static_cast<int>(pixGetWidth(skewed.get()));
  scanned.image_height = static_cast<int>(pixGetHeight(skewed.get()));
  scanned.grey_jpeg.assign(reinterpret_cast<const char*>(jpeg), jpeg_size);
  lept_free(jpeg);
  return scanned;
}

TypedPage manual_page(int number) {
  // Remainder 1 is prose, 2 the service table and 3 troubleshooting. 0, and any negative
  // remainder, gives the steps page, so consecutive pages cycle through the four kinds.
  switch (number % 4) {
    case 1:
      return prose_page(number);
    case 2:
      return service_table(number);
    case 3:
      return troubleshooting_table(number);
    default:
      return steps_page(number);
  }
}

}  // namespace keelory::server::docs::testing
