/*
 * Prints the built-in catalogue as tab-separated text, either one line per table or one per column
 * of a chosen table. Each run function builds its own catalogue, reads it through the pointers
 * that catalogue hands out, and passes titles and names through to_terminal on their way out. The
 * declare functions give the argument counts that run() checks before a run function is called.
 */
#include "cli/catalogue_commands.h"

#include "cli/texts.h"
#include "tables/catalogue.h"

#include <ostream>

namespace kaltrix::cli {

void declare_tables(command_options& o) {
    o.describe("Lists every table of the catalogue, tab-separated, after a header line: its "
               "list, item, table number, columns, records, access flags, batch read, file "
               "extension, name, dialog title and file filter.")
        .example("tables");
}

void declare_columns(command_options& o) {
    // Exactly one argument, so run_columns may take arguments.at(0) without a check of its own.
    o.arguments("TABLE", 1, 1)
        .describe("Lists the columns of register table TABLE (a number as 'tables' shows "
                  "it): index, title and flag cell, tab-separated, after a header line.")
        .example("columns 0");
}

int run_tables(const invocation&, std::ostream& out, std::ostream&) {
    const catalogue tables;
    out << "list\titem\ttable\tcolumns\trecords\taccess\tbatch_read\tdefault_ext\titem_text"
           "\tdialog_title\tfile_filter\n";
    for (int list_index = 0; list_index < table_list_count; ++list_index) {
        const auto list = static_cast<table_list>(list_index);
        const std::vector<std::string> texts = item_texts(list);
        for (int item = 0; item < table_list_size(list); ++item) {
            const t* table = tables.find(list, item);
            // An item without a table is skipped but keeps its number, so the item column may have
            // gaps.
            if (table == nullptr) {
                continue;
            }
            const auto index = static_cast<std::size_t>(item);
            // The four access flags are printed as numbers with nothing between them: 1, 0, 1, 0
            // gives 1010. A missing item text becomes an empty cell, which keeps the later columns
            // in place.
            out << table_list_name(list) << '\t' << item << '\t' << table->get_table_number()
                << '\t' << table->get_column_count() << '\t' << table->get_record_count() << '\t'
                << int{table->get_first_flag()} << int{table->get_write_permitted()}
                << int{table->get_third_flag()} << int{table->get_fourth_flag()} << '\t'
                << int{table->get_batch_read()} << '\t' << to_terminal(table->get_default_ext())
                << '\t' << (index < texts.size() ? to_terminal(texts[index]) : std::string())
                << '\t' << to_terminal(table->get_dialog_title()) << '\t'
                << to_terminal(table->get_file_filter()) << '\n';
        }
    }
    return exit_ok;
}

int run_columns(const invocation& call, std::ostream& out, std::ostream&) {
    const std::int32_t number = parse_table_number(call.arguments.at(0));
    const catalogue tables;
    const t* table = tables.find_number(number);
    // Checked before the header is written, so a wrong number leaves out empty; run() turns the
    // exception into exit_usage.
    if (table == nullptr) {
        throw usage_error(tr("no table {1} in the catalogue", {std::to_string(number)}));
    }
    out << "index\ttitle\tflag\n";
    for (std::int32_t k = 0; k < table->get_column_count(); ++k) {
        out << k << '\t' << to_terminal(table->get_title(k)) << '\t'
            << to_terminal(table->get_flag(k)) << '\n';
    }
    return exit_ok;
}

} // namespace kaltrix::cli
