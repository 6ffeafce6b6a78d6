/*
 * Sets up the shared state and builds logo contexts from its fields.
 */
#include "app/client_state.h"
#include <utility>

namespace kaltrix {

// Members are built in declaration order, so tables must stay declared before current_table, which
// is looked up in it here.
client_state::client_state(std::unique_ptr<channel> socket_channel)
    : current_table(tables.find(table_list::basic, 0)), socket(std::move(socket_channel)) {}

logo_context make_logo_context(client_state& state, transfer_context& transfer, logo_view& window,
                               std::function<void()> show_error_dialog) {
    return logo_context{transfer,
                        window,
                        state.logo_width,
                        state.logo_height,
                        state.receipt_tail,
                        state.tables.find_number(logo_table_number),
                        std::move(show_error_dialog)};
}

} // namespace kaltrix
