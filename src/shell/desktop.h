#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "result.h"

namespace keelory_shell::desktop {

// Hands `url` to the system's default handler (browser, mail program, dialer)
// as one argument, without a shell. Returns at once; the outcome is not awaited.
keelory_ai_desktop_lib::Result<bool> open_with_default_handler(const std::string& url);

// The folders that documents may be opened or shown from: the user's downloads
// folder and the folders this run saved documents into (add_document_folder).
std::vector<std::filesystem::path> document_folders();
void add_document_folder(const std::filesystem::path& folder);

// Shows the folder holding `item` in the file manager.
keelory_ai_desktop_lib::Result<bool> reveal_in_file_manager(const std::filesystem::path& item);

// The folder of the running executable.
keelory_ai_desktop_lib::Result<std::filesystem::path> executable_dir();

}  // namespace keelory_shell::desktop
