#pragma once
// The program's shared state, owned by value by the main window: the catalogue's tables,
// the current table, the link to the relay server and the transfer state, the settings
// folder and the logo fields.
#include "base/version.h"
#include "editor/changed_rows.h"
#include "editor/row_marks.h"
#include "link/channel.h"
#include "logo/logo_transfer.h"
#include "tables/catalogue.h"
#include "transfer/transfer_control.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace kaltrix {

struct client_state {
    explicit client_state(std::unique_ptr<channel> socket_channel);
    client_state(const client_state&) = delete;
    client_state& operator=(const client_state&) = delete;

    catalogue tables;
    t* current_table;                // "Основные" item 0 after construction
    std::unique_ptr<channel> socket; // ClientSocket1
    int port = 34949;
    transfer_state transfer;
    // The settings file, found once at start-up, and settings_dir, its folder with one
    // trailing separator; both empty until then.
    std::filesystem::path settings_file;
    std::string settings_dir;
    std::string version_text = std::string("ver.") + version_number;
    std::int32_t logo_width = 0;
    std::int32_t logo_height = 0;
    std::string receipt_tail;
    // By table: the rows edited or opened from a file since they were last read or written.
    changed_rows changed;
    // By table: where the grid's rows came from (see row_marks).
    std::map<const t*, row_marks> marks;
};

// A logo context on the state: its logo fields and its logo table.
logo_context make_logo_context(client_state& state, transfer_context& transfer, logo_view& window,
                               std::function<void()> show_error_dialog = {});

} // namespace kaltrix
