#include "app/client_state.h"
#include <utility>

namespace kaltrix {

client_state::client_state(std::unique_ptr<channel> socket_channel)
    : current_table(tables.find(table_list::basic, 0)), socket(std::move(socket_channel)) {}

} // namespace kaltrix
