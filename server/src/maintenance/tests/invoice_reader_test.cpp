/*
 * Checks the invoice reader, which turns text taken from a document into supplier, invoice number,
 * date, parts, total, work description and system. A corpus of invoice layouts is built as typed
 * PDFs, plain text, Word files and rendered scans. Each one is written to a temporary directory,
 * run once through the sandboxed extractor and then through read_invoice_fields, and the results
 * are cached and shared by three tests. Those tests require typed layouts to be right on every
 * field, require scans to be right or to leave a field out, and print accuracy per field. The
 * remaining tests feed single-page text straight to the reader to pin down dates, totals, numbers,
 * work descriptions, parts, systems, suppliers, invoice detection and the JSON form.
 */
#include "maintenance/invoice_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "docs/pdf_text.h"
#include "docs/sandboxed_extractor.h"
#include "docs/testing/fixture_documents.h"

namespace keelory::server::maintenance {
namespace {

namespace fs = std::filesystem;
namespace fixtures = docs::testing;
using docs::DocumentKind;
using docs::ExtractedPage;

// The fixture PDFs use Helvetica's WinAnsi encoding: the few non-ASCII
// characters the invoices use are mapped to it from UTF-8.
std::string win_ansi(const std::string& utf8) {
  // Bytes that match none of the recognised sequences are copied through, so plain ASCII comes out
  // unchanged.
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    // Three-byte sequences are tried first. compare with a count that runs past the end only
    // compares what remains, so a short tail simply fails to match.
    if (utf8.compare(i, 3, "\xE2\x82\xAC") == 0) {  // euro sign
      out += '\x80';
      // Skips the two continuation bytes; the loop's ++i steps past the lead byte.
      i += 2;
    } else if (utf8.compare(i, 3, "\xE2\x80\x93") == 0) {  // en dash
      out += '\x96';
      i += 2;
    } else if (static_cast<unsigned char>(utf8[i]) == 0xC2 ||
               static_cast<unsigned char>(utf8[i]) == 0xC3) {
      // A two-byte sequence with lead byte C2 or C3 holds a code point from 0x80 to 0xFF, which
      // becomes that single byte. The low six bits come from the continuation byte, bit 7 is
      // always set and a C3 lead adds bit 6. For example, "£" is C2 A3, giving 0x23 | 0x80 = 0xA3,
      // and "é" is C3 A9, giving 0x29 | 0x80 | 0x40 = 0xE9.
      const int high = static_cast<unsigned char>(utf8[i]) == 0xC3 ? 0x40 : 0;
      out += static_cast<char>((static_cast<unsigned char>(utf8[i + 1]) & 0x3F) | 0x80 | high);
      // Consumes the continuation byte read just above.
      ++i;
    } else {
      out += utf8[i];
    }
  }
  return out;
}

// A PDF page whose text is placed where a real invoice puts it: blocks side
// by side and table columns apart.
class PageLayout {
 public:
  // Encoding happens here once, so block and row callers pass UTF-8. Returning *this lets the
  // calls chain.
  PageLayout& text(double x, double y, const std::string& text, double size = 10) {
    placed_.push_back({x, y, win_ansi(text), size});
    return *this;
  }
  // Lines going down from (x, y).
  PageLayout& block(double x, double y, const std::vector<std::string>& lines, double size = 10) {
    // Each line steps down by 1.4 times the font size, so at size 10 the lines land at y, y-14,
    // y-28. An empty string still takes its step and leaves a blank line.
    for (const std::string& line : lines) {
      text(x, y, line, size);
      y -= size * 1.4;
    }
    return *this;
  }
  // One table row: a cell at each column's x position (empty cells skipped).
  PageLayout& row(double y, const std::vector<double>& columns,
                  const std::vector<std::string>& cells, double size = 10) {
    // Cells past the last column are dropped. An empty cell places nothing but keeps later cells
    // in their columns, which is how totals rows put their labels under a price column.
    for (size_t i = 0; i < cells.size() && i < columns.size(); ++i) {
      if (!cells[i].empty()) text(columns[i], y, cells[i], size);
    }
    return *this;
  }
  // Builds a fresh page from everything placed so far, so it can be called more than once.
  fixtures::PdfPage page() const { return fixtures::placed_page(placed_); }

 private:
  // Placed text in call order, already in WinAnsi.
  std::vector<fixtures::PlacedText> placed_;
};

// Unlike PageLayout, puts every line one under another at a single margin, for invoices typed as
// plain lines whose columns are spaced with blanks.
fixtures::PdfPage lines_page(const std::vector<std::string>& lines, double size = 11) {
  std::vector<std::string> encoded;
  for (const std::string& line : lines) encoded.push_back(win_ansi(line));
  return fixtures::text_page(encoded, size);
}

// What the reader should return for one layout. An empty optional means the field must not be read
// at all, and parts_used is compared in order.
struct Expected {
  std::optional<std::string> supplier;
  std::optional<std::string> invoice_number;
  std::optional<std::string> date;
  std::vector<std::string> parts_used;
  std::optional<double> total_cost;
  std::optional<std::string> service_description;
};

// Where the text of a layout comes from: its text layer, or OCR of a scan of
// it, clean or speckled as a worn copy is.
enum class Source { typed, scan, speckled_scan };

// name labels failure messages, file_name gives the file's name and extension inside the temporary
// directory, and kind tells the extractor how to open the file.
struct Layout {
  std::string name;
  std::string file_name;
  DocumentKind kind;
  // Only scan and speckled_scan layouts are held to the looser OCR rules.
  Source source = Source::typed;
  // Writes the invoice file at the given path.
  std::function<void(const fs::path&)> write;
  Expected expected;
};

// One PDF page per element, in the given order.
void write_pdf(const fs::path& file, const std::vector<fixtures::PdfPage>& pages) {
  fixtures::write_file(file, fixtures::make_pdf(pages));
}

// A table of line items in columns, then Subtotal / VAT 20% / Total.
fixtures::PdfPage harbour_marine_invoice() {
  // Columns for description, quantity, unit price and amount. The totals rows leave the first two
  // empty so their labels fall under the unit price.
  const std::vector<double> cols = {56, 330, 390, 480};
  PageLayout page;
  page.text(56, 740, "Harbour Marine Services Ltd", 16)
      .block(56, 720,
             {"Unit 4, Falmouth Wharf, Falmouth TR11 3HH",
              "Tel 01326 555 0123   VAT Reg No GB 123 4567 89"})
      .text(56, 670, "INVOICE", 14)
      .block(56, 650, {"Invoice No: INV-2026-0412", "Invoice Date: 03/04/2026"})
      .block(56, 615, {"Bill to: Mr J Penrose, yacht Seabird"})
      .row(585, cols, {"Description", "Qty", "Unit price", "Amount"})
      .row(565, cols, {"Raw water impeller (Jabsco 1210-0001)", "1", "£45.00", "£45.00"})
      .row(550, cols, {"Engine oil 15W-40, 5 litres", "1", "£38.50", "£38.50"})
      .row(535, cols, {"Oil filter", "1", "£12.00", "£12.00"})
      .row(520, cols, {"Labour: annual engine service", "3.5", "£55.00", "£192.50"})
      .row(490, cols, {"", "", "Subtotal", "£288.00"})
      .row(475, cols, {"", "", "VAT 20%", "£57.60"})
      .row(460, cols, {"", "", "Total", "£345.60"})
      .block(56, 420,
             {"Work carried out: Annual engine service; raw water impeller, engine oil and",
              "oil filter replaced.", "", "Payment within 30 days. Thank you for your business."});
  // Shared by the typed layout and its speckled scan, so both are checked against
  // harbour_marine_fields.
  return page.page();
}

// Fields follow Expected's member order. The labour line is left out of parts, the grand total is
// taken rather than the subtotal, and the day-first date is given in ISO form. The work sentence
// is joined across its line break and loses its label.
Expected harbour_marine_fields() {
  return {"Harbour Marine Services Ltd",
          "INV-2026-0412",
          "2026-04-03",
          {"Raw water impeller (Jabsco 1210-0001)", "Engine oil 15W-40, 5 litres", "Oil filter"},
          345.60,
          "Annual engine service; raw water impeller, engine oil and oil filter replaced."};
}

// A page as a scanner gives it: an image at 200 dpi and no text layer.
// `specks` in ten thousand pixels are turned black or white, as dust and a
// worn copy do, from a fixed seed so that every run reads the same image.
void write_scan(const fs::path& file, const fixtures::PdfPage& page, int specks) {
  // The page is rasterised from its own PDF, so the written file holds only pixels and its text
  // can come back only through OCR.
  fixtures::PdfPage scanned = fixtures::render_as_scanned_page(fixtures::make_pdf({page}), 200);
  // A fixed nonzero seed. Xorshift never leaves zero, so a zero seed would produce only zeros.
  std::uint32_t state = 2463534242u;
  for (char& pixel : scanned.grey_pixels) {
    state ^= state << 13;  // xorshift32
    state ^= state >> 17;
    state ^= state << 5;
    // roll falls in 0..9999. With specks at 50, rolls 0 to 24 blacken a pixel and rolls 25 to 49
    // whiten it, changing about half a percent of pixels; with specks at 0, nothing changes.
    const int roll = static_cast<int>(state % 10000);
    if (roll < specks / 2) {
      pixel = 0;
    } else if (roll < specks) {
      pixel = static_cast<char>(0xFF);
    }
  }
  // The altered image is written as a one-page PDF.
  write_pdf(file, {scanned});
}

std::vector<Layout> invoice_corpus() {
  // Entries keep this order through reading and tallying. Each entry's writer runs later, inside
  // read_corpus.
  std::vector<Layout> corpus;

  // A table of line items in columns, then Subtotal / VAT 20% / Total.
  corpus.push_back({"line item table with VAT", "table.pdf", DocumentKind::pdf, Source::typed,
                    [](const fs::path& file) { write_pdf(file, {harbour_marine_invoice()}); },
                    harbour_marine_fields()});

  // Supplier block on the left, invoice number and date block on the right,
  // and an "Invoice to" block that names the customer, not the supplier.
  corpus.push_back(
      {"two-column header",
       "two_column.pdf",
       DocumentKind::pdf,
       Source::typed,
       [](const fs::path& file) {
         // Here the totals labels sit in the quantity column and their amounts in the last column.
         const std::vector<double> cols = {56, 360, 420, 500};
         PageLayout page;
         // The supplier must come from the top-left block and not from the "Invoice to" block. The
         // date "3 April 2026" is spelt out, the amounts carry no currency sign, and rigger labour
         // is not a part.
         page.text(56, 740, "Solent Rigging & Sails", 14)
             .block(
                 56, 722,
                 {"The Boatyard, Hamble Point", "Southampton SO31 4NB", "info@solentrigging.co.uk"})
             .text(360, 740, "INVOICE", 14)
             .block(360, 722,
                    {"Invoice number: SRS-10457", "Date: 3 April 2026", "Account: SEAB01"})
             .block(56, 650, {"Invoice to:", "Jane Marsh", "Yacht Kestrel, Berth C14"})
             .text(56, 590, "Description of work", 12)
             .block(56, 572,
                    {"Standing rigging inspected aloft; forestay and two shrouds replaced with",
                     "new 8 mm 1x19 wire and swaged terminals."})
             .row(520, cols, {"Item", "Qty", "Price", "Amount"})
             .row(502, cols, {"Forestay 8 mm 1x19 wire, swaged", "1", "310.00", "310.00"})
             .row(487, cols, {"Shroud 8 mm 1x19 wire, swaged", "2", "280.00", "560.00"})
             .row(472, cols, {"Rigger labour (hours)", "6", "47.50", "285.00"})
             .row(440, cols, {"", "Sub-total", "", "1,155.00"})
             .row(425, cols, {"", "VAT at 20%", "", "231.00"})
             .row(410, cols, {"", "TOTAL GBP", "", "1,386.00"});
         write_pdf(file, {page.page()});
       },
       {"Solent Rigging & Sails",
        "SRS-10457",
        "2026-04-03",
        {"Forestay 8 mm 1x19 wire, swaged", "Shroud 8 mm 1x19 wire, swaged"},
        1386.00,
        "Standing rigging inspected aloft; forestay and two shrouds replaced with new 8 mm 1x19 "
        "wire and swaged terminals."}});

  // Typed lines; "Total excl. VAT" comes before the VAT and the grand total.
  corpus.push_back(
      {"totals excluding and including VAT",
       "vat_breakdown.pdf",
       DocumentKind::pdf,
       Source::typed,
       [](const fs::path& file) {
         // Engineer labour is not a part but Sundries is. "Invoice Ref" labels the number and "Tax
         // point" gives the date. The expected total is the one including VAT, not the one
         // excluding it.
         write_pdf(file, {lines_page({
                             "TAX INVOICE",
                             "Penrose Marine Engineering Limited",
                             "Mylor Yacht Harbour, Falmouth TR11 5UF",
                             "Invoice Ref: PME/2026/0098",
                             "Tax point: 2026-04-03",
                             "Customer: R. Trelawney, MV Curlew",
                             "Job description: 500 hour service on twin Volvo Penta D4 engines.",
                             "",
                             "Qty   Description                   Net",
                             "2     Fuel filter element           £64.80",
                             "1     Engine oil 15W-40, 20 L       £142.95",
                             "2     Impeller kit                  £117.00",
                             "14    Engineer labour               £700.00",
                             "1     Sundries                      £4.00",
                             "",
                             "Total excl. VAT   £1,028.75",
                             "VAT @ 20%   £205.75",
                             "Total incl. VAT   £1,234.50",
                         })});
       },
       {"Penrose Marine Engineering Limited",
        "PME/2026/0098",
        "2026-04-03",
        {"Fuel filter element", "Engine oil 15W-40, 20 L", "Impeller kit", "Sundries"},
        1234.50,
        "500 hour service on twin Volvo Penta D4 engines."}});

  // Euro amounts written 1.234,50 €, a date written 03.04.2026, and French
  // net / VAT / gross total labels.
  corpus.push_back(
      {"euro invoice",
       "euro.pdf",
       DocumentKind::pdf,
       Source::typed,
       [](const fs::path& file) {
         // Amounts use a comma for decimals and a dot for thousands, so 1.234,50 € is 1234.50.
         // Total TTC, the amount after TVA, is the expected total. The hull cleaning line stays a
         // part because it names no labour.
         const std::vector<double> cols = {56, 330, 390, 480};
         PageLayout page;
         page.text(56, 740, "Chantier Naval Le Goff SARL", 14)
             .block(56, 722, {"Quai de la Douane, 29200 Brest, France", "SIRET 123 456 789 00012"})
             .text(360, 680, "Facture / Invoice", 14)
             .block(360, 662, {"Invoice No. FA-2026-118", "Date: 03.04.2026"})
             .row(600, cols, {"Description", "Qty", "Price", "Amount"})
             .row(582, cols, {"Antifouling paint 2.5 L", "4", "89,00 €", "356,00 €"})
             .row(567, cols,
                  {"Hull cleaning and antifouling application", "1", "720,00 €", "720,00 €"})
             .row(552, cols, {"Anode set", "1", "158,50 €", "158,50 €"})
             .row(520, cols, {"", "", "Total HT", "1.234,50 €"})
             .row(505, cols, {"", "", "TVA 20 %", "246,90 €"})
             .row(490, cols, {"", "", "Total TTC", "1.481,40 €"})
             .text(56, 450, "Service: Hull cleaned, antifouled with two coats, anodes replaced.");
         write_pdf(file, {page.page()});
       },
       {"Chantier Naval Le Goff SARL",
        "FA-2026-118",
        "2026-04-03",
        {"Antifouling paint 2.5 L", "Hull cleaning and antifouling application", "Anode set"},
        1481.40,
        "Hull cleaned, antifouled with two coats, anodes replaced."}});

  // A US invoice: labels in a header row over their values, "Apr 3, 2026",
  // dollars, and a balance due after the total.
  corpus.push_back(
      {"dollar invoice with header table",
       "dollar.pdf",
       DocumentKind::pdf,
       Source::typed,
       [](const fs::path& file) {
         // head holds three header columns whose labels sit one row above their values, so the
         // number must be read from under "Invoice #" and the date from under "Date".
         const std::vector<double> head = {56, 200, 340};
         const std::vector<double> cols = {56, 330, 390, 480};
         PageLayout page;
         // "Installation labor" is left out of parts. The total is the Total row, which equals the
         // balance due here only because nothing was paid.
         page.text(56, 740, "Bayside Marine Electronics Inc.", 14)
             .block(56, 722, {"2140 Harbor Blvd, Ventura, CA 93001", "(805) 555-0147"})
             .text(430, 740, "INVOICE", 18)
             .row(680, head, {"Invoice #", "Date", "Terms"})
             .row(665, head, {"58213", "Apr 3, 2026", "Net 30"})
             .row(620, cols, {"Item", "Qty", "Rate", "Amount"})
             .row(602, cols, {"Garmin GPSMAP 943xsv chartplotter", "1", "$1,149.99", "$1,149.99"})
             .row(587, cols, {"NMEA 2000 backbone kit", "1", "$89.95", "$89.95"})
             .row(572, cols, {"Installation labor", "4", "$95.00", "$380.00"})
             .row(540, cols, {"", "", "Subtotal", "$1,619.94"})
             .row(525, cols, {"", "", "Sales tax (7.25%)", "$117.45"})
             .row(510, cols, {"", "", "Total", "$1,737.39"})
             .row(495, cols, {"", "", "Amount paid", "$0.00"})
             .row(480, cols, {"", "", "Balance due", "$1,737.39"})
             .block(56, 440,
                    {"Work performed: Installed new chartplotter and NMEA 2000 backbone at the",
                     "helm station."});
         write_pdf(file, {page.page()});
       },
       {"Bayside Marine Electronics Inc.",
        "58213",
        "2026-04-03",
        {"Garmin GPSMAP 943xsv chartplotter", "NMEA 2000 backbone kit"},
        1737.39,
        "Installed new chartplotter and NMEA 2000 backbone at the helm station."}});

  // A till receipt saved as text: no table header, a card payment and the
  // VAT included after the total.
  corpus.push_back({"plain text receipt",
                    "receipt.txt",
                    DocumentKind::text,
                    Source::typed,
                    [](const fs::path& file) {
                      // Read as plain text. The supplier is the first line without its leading
                      // spaces, the date has a time after it, and the "2 x" quantity stays in the
                      // part name. With no work label, the description is expected to be absent.
                      fixtures::write_file(file,
                                           "        MYLOR CHANDLERY\n"
                                           "   Mylor Yacht Harbour, Falmouth\n"
                                           "       Tel: 01326 372121\n"
                                           "\n"
                                           "RECEIPT\n"
                                           "Receipt No: 004512\n"
                                           "3rd April 2026  14:32\n"
                                           "\n"
                                           "2 x Zinc shaft anode 25mm         £24.00\n"
                                           "Bronze seacock 3/4\"               £68.50\n"
                                           "Jubilee clips (pack of 10)         £6.90\n"
                                           "Silicone sealant                   £8.99\n"
                                           "\n"
                                           "TOTAL                            £108.39\n"
                                           "VISA DEBIT                       £108.39\n"
                                           "VAT INCLUDED @ 20%                £18.07\n"
                                           "\n"
                                           "Thank you for shopping with us!\n");
                    },
                    {"MYLOR CHANDLERY",
                     "004512",
                     "2026-04-03",
                     {"2 x Zinc shaft anode 25mm", "Bronze seacock 3/4\"",
                      "Jubilee clips (pack of 10)", "Silicone sealant"},
                     108.39,
                     std::nullopt}});

  // A Word invoice whose details and line items are table rows.
  corpus.push_back(
      {"docx with tables",
       "tables.docx",
       DocumentKind::docx,
       Source::typed,
       [](const fs::path& file) {
         using fixtures::paragraph;
         using fixtures::table_row;
         // Each table_row becomes a Word table row. The Due Date row follows the invoice date and
         // must not replace it, and the Labour row is left out of parts.
         fixtures::write_docx(
             file,
             {paragraph("Keel & Co Boat Services Ltd", "Title"),
              paragraph("Berth 12, Ocean Village Marina, Southampton SO14 3TJ"),
              paragraph("INVOICE", "Heading1"), table_row({"Invoice Number", "KCB-2231"}),
              table_row({"Invoice Date", "2026-04-03"}), table_row({"Due Date", "2026-05-03"}),
              paragraph("Description of work: Winterisation of the inboard diesel engine and the "
                        "fresh water system."),
              table_row({"Description", "Qty", "Unit Price", "Total"}),
              table_row({"Antifreeze concentrate 5 L", "2", "£24.50", "£49.00"}),
              table_row({"Fuel stabiliser", "1", "£16.00", "£16.00"}),
              table_row({"Labour", "4", "£52.00", "£208.00"}),
              table_row({"Subtotal", "", "", "£273.00"}), table_row({"VAT 20%", "", "", "£54.60"}),
              table_row({"Total", "", "", "£327.60"})});
       },
       {"Keel & Co Boat Services Ltd",
        "KCB-2231",
        "2026-04-03",
        {"Antifreeze concentrate 5 L", "Fuel stabiliser"},
        327.60,
        "Winterisation of the inboard diesel engine and the fresh water system."}});

  // A Word invoice laid out with tabs and a heading over the work paragraph.
  corpus.push_back(
      {"docx with tabs and a heading",
       "tabs.docx",
       DocumentKind::docx,
       Source::typed,
       [](const fs::path& file) {
         using fixtures::paragraph;
         // Tabs separate labels from values. "3/4/2026" is read day first, the paragraph under the
         // "Work carried out" heading is the description, and "Fitting labour" is not a part.
         fixtures::write_docx(
             file, {paragraph("Aqua Marine Plumbing", "Title"), paragraph("Invoice"),
                    paragraph("Invoice No.\tAQ-0455"), paragraph("Date\t3/4/2026"),
                    paragraph("Work carried out", "Heading2"),
                    paragraph("Bilge pump and float switch replaced; bilge cleaned and tested."),
                    paragraph("Item\tQty\tAmount"), paragraph("Bilge pump 12V 1100gph\t1\t£64.99"),
                    paragraph("Float switch\t1\t£29.50"), paragraph("Fitting labour\t1.5\t£75.00"),
                    paragraph("Total due\t£169.49")});
       },
       {"Aqua Marine Plumbing",
        "AQ-0455",
        "2026-04-03",
        {"Bilge pump 12V 1100gph", "Float switch"},
        169.49,
        "Bilge pump and float switch replaced; bilge cleaned and tested."}});

  // No total line at all: net, VAT, then the amount due.
  corpus.push_back({"amount due",
                    "amount_due.pdf",
                    DocumentKind::pdf,
                    Source::typed,
                    [](const fs::path& file) {
                      // Net, VAT and "Amount due" stand in for subtotal, tax and total. No work
                      // label appears, so the description is expected to be absent.
                      write_pdf(file,
                                {lines_page({
                                    "Cornish Sails & Covers",
                                    "Penryn TR10 8AE",
                                    "",
                                    "Invoice: CSC-2026-051",
                                    "Date: 3 Apr 2026",
                                    "",
                                    "Sprayhood re-stitched and new window fitted      £240.00",
                                    "Mainsail cover repaired                          £85.00",
                                    "",
                                    "Net       £325.00",
                                    "VAT       £65.00",
                                    "Amount due     £390.00",
                                    "Please pay by bank transfer within 14 days.",
                                })});
                    },
                    {"Cornish Sails & Covers",
                     "CSC-2026-051",
                     "2026-04-03",
                     {"Sprayhood re-stitched and new window fitted", "Mainsail cover repaired"},
                     390.00,
                     std::nullopt}});

  // The due and delivery dates come before the invoice date, and a deposit
  // makes the balance due smaller than the total. Two pages.
  corpus.push_back(
      {"due date and deposit",
       "due_date.pdf",
       DocumentKind::pdf,
       Source::typed,
       [](const fs::path& file) {
         // Only two columns, description and amount. The total sits on the second page, so totals
         // must be found across pages, and 420.00 is expected rather than the 320.00 left after
         // the deposit.
         const std::vector<double> cols = {56, 420};
         PageLayout first;
         // The invoice date is third in a block, after the payment due and delivery dates, so the
         // reader must go by the label rather than take the first date.
         first.text(56, 740, "Estuary Outboards", 16)
             .block(56, 720, {"Tresillian Quay, Truro TR2 4BA", "www.estuaryoutboards.co.uk"})
             .block(360, 680,
                    {"Payment due: 17/04/2026", "Delivery date: 01/04/2026",
                     "Invoice date: 03/04/2026", "Invoice No. EO-3390"})
             .text(56, 600, "Service: 9.9 hp outboard annual service and winter storage.")
             .row(560, cols, {"Description", "Amount"})
             .row(542, cols, {"Gearbox oil and seals", "£46.00"})
             .row(527, cols, {"Spark plugs (2)", "£18.00"})
             .row(512, cols, {"Labour", "£156.00"})
             .row(497, cols, {"Winter storage", "£200.00"});
         PageLayout second;
         second.text(56, 740, "Page 2 of 2")
             .row(700, cols, {"Total", "£420.00"})
             .row(685, cols, {"Deposit paid", "£100.00"})
             .row(670, cols, {"Balance due", "£320.00"});
         write_pdf(file, {first.page(), second.page()});
       },
       {"Estuary Outboards",
        "EO-3390",
        "2026-04-03",
        {"Gearbox oil and seals", "Spark plugs (2)", "Winter storage"},
        420.00,
        "9.9 hp outboard annual service and winter storage."}});

  // No invoice number label: the order, account and VAT numbers must not be
  // taken for one.
  corpus.push_back({"no invoice number",
                    "no_number.pdf",
                    DocumentKind::pdf,
                    Source::typed,
                    [](const fs::path& file) {
                      // The order, account and VAT registration numbers carry "No" labels, yet
                      // none of them names an invoice, so the expected number is absent.
                      write_pdf(file, {lines_page({
                                          "Riverside Boatyard",
                                          "Order No: PO-7781    Account No: 4410",
                                          "VAT Reg No: GB 987 6543 21",
                                          "Invoice",
                                          "Date: 2026-04-03",
                                          "Work carried out",
                                          "Lift out, pressure wash and chock ashore.",
                                          "",
                                          "Lift out and pressure wash          £180.00",
                                          "Storage ashore, April               £95.00",
                                          "Total                               £275.00",
                                      })});
                    },
                    {"Riverside Boatyard",
                     std::nullopt,
                     "2026-04-03",
                     {"Lift out and pressure wash", "Storage ashore, April"},
                     275.00,
                     "Lift out, pressure wash and chock ashore."}});

  // Labels in one column and their values in the next, the due date first;
  // an hourly rate above the table and a "VAT Total" below it.
  corpus.push_back({"label and value columns",
                    "label_columns.pdf",
                    DocumentKind::pdf,
                    Source::typed,
                    [](const fs::path& file) {
                      // Labels at x 330 and their values at x 420 are separate blocks, so each
                      // value is the one at the same height. The invoice date is therefore
                      // 17/04/2026, not the due date 17/05/2026 above it.
                      const std::vector<double> cols = {56, 400, 480};
                      PageLayout page;
                      // "Hourly rate £55.00" is neither a part nor a total, and "VAT Total" is not
                      // the grand total.
                      page.text(56, 740, "Marina Engineering Co", 16)
                          .block(330, 700,
                                 {"Due date:", "Invoice No:", "Invoice date:", "Customer ref:"})
                          .block(420, 700, {"17/05/2026", "ME-5521", "17/04/2026", "SEAB"})
                          .block(56, 700, {"Bill to:", "Mr A Boatowner", "Pontoon D"})
                          .text(56, 630, "Job: Engine realigned to the shaft coupling.")
                          .text(56, 600, "Hourly rate £55.00")
                          .row(560, cols, {"Description", "Hours", "Amount"})
                          .row(540, cols, {"Engine alignment and coupling check", "2", "£110.00"})
                          .row(510, cols, {"VAT Total", "", "£22.00"})
                          .row(495, cols, {"Total", "", "£132.00"});
                      write_pdf(file, {page.page()});
                    },
                    {"Marina Engineering Co",
                     "ME-5521",
                     "2026-04-17",
                     {"Engine alignment and coupling check"},
                     132.00,
                     "Engine realigned to the shaft coupling."}});

  // A paper invoice scanned to an image: its text comes from OCR.
  corpus.push_back({"scanned invoice",
                    "scanned.pdf",
                    DocumentKind::pdf,
                    Source::scan,
                    [](const fs::path& file) {
                      // Three columns: item, quantity and amount. The totals labels sit under the
                      // quantity.
                      const std::vector<double> cols = {56, 330, 480};
                      PageLayout page;
                      page.text(56, 740, "Falmouth Boat Electrics Ltd", 16)
                          .block(56, 720, {"7 Church Street, Falmouth TR11 3DS"})
                          .text(56, 690, "INVOICE", 14)
                          .block(56, 670, {"Invoice No: FBE-7731", "Invoice Date: 14/03/2026"})
                          .text(56, 630, "Service: Domestic battery bank and charger replaced.")
                          .row(600, cols, {"Item", "Qty", "Amount"})
                          .row(582, cols, {"AGM battery 110Ah", "2", "£398.00"})
                          .row(567, cols, {"Battery charger 30A", "1", "£265.00"})
                          .row(552, cols, {"Labour", "3", "£150.00"})
                          .row(520, cols, {"", "Subtotal", "£813.00"})
                          .row(505, cols, {"", "VAT 20%", "£162.60"})
                          .row(490, cols, {"", "Total", "£975.60"});
                      // With specks at 0 the image is a clean render, yet every field must still
                      // come from OCR.
                      write_scan(file, page.page(), 0);
                    },
                    {"Falmouth Boat Electrics Ltd",
                     "FBE-7731",
                     "2026-03-14",
                     {"AGM battery 110Ah", "Battery charger 30A"},
                     975.60,
                     "Domestic battery bank and charger replaced."}});

  // The first invoice again, as a speckled scan.
  corpus.push_back({"speckled scan of the VAT table", "speckled.pdf", DocumentKind::pdf,
                    Source::speckled_scan,
                    [](const fs::path& file) { write_scan(file, harbour_marine_invoice(), 50); },
                    harbour_marine_fields()});

  return corpus;
}

// ---------------------------------------------------------------------------
// The corpus, each file read through the same sandboxed extractor the server
// uses.

struct ReadInvoice {
  // layout is moved in after its writer has run. pages holds what the extractor returned and
  // fields holds what the reader made of those pages.
  Layout layout;
  std::vector<ExtractedPage> pages;
  InvoiceFields fields;

  // Joins the pages' text with a newline after each page, for failure messages.
  std::string text() const {
    std::string out;
    for (const ExtractedPage& page : pages) out += page.text + "\n";
    return out;
  }
};

std::vector<ReadInvoice> read_corpus() {
  // The process id in the directory name keeps concurrent runs from writing into the same
  // directory.
  const fs::path dir =
      fs::temp_directory_path() / ("keelory-invoices-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  docs::SandboxedExtractor extractor(KEELORY_EXTRACT_WORKER);
  std::vector<ReadInvoice> read;
  for (Layout& layout : invoice_corpus()) {
    const fs::path file = dir / layout.file_name;
    // The file must exist before extract is called. The writer runs here, before layout is moved
    // into the result below.
    layout.write(file);
    docs::ExtractionResult result = extractor.extract(file, layout.kind);
    // Only the extracted pages reach the reader; the file itself is not opened again.
    InvoiceFields fields = read_invoice_fields(result.pages);
    read.push_back({std::move(layout), std::move(result.pages), std::move(fields)});
  }
  // Removed only after every file has been read. The results keep the extracted text, not the
  // files.
  fs::remove_all(dir);
  return read;
}

const std::vector<ReadInvoice>& corpus() {
  // A function-local static, so the corpus is written and extracted once, by the first test that
  // asks, and then shared. C++ runs this initialisation only once even under threads.
  static const std::vector<ReadInvoice> read = read_corpus();
  return read;
}

// missing means nothing was read where a value was expected. wrong means a value was read that
// differs, including any value read where none was expected.
enum class Outcome { right, missing, wrong };

struct FieldCheck {
  const char* field;
  std::function<Outcome(const InvoiceFields&, const Expected&)> check;
};

// Equal optionals are right, two empty ones included. Otherwise a read value is wrong and an
// absent one is missing; for example, reading "PO-7781" where no number is expected counts as
// wrong.
template <typename T>
Outcome compare(const std::optional<T>& got, const std::optional<T>& want) {
  if (got == want) return Outcome::right;
  return got ? Outcome::wrong : Outcome::missing;
}

Outcome compare_total(const std::optional<double>& got, const std::optional<double>& want) {
  // Totals match within half a penny, so 345.6 read as 345.59999 still counts as right. If either
  // side is empty, the ordinary comparison decides.
  if (got && want) return std::abs(*got - *want) < 0.005 ? Outcome::right : Outcome::wrong;
  return compare(got, want);
}

// Six checks in a fixed order, which sets the printed rows and the field names in messages. system
// is not among them, so the corpus never checks it.
const std::vector<FieldCheck>& field_checks() {
  static const std::vector<FieldCheck> checks = {
      {"supplier",
       [](const InvoiceFields& f, const Expected& e) { return compare(f.supplier, e.supplier); }},
      {"invoice_number",
       [](const InvoiceFields& f, const Expected& e) {
         return compare(f.invoice_number, e.invoice_number);
       }},
      {"date", [](const InvoiceFields& f, const Expected& e) { return compare(f.date, e.date); }},
      {"parts_used",
       [](const InvoiceFields& f, const Expected& e) {
         // The whole vectors must match, order included. An empty result counts as missing, and
         // any other mismatch, such as an extra labour line, counts as wrong.
         if (f.parts_used == e.parts_used) return Outcome::right;
         return f.parts_used.empty() ? Outcome::missing : Outcome::wrong;
       }},
      {"total_cost", [](const InvoiceFields& f,
                        const Expected& e) { return compare_total(f.total_cost, e.total_cost); }},
      {"service_description",
       [](const InvoiceFields& f, const Expected& e) {
         return compare(f.service_description, e.service_description);
       }},
  };
  return checks;
}

std::string describe(const ReadInvoice& read) {
  // Gives the layout name, the fields read as JSON and the full extracted text, so a mismatch can
  // be traced to what the reader actually saw.
  return read.layout.name + "\nread: " + read.fields.to_json().dump() + "\ntext:\n" + read.text();
}

bool ocr_unavailable() { return !docs::ocr_available(); }

// The clean and the speckled scan both count as scans.
bool is_scan(const Layout& layout) { return layout.source != Source::typed; }

TEST(InvoiceCorpus, EveryTypedLayoutHasEveryFieldRight) {
  for (const ReadInvoice& read : corpus()) {
    // Scans follow the looser rules of the next test instead.
    if (is_scan(read.layout)) continue;
    EXPECT_TRUE(looks_like_invoice(read.pages)) << describe(read);
    for (const FieldCheck& check : field_checks()) {
      // Every field is checked on its own, so a single run names every wrong field in a layout.
      EXPECT_EQ(check.check(read.fields, read.layout.expected), Outcome::right)
          << check.field << " in " << describe(read);
    }
  }
}

// OCR may leave a field unreadable; what it does read must still be right.
TEST(InvoiceCorpus, ScannedLayoutFieldsAreRightOrAbsent) {
  if (ocr_unavailable()) GTEST_SKIP() << "tesseract is not installed";
  for (const ReadInvoice& read : corpus()) {
    if (!is_scan(read.layout)) continue;
    // ASSERT ends this test rather than let front() run on an empty vector.
    ASSERT_FALSE(read.pages.empty()) << read.layout.name;
    // The first page must come from OCR, which shows the scan has no text layer to read instead.
    EXPECT_TRUE(read.pages.front().ocr);
    EXPECT_TRUE(looks_like_invoice(read.pages)) << describe(read);
    int right = 0;
    for (const FieldCheck& check : field_checks()) {
      const Outcome outcome = check.check(read.fields, read.layout.expected);
      EXPECT_NE(outcome, Outcome::wrong) << check.field << " in " << describe(read);
      right += outcome == Outcome::right ? 1 : 0;
    }
    // At least five of the six fields for the clean scan and three for the speckled one, so a
    // clean scan may miss only one field.
    EXPECT_GE(right, read.layout.source == Source::scan ? 5 : 3) << describe(read);
  }
}

// Prints fields right / fields expected for each field over the corpus: the
// typed layouts, the clean scan and the speckled scan apart. An expected
// absence (no invoice number printed) counts as right only when nothing was
// read; "wrong" counts values read that differ from the invoice.
TEST(InvoiceCorpus, PrintsPerFieldAccuracy) {
  // expected counts every check, including checks that expect absence, so right/expected is taken
  // over all checks made.
  struct Tally {
    int right = 0;
    int wrong = 0;
    int expected = 0;
  };
  // One column per Source value. The cast below relies on typed, scan and speckled_scan being 0, 1
  // and 2 in that order.
  constexpr size_t kSources = 3;
  std::map<std::string, std::array<Tally, kSources>> tallies;
  std::array<Tally, kSources> all{};
  std::array<int, kSources> layouts{};
  for (const ReadInvoice& read : corpus()) {
    // Without OCR the scans are left out entirely, so their columns show 0/0 and their layout
    // counts are zero.
    if (is_scan(read.layout) && ocr_unavailable()) continue;
    const auto source = static_cast<size_t>(read.layout.source);
    ++layouts[source];
    for (const FieldCheck& check : field_checks()) {
      const Outcome outcome = check.check(read.fields, read.layout.expected);
      // Each outcome is counted twice: under its field and in the all-fields tally for the same
      // source.
      for (Tally* tally : {&tallies[check.field][source], &all[source]}) {
        ++tally->expected;
        tally->right += outcome == Outcome::right ? 1 : 0;
        tally->wrong += outcome == Outcome::wrong ? 1 : 0;
      }
    }
  }
  // Gives right/expected, adding the wrong count only when it is nonzero, for example "5/6 (1
  // wrong)".
  auto cell = [](const Tally& t) {
    return std::to_string(t.right) + "/" + std::to_string(t.expected) +
           (t.wrong > 0 ? " (" + std::to_string(t.wrong) + " wrong)" : "");
  };
  auto line = [&](const char* field, const std::array<Tally, kSources>& t) {
    std::printf("%-20s %-14s %-14s %-14s\n", field, cell(t[0]).c_str(), cell(t[1]).c_str(),
                cell(t[2]).c_str());
  };
  std::printf("\nInvoice fields read right (%d typed layouts, %d clean scan, %d speckled scan)\n",
              layouts[0], layouts[1], layouts[2]);
  std::printf("%-20s %-14s %-14s %-14s\n", "field", "typed", "scan (OCR)", "speckled (OCR)");
  // The map's operator[] would create an empty row for a field that was never tallied, printing
  // 0/0.
  for (const FieldCheck& check : field_checks()) line(check.field, tallies[check.field]);
  line("all fields", all);
  std::printf("\n");
  // Typed layouts must be wholly right, and scans may miss fields but never read one wrong.
  // Without OCR both scan tallies are zero, so the second check holds trivially.
  EXPECT_EQ(all[0].right, all[0].expected);
  EXPECT_EQ(all[1].wrong + all[2].wrong, 0);
}

// ---------------------------------------------------------------------------
// Direct cases

std::vector<ExtractedPage> page_of(const std::string& text) {
  // Wraps text as a one-page extraction not marked as OCR, so the reader runs without writing a
  // file.
  return {ExtractedPage{1, text, false}};
}

TEST(InvoiceDates, AreReadInTheFormsInvoicesWriteThem) {
  // Each case pairs a text with the expected ISO date, or none. An invoice or tax point date wins
  // over due and delivery dates, and a first number above 12 means the month comes first.
  // Impossible days such as 29/02/2026 give none, as do unlabelled dates and date-like digits
  // under other labels.
  struct Case {
    const char* text;
    std::optional<std::string> date;
  } cases[] = {
      {"Invoice date: 03/04/2026", "2026-04-03"},  // day first, as in the UK
      {"Invoice date: 3 April 2026", "2026-04-03"},
      {"Invoice date: 3rd April 2026", "2026-04-03"},
      {"Invoice date: 2026-04-03", "2026-04-03"},
      {"Invoice date: Apr 3, 2026", "2026-04-03"},
      {"Invoice date: April 3rd, 2026", "2026-04-03"},
      {"Invoice date: 03.04.2026", "2026-04-03"},
      {"Invoice date: 3-Apr-2026", "2026-04-03"},
      {"Invoice date: 3/4/26", "2026-04-03"},
      {"Invoice date: 04/15/2026", "2026-04-15"},  // only readable month first
      {"Invoice date: 29/02/2024", "2024-02-29"},
      {"Invoice date: 29/02/2026", std::nullopt},  // no such day
      {"Invoice date: 31/04/2026", std::nullopt},
      {"Due date: 17/04/2026\nDate: 03/04/2026", "2026-04-03"},
      {"Delivery date: 01/04/2026\nTax point: 02/04/2026", "2026-04-02"},
      {"Due date | Invoice date\n17/04/2026 | 03/04/2026", "2026-04-03"},  // labels over values
      {"Payment due by 17/04/2026", std::nullopt},  // a due date is not the invoice date
      {"Work carried out on 28 March 2026: impeller replaced.", std::nullopt},
      {"Invoice No: 2026-04-03", std::nullopt},
      {"Part 1210-0001, oil 15W-40, tel 01326 555 0123", std::nullopt},
  };
  // Only the date is compared; the other fields read from each text are ignored.
  for (const Case& c : cases) {
    EXPECT_EQ(read_invoice_fields(page_of(c.text)).date, c.date) << c.text;
  }
}

TEST(InvoiceTotals, AmountFormsAndTheGrandTotal) {
  // An amount needs a currency mark or pence, so "1,234" gives none, and so do a date, a
  // percentage and a part number. The grand total wins over subtotals, totals before VAT, VAT
  // totals, deposits and balances. With no grand total the result is none, and a running total
  // carried forward yields to the balance due, 620.00.
  struct Case {
    const char* text;
    std::optional<double> total;
  } cases[] = {
      {"Total: £1,234.50", 1234.50},
      {"Total €1.234,50", 1234.50},
      {"Total 1.234,50 €", 1234.50},
      {"Total 89,00 €", 89.00},
      {"TOTAL GBP 1,234.50", 1234.50},
      {"Grand total USD 12,345.67", 12345.67},
      {"Total $1,234.50", 1234.50},
      {"Total 1234.5 GBP", 1234.50},
      {"Total: GBP1,234.50", 1234.50},
      {"Total £ 1,234.50", 1234.50},
      {"Total 1,234.50 EUR", 1234.50},
      {"Total 1,234", std::nullopt},  // no currency and no pence: not clearly money
      {"Total 03.04.2026", std::nullopt},
      {"Total 7.25%", std::nullopt},
      {"Total part 1210-00", std::nullopt},
      {"Subtotal £100.00\nVAT 20% £20.00\nTotal £120.00", 120.00},
      {"Total excl. VAT £100.00\nVAT £20.00\nTotal incl. VAT £120.00", 120.00},
      {"Total £120.00\nVAT total £20.00", 120.00},
      {"Total £120.00\nDeposit paid £50.00\nBalance due £70.00", 120.00},
      {"Net £100.00\nVAT £20.00\nAmount due £120.00", 120.00},
      {"Subtotal £100.00\nVAT 20% £20.00", std::nullopt},  // no grand total printed
      {"Total\n£120.00", 120.00},
      {"Total carried forward £500.00\nBalance due £620.00", 620.00},  // a page's running total
  };
  for (const Case& c : cases) {
    std::optional<double> total = read_invoice_fields(page_of(c.text)).total_cost;
    // ASSERT rather than EXPECT, so a missing total is never dereferenced below.
    ASSERT_EQ(total.has_value(), c.total.has_value()) << c.text;
    if (total) {
      // DOUBLE_EQ allows only a few units in the last place, which is tighter than the half penny
      // used for the corpus.
      EXPECT_DOUBLE_EQ(*total, *c.total) << c.text;
    }
  }
}

TEST(InvoiceNumbers, ComeOnlyFromAnInvoiceOrReceiptNumberLabel) {
  // The number comes from an invoice or receipt number label, whether beside it, under it or under
  // its header column, and OCR's "lnvoice" still counts. Dates, "Invoice to" and order, account or
  // VAT numbers must give none.
  struct Case {
    const char* text;
    std::optional<std::string> number;
  } cases[] = {
      {"Invoice No: INV-2026-0412", "INV-2026-0412"},
      {"INVOICE #58213", "58213"},
      {"Invoice number\nSRS-10457", "SRS-10457"},
      {"Account | Invoice No | Date\nSEAB01 | KCB-2231 | 03/04/2026", "KCB-2231"},
      {"Tax invoice no. 00981", "00981"},
      {"lnvoice No: FBE-7731", "FBE-7731"},  // OCR reads I as l
      {"Receipt No: 004512", "004512"},
      {"Invoice: CSC-2026-051", "CSC-2026-051"},
      {"Invoice Date: 03/04/2026", std::nullopt},
      {"Invoice to: Jane Marsh", std::nullopt},
      {"Order No: PO-7781\nAccount No: 4410\nVAT Reg No: GB 987 6543 21", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_invoice_fields(page_of(c.text)).invoice_number, c.number) << c.text;
  }
}

TEST(InvoiceWorkDone, ComesOnlyFromAWorkLabelOrHeading) {
  // A work label or heading starts the description. A paragraph under a heading is joined across
  // lines and ends before "Thank you.". "Service charge" with an amount is not a label, and a
  // heading followed directly by a total gives none.
  struct Case {
    const char* text;
    std::optional<std::string> description;
  } cases[] = {
      {"Service: Antifouling applied.", "Antifouling applied."},
      {"Work carried out\nImpeller replaced and\nengine tested.\nThank you.",
       "Impeller replaced and engine tested."},
      {"Service charge £10.00", std::nullopt},
      {"Harbour Marine Services Ltd\nServices rendered", std::nullopt},
      {"Work carried out\nTotal £45.00", std::nullopt},  // a heading with no paragraph under it
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_invoice_fields(page_of(c.text)).service_description, c.description) << c.text;
  }
}

TEST(InvoiceParts, LeaveLabourOut) {
  // Labour is left out whether written "Labour", "Labor" or as bare hours like "2.5 h". Words that
  // merely contain "labor" or "hour", such as laboratory or hour meter, keep the line as a part.
  struct Case {
    const char* items;
    std::vector<std::string> parts;
  } cases[] = {
      {"Oil filter        £12.00\nLabour 2.5 h      £162.50", {"Oil filter"}},
      {"Impeller kit      £45.00\nLabor: 2.5 hrs @ £65     £162.50", {"Impeller kit"}},
      {"Fitting labour    £75.00\nFloat switch      £29.50", {"Float switch"}},
      {"Anode             £20.00\n2.5 h             £162.50", {"Anode"}},
      // A laboratory or a part named after hours is no labour.
      {"Hour meter        £40.00\nOil sample laboratory test    £30.00",
       {"Hour meter", "Oil sample laboratory test"}},
  };
  for (const Case& c : cases) {
    // The items are framed by a heading, a number, a Description/Amount header and a Total, so the
    // lines are read as line items.
    const std::string text = std::string("INVOICE\nInvoice No: 12\nDescription    Amount\n") +
                             c.items + "\nTotal    £999.00";
    EXPECT_EQ(read_invoice_fields(page_of(text)).parts_used, c.parts) << c.items;
  }
}

TEST(InvoiceSystems, AreNamedFromTheWorkAndThePartsWhenTheySayItPlainly) {
  // A system is named only when the work or parts point to one plainly; "Antifouling" names none,
  // and engine plus chartplotter name two equally.
  struct Case {
    const char* work;
    std::optional<std::string> system;
  } cases[] = {
      {"Service: Engine oil, oil filter and impeller changed.", "Propulsion"},
      {"Service: 9.9 hp outboard annual service.", "Propulsion"},
      {"Service: Domestic battery bank and charger replaced.", "Electrical"},
      {"Service: Installed new chartplotter and VHF at the helm.", "Navigation"},
      {"Service: Bilge pump and float switch replaced.", "Plumbing"},
      {"Service: Liferaft serviced and flares renewed.", "Safety"},
      {"Service: Cabin heater serviced.", "HVAC"},
      {"Service: Antifouling applied.", std::nullopt},           // says no system
      {"Service: Engine and chartplotter checked.", std::nullopt},  // says two equally
  };
  for (const Case& c : cases) {
    // The work line sits between a minimal heading and total, so only its wording decides the
    // system.
    const auto fields = read_invoice_fields(page_of(std::string("INVOICE\nInvoice No: 12\n") +
                                                    c.work + "\nTotal £45.00"));
    EXPECT_EQ(fields.system, c.system) << c.work;
  }
}

TEST(InvoiceSuppliers, ComeFromTheLetterheadOrALabel) {
  // The supplier comes from a letterhead line, a name before "- Invoice", a company block after a
  // billing block, or a "Supplier:" label. Address lines and headings give none rather than a
  // wrong name.
  struct Case {
    const char* text;
    std::optional<std::string> supplier;
  } cases[] = {
      {"TAX INVOICE\nPenrose Marine Engineering Limited\nMylor TR11 5UF",
       "Penrose Marine Engineering Limited"},
      {"Harbour Marine Services Ltd - Invoice\nInvoice No 55", "Harbour Marine Services Ltd"},
      {"Bill to:\nJohn Smith\nSeabird, Pontoon D\n\nSolent Rigging & Sails\nInvoice No: 7",
       "Solent Rigging & Sails"},
      {"INVOICE\nSupplier: Aqua Marine Plumbing\nInvoice No: 8", "Aqua Marine Plumbing"},
      // Address lines and headings are not names: better none than a wrong one.
      {"Falmouth\nQuay Street\n\nINVOICE\nInvoice No: 1", std::nullopt},
      {"Invoice\nServices rendered\nTotal £200.00", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_invoice_fields(page_of(c.text)).supplier, c.supplier) << c.text;
  }
}

TEST(LooksLikeInvoice, RefusesManualsLettersAndQuotes) {
  // Manuals and letters that mention invoices or prices, and quotations that have totals, are
  // refused. An invoice heading, a receipt with a total, or a lone amount due is accepted.
  struct Case {
    const char* text;
    bool invoice;
  } cases[] = {
      {"Replace the impeller every 250 hours. Oil capacity 4.5 litres.", false},
      {"Cooling system\nReplace the impeller every 250 hours.\nKeep the invoice for the "
       "warranty.\nService kit 1210-0001 costs £45.00 from dealers.",
       false},
      {"Dear Mr Penrose,\nThank you for your letter of 3 April 2026 about the mooring.", false},
      {"QUOTATION\nQuote no: Q-1001\nAntifouling £450.00\nTotal £540.00", false},
      {"INVOICE\nInvoice No: 12\nOil change £45.00", true},
      {"RECEIPT\n3 April 2026\nTOTAL £12.50", true},
      {"Amount due £390.00", true},
  };
  for (const Case& c : cases) EXPECT_EQ(looks_like_invoice(page_of(c.text)), c.invoice) << c.text;
}

TEST(InvoiceJson, HoldsOnlyTheFieldsThatWereRead) {
  // Fields left unset must not appear in the JSON at all: the first comparison is against an
  // object with exactly two keys.
  InvoiceFields fields;
  fields.supplier = "Riverside Boatyard";
  fields.total_cost = 275.0;
  EXPECT_EQ(fields.to_json(),
            nlohmann::json({{"supplier", "Riverside Boatyard"}, {"total_cost", 275.0}}));
  fields.parts_used = {"Impeller"};
  fields.date = "2026-04-03";
  // Parts come out as a JSON array and the date as the string it was set to.
  EXPECT_EQ(fields.to_json()["parts_used"], nlohmann::json::array({"Impeller"}));
  EXPECT_EQ(fields.to_json()["date"], "2026-04-03");
}

}  // namespace
}  // namespace keelory::server::maintenance
