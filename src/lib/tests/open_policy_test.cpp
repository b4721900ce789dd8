/*
 * Checks three host rules: which paths may be opened, which media types are saved under a document
 * extension, and how a popup window handles each navigation. Each test feeds a table of cases to
 * one function and reports the input of any failing row. The path test builds real folders, files
 * and a link under the temporary folder, because the expected answers depend on what exists on
 * disk and where a link leads.
 */
#include "open_policy.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <vector>

namespace keelory_ai_desktop_lib {
namespace {

namespace fs = std::filesystem;

TEST(OpenPolicy, OnlyPathsInsideTheAllowedFoldersAreOpened) {
  // A random number in the folder name keeps separate runs apart; remove_all at the end deletes
  // the whole tree.
  const fs::path root =
      fs::temp_directory_path() / ("keelory-open-policy-" + std::to_string(std::random_device{}()));
  const fs::path downloads = root / "Downloads";
  const fs::path saved = root / "saved";
  const fs::path elsewhere = root / "home";
  // The files must really exist: missing.pdf, which is never written, is expected to be refused
  // even though it sits inside an allowed folder.
  for (const auto& folder : {downloads, saved, elsewhere, downloads / "manuals"}) {
    fs::create_directories(folder);
  }
  for (const auto& file : {downloads / "manuals" / "engine.pdf", saved / "document.docx",
                           elsewhere / "run.sh", elsewhere / "app.desktop"}) {
    std::ofstream(file) << "x";
  }
  // Only Downloads and saved are allowed; home is the sibling that holds everything that must be
  // refused.
  const std::vector<fs::path> allowed = {downloads, saved};
  struct Case {
    fs::path item;
    bool opened;
  };
  const Case cases[] = {
      {downloads / "manuals" / "engine.pdf", true},
      {downloads / "manuals", true},
      {saved / "document.docx", true},
      {elsewhere / "run.sh", false},
      {elsewhere / "app.desktop", false},
      {elsewhere, false},
      {root, false},
      {"/etc", false},
      {downloads / ".." / "home" / "run.sh", false},  // climbs out
      {downloads / "missing.pdf", false},
      {"Downloads/manuals/engine.pdf", false},  // relative
      {"", false},
  };
  for (const auto& c : cases) {
    // Only has_value() is compared, so the test checks whether a path is accepted and not the form
    // in which it comes back.
    EXPECT_EQ(openable_path(c.item, allowed).has_value(), c.opened) << c.item;
  }
  // A link inside an allowed folder counts where it leads.
  fs::create_directory_symlink(elsewhere, downloads / "link");
  // The link is made after the table so the earlier cases run without it. run.sh is named through
  // Downloads but lies in home, so it must be refused.
  EXPECT_FALSE(openable_path(downloads / "link" / "run.sh", allowed));
  // With an empty allowed list, even the file accepted in the table is refused.
  EXPECT_FALSE(openable_path(downloads / "manuals" / "engine.pdf", {}));
  fs::remove_all(root);
}

TEST(OpenPolicy, OnlyDocumentTypesAreSavedForTheDefaultApplication) {
  struct Case {
    std::string_view media_type;
    std::optional<std::string_view> extension;
  };
  const Case cases[] = {
      {"application/pdf", ".pdf"},
      {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", ".docx"},
      {"text/plain; charset=utf-8", ".txt"},
      {"IMAGE/PNG", ".png"},
      {"image/jpeg", ".jpg"},
      {"application/x-desktop", std::nullopt},
      {"application/x-sh", std::nullopt},
      {"application/java-archive", std::nullopt},
      {"application/x-msdownload", std::nullopt},
      {"application/octet-stream", std::nullopt},
      {"text/html", std::nullopt},
      {"image/svg+xml", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    // The charset and upper-case rows show that parameters after ';' and letter case must not
    // change the answer. Scripts, executables, HTML, SVG, unknown bytes and the empty type get no
    // extension.
    EXPECT_EQ(document_extension(c.media_type), c.extension) << c.media_type;
  }
}

TEST(OpenPolicy, AnOpenedWindowLoadsOnlyWhatTheUserAskedFor) {
  using enum PopupNavigation;
  struct Case {
    bool app_document, first, user_gesture;
    PopupNavigation expected;
  };
  const Case cases[] = {
      {true, true, false, load},          // the document it was opened for
      {true, false, true, load},          // a click on one of the application's documents
      {true, false, false, ignore},       // a script's own navigation afterwards
      {false, false, false, to_browser},  // a script sends it outside: the browser, not the window
      {false, false, true, to_browser},   // a clicked outside link
      {false, true, false, to_browser},
  };
  for (const auto& c : cases) {
    // The three flags are streamed as 0 and 1 digits so that a failing row can be identified.
    EXPECT_EQ(popup_navigation(c.app_document, c.first, c.user_gesture), c.expected)
        << c.app_document << c.first << c.user_gesture;
  }
}

}  // namespace
}  // namespace keelory_ai_desktop_lib
