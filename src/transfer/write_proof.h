#pragma once
// What proves a table write and what undoes one: the records about to be overwritten read
// from the register and kept as the table's own file first (the before-image, which a write
// of that file restores), and the records just written read back and compared with what was
// sent. Both read into a copy of the table, so the grid and the table being written stay as
// they are.
#include "transfer/transfer_control.h"

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kaltrix {

class t;

// "<ID>-<table>-<yyyymmdd-hhmmss><ext>" for the identifier (code page 1251), the register
// table number, the local time and the table's default extension (".TXT" for a table
// without files).
std::filesystem::path before_image_name(std::string_view identifier, std::int32_t table_number,
                                        const std::tm& when, std::string_view default_ext);

// Reads the interval of the grid window's fields from the register into a copy of the table
// and saves it, the safe way, as the table file before_image_name gives in dir (with "-2",
// "-3" ... before the extension when that name is taken). The file, or nullopt once the
// reason is shown: the read failed or was stopped, or the file could not be saved.
std::optional<std::filesystem::path> save_before_image(transfer_context& ctx, const t& table,
                                                       const std::filesystem::path& dir);
// The same for records already read into `read` (rows start ... end), as a changed-only
// write has them: only the save.
std::optional<std::filesystem::path> save_before_image(transfer_context& ctx, const t& read,
                                                       std::int32_t start, std::int32_t end,
                                                       const std::filesystem::path& dir);

// A record the register holds otherwise than it was sent.
struct record_difference {
    std::int32_t register_record;
    std::int32_t model_row;
    std::string sent; // write record texts, code page 1251
    std::string held;
};

struct verification {
    bool read = false; // the read back succeeded
    std::int64_t compared = 0;
    std::vector<record_difference> differences;
};

// After write_table of `table`: reads the interval of the grid window's fields back into a
// copy and compares, field by field, every row the write sent (ctx.only_rows, when set) with
// the table's. An empty number field reads back as "0", as every read gives it, and counts as
// the same. With ctx.marks the differing rows are tinted as mismatched. A failed read is
// shown by the read itself.
verification verify_written(transfer_context& ctx, const t& table);

} // namespace kaltrix
